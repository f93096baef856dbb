// Latency: every byte reaches the other end no sooner than the latency after it was sent,
// each way on its own, paced or not, and nothing is lost or reordered on the way. Only
// lower bounds on wall time are checked: a busy machine makes a line slower, never faster.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/line_relay_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

struct LatencyCase {
  double AtoBMs, BtoAMs;
  uint32_t RateBitsPerSecond;  // 0: unpaced
};

RelayOptions WithLatency(const LatencyCase& C) {
  RelayOptions O;
  O.AtoB.LatencyMs = C.AtoBMs;
  O.BtoA.LatencyMs = C.BtoAMs;
  O.AtoB.RateBitsPerSecond = O.BtoA.RateBitsPerSecond = C.RateBitsPerSecond;
  return O;
}

const LatencyCase Cases[] = {{20, 20, 0}, {5, 40, 0}, {30, 10, 1'000'000}};

}  // namespace

TEST(LineLatency, EachByteComesBackNoSoonerThanBothWaysTogether) {
  for (const LatencyCase& C : Cases) {
    RelayedSockets Line(WithLatency(C));
    for (uint8_t Round = 0; Round < 4; ++Round) {
      Clock::time_point Sent = Clock::now();
      ASSERT_EQ(send(Line.EndA, &Round, 1, MSG_NOSIGNAL), 1);
      uint8_t AtB = 0xFF, AtA = 0xFF;
      ASSERT_EQ(read(Line.EndB, &AtB, 1), 1);
      double Out = SecondsSince(Sent);
      ASSERT_EQ(send(Line.EndB, &AtB, 1, MSG_NOSIGNAL), 1);
      ASSERT_EQ(read(Line.EndA, &AtA, 1), 1);
      EXPECT_EQ(AtA, Round);
      EXPECT_GE(Out, C.AtoBMs / 1000) << C.AtoBMs << " ms A to B";
      EXPECT_GE(SecondsSince(Sent), (C.AtoBMs + C.BtoAMs) / 1000) << "round trip";
    }
    shutdown(Line.EndA, SHUT_WR);
    shutdown(Line.EndB, SHUT_WR);
    Line.Finish();
  }
}

TEST(LineLatency, AStreamArrivesWholeAndLate) {
  for (const LatencyCase& C : Cases) {
    const LineBytes FromA = RandomBytes(300000, 1), FromB = RandomBytes(200000, 2);
    Clock::time_point Start = Clock::now();
    TwoWayRun Run = CarryBothWays(WithLatency(C), FromA, FromB, 4096, 1000);
    EXPECT_TRUE(Run.AtB.Data == FromA) << C.AtoBMs << " ms A to B";
    EXPECT_TRUE(Run.AtA.Data == FromB) << C.BtoAMs << " ms B to A";
    EXPECT_GE(Run.Stats.AtoB.FirstByteSeconds, C.AtoBMs / 1000);
    EXPECT_GE(Run.Stats.BtoA.FirstByteSeconds, C.BtoAMs / 1000);
    EXPECT_GE(SecondsSince(Start), std::max(C.AtoBMs, C.BtoAMs) / 1000);
  }
}
