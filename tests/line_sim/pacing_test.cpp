// Pacing: each direction carries its own rate in bit/s at 10 bits a byte, evenly. This is
// the one place where wall time is the behaviour itself, so the runs are short (about 1.5 s)
// and the bounds loose.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/line_relay_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Arrival {
  double Seconds;
  size_t Total;  // bytes received so far
};

std::vector<Arrival> ReceiveTimed(int Fd) {
  std::vector<Arrival> Arrivals;
  auto Start = Clock::now();
  size_t Total = 0;
  uint8_t Chunk[4096];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got <= 0) return Arrivals;
    Total += size_t(Got);
    Arrivals.push_back({std::chrono::duration<double>(Clock::now() - Start).count(), Total});
  }
}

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

void ExpectRate(const std::vector<Arrival>& Arrivals, const DirectionStats& Stats, uint32_t Bps,
                const char* Way) {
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
  RelayedSockets Line(Options);
  std::vector<Arrival> AtA, AtB;
  std::thread SendA([&] { SendAll(Line.EndA, FromA); shutdown(Line.EndA, SHUT_WR); });
  std::thread SendB([&] { SendAll(Line.EndB, FromB); shutdown(Line.EndB, SHUT_WR); });
  std::thread ReadA([&] { AtA = ReceiveTimed(Line.EndA); });
  AtB = ReceiveTimed(Line.EndB);
  for (std::thread* T : {&SendA, &SendB, &ReadA}) T->join();
  RelayStats Stats = Line.Finish();

  ASSERT_EQ(Stats.AtoB.BytesCarried, FromA.size());
  ASSERT_EQ(Stats.BtoA.BytesCarried, FromB.size());
  ExpectRate(AtB, Stats.AtoB, RateAB, "A to B");
  ExpectRate(AtA, Stats.BtoA, RateBA, "B to A");
}
