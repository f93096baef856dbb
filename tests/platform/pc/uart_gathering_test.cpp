// How many transmitted bytes the emulated UART gathers before it writes them to
// the line: all it holds on a line that keeps up, and only what the line takes
// in a short time on one that is slower than the door, so that a write never
// keeps the door from hearing the caller for long.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/ports.h"

namespace {

constexpr uint16_t Base = 0x3F8;

// A line that takes BytesPerSecond (0: at once): a write returns, on the
// simulated clock, when the line has taken its bytes.
struct PacedLine : HostLine {
  uint32_t& BytesPerSecond;
  std::vector<size_t>& Writes;
  PacedLine(uint32_t& Rate, std::vector<size_t>& Sizes) : BytesPerSecond(Rate), Writes(Sizes) {}
  long Read(uint8_t*, size_t) override { return LineNothing; }
  bool Write(const uint8_t*, size_t Size) override {
    Writes.push_back(Size);
    if (BytesPerSecond) AdvanceSimulatedClock(uint32_t(Size * 1000 / BytesPerSecond));
    return true;
  }
  void WaitForInput(uint32_t) override {}
  void DiscardInput() override {}
  ModemSignals ReadModemSignals() override { return {}; }
};

struct UartGathering : testing::Test {
  uint32_t BytesPerSecond = 0;
  std::vector<size_t> Writes;
  void SetUp() override {
    Machine = {};
    UseSimulatedClock();
    Attach();
  }
  // A new line: the UART gathers its whole buffer again until a write waits.
  void Attach() { AttachUartLine(Machine.Uarts[0], std::make_unique<PacedLine>(BytesPerSecond, Writes)); }
  void TearDown() override {
    DetachUartLine(Machine.Uarts[0]);
    Machine = {};
    UseRealClock();
  }
  void Transmit(size_t Count) {
    for (size_t I = 0; I < Count; ++I) outb(Base, uint8_t(I));
    FlushUarts();
  }
  size_t Written() const {
    size_t Sum = 0;
    for (size_t Size : Writes) Sum += Size;
    return Sum;
  }
};

struct PaceCase {
  const char* Name;
  uint32_t BytesPerSecond;
  size_t LargestLaterWrite;  // after the first write has shown the line's pace
};
const PaceCase Paces[] = {
    {"line that keeps up", 0, 65536},
    {"2 Mbit/s", 200'000, 10'000},  // 50 ms of the line
    {"57600 bit/s", 5'760, 288},
    {"9600 bit/s", 960, 256},  // 50 ms would be 48 bytes: the floor
};

TEST_F(UartGathering, WritesNoMoreThanTheLineTakesInFiftyMilliseconds) {
  for (const PaceCase& C : Paces) {
    BytesPerSecond = C.BytesPerSecond;
    Attach();
    Writes.clear();
    Transmit(65536 + 4096);
    ASSERT_GE(Writes.size(), 2u) << C.Name;
    EXPECT_EQ(Writes[0], 65536u) << C.Name << ": the first write holds the whole buffer";
    for (size_t I = 1; I + 1 < Writes.size(); ++I)
      EXPECT_EQ(Writes[I], C.LargestLaterWrite) << C.Name << ", write " << I;
    EXPECT_LE(Writes.back(), C.LargestLaterWrite) << C.Name;
    EXPECT_EQ(Written(), 65536u + 4096u) << C.Name << ": every byte went out, in order of writing";
  }
}

TEST_F(UartGathering, GathersMoreAgainOnceTheLineKeepsUp) {
  BytesPerSecond = 960;
  Transmit(65536 + 256);
  ASSERT_EQ(Writes.back(), 256u);
  BytesPerSecond = 0;
  Writes.clear();
  Transmit(65280 + 65536 + 1000);
  EXPECT_EQ(Writes, (std::vector<size_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 1000}));
}

TEST_F(UartGathering, DivisorLatchWritesAreNotGathered) {
  BytesPerSecond = 960;
  Transmit(65536 + 256);
  Writes.clear();
  outb(Base + UartLineControl, 0x83);
  outb(Base + UartData, 0x0C);
  outb(Base + UartLineControl, 0x03);
  Transmit(300);
  EXPECT_EQ(Writes, (std::vector<size_t>{256, 44}));
}

}  // namespace
