// The BIOS tick count on the simulated and the real clock.
#include <gtest/gtest.h>

#include "platform/pc/clock.h"
#include "platform/pc/ports.h"
#include "platform/pc/wait.h"

// The choice of clock is global, so TearDown puts the real one back for later tests.
struct SimulatedClock : testing::Test {
  void SetUp() override {
    Machine = {};
    UseSimulatedClock();
  }
  void TearDown() override { UseRealClock(); }
};

struct TickCase { uint64_t Ms; uint32_t Ticks; };
// A tick lasts about 54.9 ms and only whole ones count: 54 ms give 0, 55 give 1. The 25-hour row
// goes on past the day's count, where a BIOS would have started again from 0.
const TickCase Ticks[] = {
    {0, 0},           {54, 0},          {55, 1},
    {1000, 18},       {10000, 182},     {3'600'000, 65543},
    {86'400'000, 1573042}, {90'000'000, 1638586}, {400ull * 86'400'000, 629217070},
};

TEST_F(SimulatedClock, CountsBiosTicksWithoutAMidnightWrap) {
  for (const auto& C : Ticks) {
    UseSimulatedClock();
    for (uint64_t Left = C.Ms; Left;) {
      // A step must fit 32 bits; 400 days are 34,560,000,000 ms and take nine steps.
      uint32_t Step = uint32_t(std::min<uint64_t>(Left, 4'000'000'000u));
      AdvanceSimulatedClock(Step);
      Left -= Step;
    }
    Machine = {};  // a first tick read does not wait, so it leaves the time as set
    EXPECT_EQ(ReadTickCount(), C.Ticks) << C.Ms << " ms";
  }
}

TEST_F(SimulatedClock, DelayMovesTimeByItsLength) {
  DelayMs(600);
  EXPECT_EQ(ClockNanoseconds(), 600'000'000u);
  DelayMs(0);
  EXPECT_EQ(ClockNanoseconds(), 600'000'000u);
}

TEST_F(SimulatedClock, RepeatedTickReadsLetTimePass) {
  uint32_t Start = ReadTickCount();
  // The cap turns a clock that stands still into a failure instead of an endless loop.
  int Reads = 0;
  while (ReadTickCount() < Start + 18 && Reads < 100000) ++Reads;
  EXPECT_LT(Reads, 100000);
  EXPECT_GE(ClockNanoseconds(), 980'000'000u);
}

TEST(RealClock, StartsNearZeroAndNeverGoesBack) {
  UseRealClock();
  uint32_t First = ReadTickCount();
  EXPECT_LT(First, 18u * 3600u) << "the count starts at program start";
  DelayMs(120);
  uint32_t Second = ReadTickCount();
  // 120 ms is longer than two ticks, so one is certain; the upper bound leaves a busy host about a
  // minute.
  EXPECT_GE(Second, First + 1);
  EXPECT_LE(Second, First + 18u * 60u);
}
