// Bytes through the driver and the emulated UART on the in-memory line:
// the ring, XON/XOFF, the CTS wait, RTS, carrier and purge.
#include "tests/serial/com_fixture.h"

struct ComTransfer : ComFixture {
  void SetUp() override {
    ComFixture::SetUp();
    OpenCom1();
  }
  // Counts the responder's calls, running Action at call number When.
  void RespondAt(int When, std::function<void()> Action) {
    // The action is captured by value because the responder outlives this call. What the action
    // itself refers to must last as long as the test still waits on the line.
    SetMemoryLineResponder([this, When, Action] {
      // Compares for equality, so the action runs once however long the waiting goes on.
      if (++Waits == When) Action();
    });
  }
  int Waits = 0;
};

TEST_F(ComTransfer, FlowControlBytesNeverReachTheRing) {
  // The literal is split because a hex escape takes in every hex digit after it: \x11b would be
  // one character. 0x91 and 0x93 are XON and XOFF with bit 7 set and count as data.
  FeedMemoryLine(std::string("a\x11" "b\x13" "c\x91\x93\x11\x13", 9));
  LetBytesArrive();
  EXPECT_EQ(ReadRing(), "abc\x91\x93");
  EXPECT_EQ(Serial.XoffPaused, 1) << "the last byte was XOFF";
}

struct PauseCase { const char* Bytes; uint8_t Paused; };
// The last byte decides: 0x13 then 0x93 ends the pause, since 0x93 is data, while x then 0x13
// leaves it on.
const PauseCase Pauses[] = {
    {"\x13", 1}, {"\x13\x11", 0}, {"\x13x", 0}, {"\x13\x93", 0}, {"x\x13", 1}, {"\x11", 0},
};

TEST_F(ComTransfer, AnyByteButXoffEndsThePause) {
  for (const auto& C : Pauses) {
    // Clears the pause and the ring left by the case before, so that each case starts unpaused.
    ComPurge();
    FeedMemoryLine(C.Bytes);
    LetBytesArrive();
    EXPECT_EQ(Serial.XoffPaused, C.Paused) << "after " << testing::PrintToString(C.Bytes);
  }
}

TEST_F(ComTransfer, PausedTransmissionWaitsForTheNextByte) {
  FeedMemoryLine("\x13");
  LetBytesArrive();
  bool SentWhilePaused = false;
  // By the fifth wait the door has had several chances to send too early. The z fed here is what
  // ends the pause and lets the write return.
  RespondAt(5, [&] {
    SentWhilePaused = !MemoryLineOutput().empty();
    FeedMemoryLine("z");
  });
  ComWriteChar('A');
  EXPECT_FALSE(SentWhilePaused);
  EXPECT_GE(Waits, 5);
  EXPECT_EQ(TakeMemoryLineOutput(), "A");
  EXPECT_EQ(ReadRing(), "z") << "the releasing byte is stored";
}

TEST_F(ComTransfer, PauseIsIgnoredWithoutCarrier) {
  FeedMemoryLine("\x13");
  LetBytesArrive();
  SetMemoryLineCarrier(false);
  // A way out should the pause hold after all: z would then release the write at call 1000, and
  // the check on Waits would fail instead of the test hanging.
  RespondAt(1000, [] { FeedMemoryLine("z"); });
  ComWriteChar('A');
  EXPECT_EQ(TakeMemoryLineOutput(), "A");
  EXPECT_LT(Waits, 1000);
}

TEST_F(ComTransfer, TransmissionWaitsForCts) {
  SetMemoryLineCts(false);
  bool SentBeforeCts = false;
  // CTS comes back only at the third wait, after noting whether anything had already gone out.
  RespondAt(3, [&] {
    SentBeforeCts = !MemoryLineOutput().empty();
    SetMemoryLineCts(true);
  });
  ComWriteChar('A');
  EXPECT_FALSE(SentBeforeCts);
  EXPECT_EQ(TakeMemoryLineOutput(), "A");
}

TEST_F(ComTransfer, WriteRaisesRtsThatWasDropped) {
  ComLowerRts(1);
  EXPECT_EQ(Machine.Uarts[0].Mcr & McrRts, 0);
  ComWriteChar('A');
  // 0x0B is DTR (1), RTS (2) and OUT2 (8): the write sets RTS and leaves the other two alone.
  EXPECT_EQ(Machine.Uarts[0].Mcr, 0x0B);
  ComLowerRts(1);
  ComRaiseRts(1);
  EXPECT_EQ(Machine.Uarts[0].Mcr, 0x0B);
}

TEST_F(ComTransfer, FullRingHoldsBackTheRestUntilRoomIsMade) {
  std::string Sent;
  for (int I = 0; I < 5000; ++I) Sent += char('a' + I % 26);
  FeedMemoryLine(Sent);
  LetBytesArrive();
  // Of the 5000 bytes 4096 fit, and the other 904 wait outside the ring.
  EXPECT_EQ(Serial.RingCount, 4096);
  LetBytesArrive();
  EXPECT_EQ(Serial.RingCount, 4096) << "no byte is taken while the ring is full";
  std::string Received;
  for (int I = 0; I < 10; ++I) Received += char(ComReadChar());
  LetBytesArrive();
  EXPECT_EQ(Serial.RingCount, 4096) << "reception resumed into the room made";
  // The comma expression lets more bytes arrive only once the ring is empty, and the loop ends
  // early if even that brings nothing, so a lost byte fails the comparison rather than looping
  // forever.
  while (Received.size() < Sent.size() && (ComCharReady() || (LetBytesArrive(), ComCharReady())))
    Received += char(ComReadChar());
  EXPECT_EQ(Received, Sent);
}

// The indices run from 0 to 4096, one slot more than the ring may hold. After 4096 bytes the head
// is at slot 4096: y goes there, z into slot 0, and the head ends at 1.
TEST_F(ComTransfer, RingIndicesWrapAfterSlot4096) {
  std::string Sent(4096, 'x');
  FeedMemoryLine(Sent);
  LetBytesArrive();
  EXPECT_EQ(ReadRing(), Sent);
  EXPECT_EQ(Serial.RingHead, 4096);
  FeedMemoryLine("yz");
  LetBytesArrive();
  EXPECT_EQ(Serial.RingHead, 1);
  EXPECT_EQ(ReadRing(), "yz");
  EXPECT_EQ(Serial.RingTail, 1);
}

TEST_F(ComTransfer, PurgeDropsTheRingAndWhatTheLineHasReceived) {
  // More than the ring holds, so the purge must also drop what is still waiting behind it,
  // including the XOFF fed next.
  FeedMemoryLine(std::string(6000, 'q'));
  LetBytesArrive();
  FeedMemoryLine("\x13");
  ComPurge();
  // Twice, so that a byte left in the UART or on the line would have a second chance to show up.
  LetBytesArrive();
  LetBytesArrive();
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(Serial.XoffPaused, 0);
  EXPECT_EQ(Serial.RingHead, 0);
  FeedMemoryLine("new");
  LetBytesArrive();
  EXPECT_EQ(ReadRing(), "new");
}

TEST_F(ComTransfer, PurgeTurnsTheCtsWaitBackOn) {
  Serial.CtsWait = 0;
  // A caller that has turned the wait off must do so again after a purge.
  ComPurge();
  EXPECT_EQ(Serial.CtsWait, 1);
}

TEST_F(ComTransfer, CarrierFollowsDcd) {
  EXPECT_TRUE(ComCarrier());
  SetMemoryLineCarrier(false);
  EXPECT_FALSE(ComCarrier());
  SetMemoryLineCarrier(true);
  EXPECT_TRUE(ComCarrier());
  HangUpMemoryLine();
  EXPECT_FALSE(ComCarrier());
}

// The link layer's wait: ComCharReady, ComCarrier and the tick count only.
TEST_F(ComTransfer, ByteArrivesWhileTheDoorPollsReadyCarrierAndTicks) {
  RespondAt(40, [] { FeedMemoryLine("k"); });
  uint32_t Deadline = ReadTickCount() + 180;
  while (!ComCharReady() && ComCarrier() && ReadTickCount() <= Deadline) {
  }
  ASSERT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'k');
  // The fortieth call brought the byte, so the loop must notice it without waiting on the line
  // once more.
  EXPECT_EQ(Waits, 40);
}

TEST_F(ComTransfer, SilentLineTimesOutOnTheSimulatedClock) {
  uint32_t Deadline = ReadTickCount() + 180;
  // The simulated clock moves only as the door polls, so these calls must advance it or the loop
  // would never end. At about 18.2 ticks a second, passing 180 ticks takes some 9.9 seconds,
  // within the bounds below.
  while (!ComCharReady() && ReadTickCount() <= Deadline) {
  }
  EXPECT_FALSE(ComCharReady());
  EXPECT_GE(ClockNanoseconds(), 9'800'000'000u);
  EXPECT_LE(ClockNanoseconds(), 10'100'000'000u);
}

TEST_F(ComTransfer, SentBytesReachTheLineBeforeTheDoorWaits) {
  std::string SeenByPeer;
  // Copies the output at each wait, so it shows what had reached the line while the door was
  // waiting, not what a later flush would add.
  SetMemoryLineResponder([&] { SeenByPeer = MemoryLineOutput(); });
  for (char C : std::string("rz\r")) ComWriteChar(uint8_t(C));
  DelayMs(100);
  EXPECT_EQ(SeenByPeer, "rz\r");
}

TEST_F(ComTransfer, BytesArriveDuringADelay) {
  RespondAt(50, [] { FeedMemoryLine("late"); });
  DelayMs(600);
  // Delivering bytes on the way must not lengthen the delay: the clock stands at exactly 600 ms.
  EXPECT_EQ(ClockNanoseconds(), 600'000'000u);
  EXPECT_EQ(ReadRing(), "late");
}

TEST_F(ComTransfer, WritesAfterAHangUpAreLost) {
  HangUpMemoryLine();
  // With the line gone, each write must still return instead of waiting for a caller who cannot
  // answer.
  for (char C : std::string("lost")) ComWriteChar(uint8_t(C));
  DelayMs(10);
  EXPECT_EQ(TakeMemoryLineOutput(), "");
  EXPECT_FALSE(ComCarrier());
}
