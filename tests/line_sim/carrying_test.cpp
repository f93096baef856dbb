// A clean line carries every byte both ways at once, and passes on the ways a side can go.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/line_relay_harness.h"

TEST(LineRelay, CarriesBothWaysExactlyAtOnce) {
  const LineBytes FromA = RandomBytes(8 << 20, 1), FromB = RandomBytes(5 << 20, 2);
  // The two ways carry different amounts, 8 MiB and 5 MiB, so swapped buffers or counters would
  // show in the checks below.
  TwoWayRun Run = CarryBothWays(RelayOptions{}, FromA, FromB, 4096, 100000);
  const RelayStats& Stats = Run.Stats;
  EXPECT_TRUE(Run.AtB.Data == FromA);
  EXPECT_TRUE(Run.AtA.Data == FromB);
  EXPECT_EQ(Stats.AtoB.BytesCarried, FromA.size());
  EXPECT_EQ(Stats.BtoA.BytesCarried, FromB.size());
  EXPECT_FALSE(Stats.Cut);
  EXPECT_FALSE(Stats.TimedOut);
  EXPECT_LE(Stats.AtoB.FirstByteSeconds, Stats.AtoB.LastByteSeconds);
  EXPECT_LE(Stats.AtoB.LastByteSeconds, Stats.ElapsedSeconds);
}

TEST(LineRelay, PassesEndOfFileOnWhileTheOtherWayGoesOn) {
  RelayedSockets Line(RelayOptions{});
  const LineBytes Question = RandomBytes(3000, 3), Answer = RandomBytes(70000, 4);
  SendAll(Line.EndA, Question);
  // A half-close: A stops sending but can still read, which the answer below depends on. Closing
  // the descriptor would end both ways.
  shutdown(Line.EndA, SHUT_WR);
  EXPECT_TRUE(ReceiveAll(Line.EndB) == Question);  // ends: A's end of file came through

  // The answer goes out from its own thread while this one reads, so a send that fills the socket
  // buffers cannot block the test.
  std::thread Reply([&] { SendAll(Line.EndB, Answer); shutdown(Line.EndB, SHUT_WR); });
  EXPECT_TRUE(ReceiveAll(Line.EndA) == Answer);
  Reply.join();
  RelayStats Stats = Line.Finish();
  EXPECT_EQ(Stats.BtoA.BytesCarried, Answer.size());
  EXPECT_FALSE(Stats.Cut);
}

TEST(LineRelay, ASideThatHungUpStopsItsPartnerSending) {
  RelayedSockets Line(RelayOptions{});
  close(Line.EndA);
  // The closed number may be given to another descriptor, so the field must not keep it.
  Line.EndA = -1;
  EXPECT_TRUE(ReceiveAll(Line.EndB).empty());
  const LineBytes Block = RandomBytes(65536, 5);
  size_t Accepted = 0;
  for (int Round = 0; Round < 1000; ++Round) {  // the socket buffers hold far less than this
    size_t Sent = SendAll(Line.EndB, Block);
    Accepted += Sent;
    // A short count is the sign of refusal. Without one the loop still ends, after 1000 * 65536 =
    // 65,536,000 bytes, and the check below fails.
    if (Sent < Block.size()) break;
  }
  EXPECT_LT(Accepted, 1000u * Block.size()) << "B could go on sending into a dead line";
  Line.Finish();
}
