// Pacing: each direction carries its own rate in bit/s at 10 bits a byte, evenly. This is
// the one place where wall time is the behaviour itself, so the run is short (about 1.5 s)
// and the bounds loose.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/line_relay_harness.h"

namespace {

// The most bytes that arrived within any Window seconds.
size_t LargestBurst(const std::vector<Arrival>& Arrivals, double Window) {
  size_t Largest = 0, From = 0;
  for (size_t To = 0; To < Arrivals.size(); ++To) {
    while (Arrivals[To].Seconds - Arrivals[From].Seconds > Window) ++From;
    size_t Before = From == 0 ? 0 : Arrivals[From - 1].Total;
    Largest = std::max(Largest, Arrivals[To].Total - Before);
  }
  return Largest;
}

void ExpectRate(const Reception& At, const DirectionStats& Stats, uint32_t Bps, const char* Way) {
  const std::vector<Arrival>& Arrivals = At.Arrivals;
  ASSERT_GT(Arrivals.size(), 2u) << Way;
  double Expected = Bps / 10.0;
  double Seen = (Arrivals.back().Total - Arrivals.front().Total) /
                (Arrivals.back().Seconds - Arrivals.front().Seconds);
  EXPECT_NEAR(Seen, Expected, Expected * 0.1) << Way << " as received";
  double Relayed = Stats.BytesCarried / (Stats.LastByteSeconds - Stats.FirstByteSeconds);
  EXPECT_NEAR(Relayed, Expected, Expected * 0.1) << Way << " as relayed";
  EXPECT_LT(LargestBurst(Arrivals, 0.2), Expected * 0.2 * 1.5) << Way << " came in bursts";
}

}  // namespace

TEST(LinePacing, EachDirectionKeepsItsOwnRate) {
  const uint32_t RateAB = 115200, RateBA = 57600;
  RelayOptions Options;
  Options.AtoB.RateBitsPerSecond = RateAB;
  Options.BtoA.RateBitsPerSecond = RateBA;
  const LineBytes FromA = RandomBytes(RateAB * 3 / 20, 1), FromB = RandomBytes(RateBA * 3 / 20, 2);
  TwoWayRun Run = CarryBothWays(Options, FromA, FromB);
  ASSERT_TRUE(Run.AtB.Data == FromA);
  ASSERT_TRUE(Run.AtA.Data == FromB);
  ExpectRate(Run.AtB, Run.Stats.AtoB, RateAB, "A to B");
  ExpectRate(Run.AtA, Run.Stats.BtoA, RateBA, "B to A");
}
