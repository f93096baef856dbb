// Ending the line on purpose: after N bytes in one direction, at the time limit, or on a
// stop request. Either way both sides see a hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/line_relay_harness.h"

namespace {

// After a cut, reading gives end of file and sending fails.
void ExpectHungUp(int End, const char* Side) {
  // Bytes that arrived before the cut can still be read after it, so a caller must first drain an
  // end that was sent data, or this read is not empty.
  LineBytes Rest = ReceiveAll(End);
  EXPECT_TRUE(Rest.empty()) << Side << " read after the cut";
  uint8_t Byte = 0;
  // MSG_NOSIGNAL turns a broken connection into a return of -1. Without it SIGPIPE would end the
  // whole test program.
  EXPECT_LT(send(End, &Byte, 1, MSG_NOSIGNAL), 0) << Side << " could still send";
}

struct CutCase {
  bool InAtoB;
  int64_t After;
  double Garbage;
};

// Both directions are cut, at counts that include 0, where nothing may be delivered, and 1. The
// case with garbage shows which bytes the count covers.
const CutCase Cuts[] = {
    {true, 12345, 0}, {false, 777, 0}, {true, 0, 0}, {true, 50000, 1e-3}, {false, 1, 0},
};

}  // namespace

TEST(LineCut, DeliversExactlyNBytesThenHangsUpBothSides) {
  for (const CutCase& C : Cuts) {
    SCOPED_TRACE(testing::Message() << (C.InAtoB ? "A to B" : "B to A") << " after " << C.After
                                    << " garbage " << C.Garbage);
    RelayOptions Options;
    DirectionFaults& Way = C.InAtoB ? Options.AtoB : Options.BtoA;
    Way.CutAfter = C.After;
    Way.GarbageRate = C.Garbage;
    RelayedSockets Line(Options);
    int Sender = C.InAtoB ? Line.EndA : Line.EndB, Receiver = C.InAtoB ? Line.EndB : Line.EndA;
    const LineBytes Data = RandomBytes(1 << 20, 5);
    // Sending needs a thread of its own, because 1 MiB may not fit in the buffers until the
    // receiver reads. The cut also releases a sender that is still waiting.
    std::thread Send([&] { SendAll(Sender, Data); });
    LineBytes Received = ReceiveAll(Receiver);
    Send.join();
    RelayStats Stats = Line.Finish();

    // After counts bytes delivered, inserted garbage included: 50000 at a garbage rate of 1e-3
    // still gives exactly 50000. It must be asserted before the comparison, which walks Received's
    // length over Data.
    ASSERT_EQ(Received.size(), size_t(C.After));
    if (C.Garbage == 0) {
      EXPECT_TRUE(std::equal(Received.begin(), Received.end(), Data.begin()));
    }
    ExpectHungUp(Sender, "sender");
    EXPECT_TRUE(Stats.Cut);
    EXPECT_FALSE(Stats.TimedOut);
    EXPECT_TRUE((C.InAtoB ? Stats.AtoB : Stats.BtoA).CutHere);
    EXPECT_FALSE((C.InAtoB ? Stats.BtoA : Stats.AtoB).CutHere);
  }
}

TEST(LineCut, TimeLimitEndsALineThatNeverCloses) {
  RelayOptions Options;
  Options.TimeLimitSeconds = 0.3;
  RelayedSockets Line(Options);
  SendAll(Line.EndA, RandomBytes(100, 6));
  // Neither end is closed here, so the time limit is what lets Finish return.
  RelayStats Stats = Line.Finish();
  EXPECT_TRUE(Stats.TimedOut);
  EXPECT_TRUE(Stats.Cut);
  EXPECT_GE(Stats.ElapsedSeconds, 0.3);
  // The 100 bytes sent before the limit survive the cut. Reading them here also leaves B empty for
  // ExpectHungUp.
  EXPECT_EQ(ReceiveAll(Line.EndB).size(), 100u);
  ExpectHungUp(Line.EndA, "A");
  ExpectHungUp(Line.EndB, "B");
}

TEST(LineCut, StopRequestCutsTheLine) {
  int Stop[2];
  ASSERT_EQ(pipe(Stop), 0);
  RelayOptions Options;
  Options.StopFd = Stop[0];
  RelayedSockets Line(Options);
  ASSERT_EQ(write(Stop[1], "x", 1), 1);
  RelayStats Stats = Line.Finish();
  EXPECT_TRUE(Stats.Cut);
  EXPECT_FALSE(Stats.TimedOut);
  ExpectHungUp(Line.EndA, "A");
  ExpectHungUp(Line.EndB, "B");
  close(Stop[0]);
  close(Stop[1]);
}
