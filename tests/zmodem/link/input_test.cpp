// Timed input, ZDLE and hex decoding, and the cancel and attention senders, on
// the in-memory line with the simulated clock.
#include "zmodem/link/input.h"

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "tests/zmodem/link/link_line.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/state.h"

namespace {

using Input = LinkLine;

TEST_F(Input, ReadByteTimedReturnsAWaitingByteAtOnceEvenWithoutCarrier) {
  FeedHeld("A");
  SetCarrier(false);
  uint64_t Before = NowMs();
  EXPECT_EQ(ReadByteTimed(0), 'A');
  EXPECT_EQ(NowMs(), Before);
  EXPECT_EQ(ReadByteTimed(0), LinkCarrierLost);
}

TEST_F(Input, ReadByteTimedWaitsForTheTicksAskedAndOneMoreAtMost) {
  struct WaitCase {
    int16_t Ticks;
    uint64_t MinMs, MaxMs;
  };
  // A tick is 65536/1193182 s, about 54.9 ms; the simulated clock moves in
  // steps of a millisecond, so a few of them are allowed on top.
  const WaitCase Waits[] = {{-3, 0, 5}, {0, 0, 60}, {2, 109, 170}, {18, 988, 1050}};
  for (const auto& W : Waits) {
    uint64_t Before = NowMs();
    EXPECT_EQ(ReadByteTimed(W.Ticks), LinkTimeout) << W.Ticks;
    uint64_t Waited = NowMs() - Before;
    EXPECT_GE(Waited, W.MinMs) << W.Ticks;
    EXPECT_LE(Waited, W.MaxMs) << W.Ticks;
  }
}

TEST_F(Input, ReadByteTakesAByteThatArrivesWhileWaiting) {
  FeedAt(3000, "Z");
  EXPECT_EQ(ReadByte(), 'Z');
  EXPECT_GE(NowMs(), 3000u);
  EXPECT_LT(NowMs(), 3100u);
}

TEST_F(Input, ReadByteTimesOutAfterRxTimeout) {
  Engine.RxTimeout = 180;
  uint64_t Before = NowMs();
  EXPECT_EQ(ReadByte(), LinkTimeout);
  uint64_t Waited = NowMs() - Before;
  EXPECT_GE(Waited, 9886u);   // 180 ticks
  EXPECT_LE(Waited, 9946u);   // 181 ticks
}

TEST_F(Input, ReadByteReportsALostCarrier) {
  FeedHeld("q");
  SetCarrier(false);
  EXPECT_EQ(ReadByte(), 'q') << "a byte already held is returned";
  EXPECT_EQ(ReadByte(), LinkCarrierLost);
}

// A caller may hang up right after its last bytes (a sender's "OO", a final
// ZEOF). Those bytes are read before the lost carrier, whether they were on the
// line before the read began or came together with the hang-up while the door
// waited, and whichever read takes them.
struct HangUpCase {
  const char* What;
  bool WhileWaiting;
  int16_t (*Read)();
};

const HangUpCase HangUps[] = {
    {"timed read, sent before", false, [] { return ReadByteTimed(36); }},
    {"timed read, sent while waiting", true, [] { return ReadByteTimed(36); }},
    {"read, sent before", false, [] { return ReadByte(); }},
    {"read, sent while waiting", true, [] { return ReadByte(); }},
};

TEST_F(Input, BytesSentJustBeforeAHangUpAreReadBeforeTheLostCarrier) {
  Engine.RxTimeout = 180;
  for (const auto& C : HangUps) {
    AttachMemoryLine(1);
    ComInit();
    ASSERT_TRUE(ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true));
    uint64_t SentAt = NowMs() + 100;
    auto SendAndHangUp = [] {
      FeedMemoryLine("OO");
      HangUpMemoryLine();
    };
    if (C.WhileWaiting) {
      SetMemoryLineResponder([this, SentAt, SendAndHangUp] {
        if (NowMs() >= SentAt && !MemoryLine.HungUp) SendAndHangUp();
      });
    } else {
      SendAndHangUp();
    }
    EXPECT_EQ(C.Read(), OverAndOut) << C.What;
    EXPECT_EQ(C.Read(), OverAndOut) << C.What;
    EXPECT_EQ(C.Read(), LinkCarrierLost) << C.What;
    EXPECT_LT(NowMs(), SentAt + 1000) << C.What << ": the hang-up ends the wait";
    ComClose(true);
  }
}

// Moves the simulated clock forward until the tick count reaches Mark, which
// lies less than 2^31 ticks ahead.
void AdvanceToTick(uint32_t Mark) {
  while (int32_t(Mark - ReadTickCount()) > 0) {
    uint64_t Ms = uint64_t(Mark - ReadTickCount()) * 54;  // a tick is a little over 54 ms
    AdvanceSimulatedClock(uint32_t(std::clamp<uint64_t>(Ms, 1, 4000000000u)));
  }
}

// Deadlines are tick counts compared by difference, so a wait ends on time
// wherever the count stands, also across 2^31 and 2^32.
TEST_F(Input, DeadlinesHoldAcrossTheWrapOfTheTickCount) {
  const uint32_t Marks[] = {0x7FFFFFF0u, 0xFFFFFFF0u};
  for (uint32_t Mark : Marks) {
    AdvanceToTick(Mark);
    for (int I = 0; I < 30; ++I) {
      uint64_t Before = NowMs();
      ASSERT_EQ(ReadByteTimed(2), LinkTimeout) << std::hex << ReadTickCount();
      uint64_t Waited = NowMs() - Before;
      ASSERT_GE(Waited, 109u) << std::hex << ReadTickCount();
      ASSERT_LE(Waited, 170u) << std::hex << ReadTickCount();
    }
    EXPECT_GT(ReadTickCount() - Mark, 60u);
  }
}

struct ZdleCase {
  std::string Bytes;
  int16_t Result;
  size_t Left;  // bytes still unread afterwards
};

TEST_F(Input, ReadZdleByteDecodesEscapesAndFrameEnds) {
  const ZdleCase Cases[] = {
      {"A", 'A', 0},
      {Wire({0x0D}), 0x0D, 0},
      {Wire({0x1B}), 0x1B, 0},
      {Wire({0x18, 'h'}), 0x168, 0},
      {Wire({0x18, 'i'}), 0x169, 0},
      {Wire({0x18, 'j'}), 0x16A, 0},
      {Wire({0x18, 'k'}), 0x16B, 0},
      {Wire({0x18, 'l'}), 0x7F, 0},
      {Wire({0x18, 'm'}), 0xFF, 0},
      {Wire({0x18, 0x58}), 0x18, 0},
      {Wire({0x18, 0xD8}), 0x98, 0},
      {Wire({0x18, 0x40}), 0x00, 0},
      {Wire({0x18, 0x5F}), 0x1F, 0},
      {Wire({0x18, 0xC0}), 0x80, 0},
      {Wire({0x18, 'n'}), LinkError, 0},
      {Wire({0x18, 0x20}), LinkError, 0},
      {Wire({0x18, 0x18, 0x18, 0x18, 0x18, 'Z'}), LinkCancelled, 1},
      {Wire({0x18, 0x18, 0x18, 0x18, 'A'}), 0x01, 0},
      {Wire({0x18, 0x18, 'h'}), 0x168, 0},
  };
  for (const auto& C : Cases) {
    Feed(C.Bytes);
    EXPECT_EQ(ReadZdleByte(), C.Result) << testing::PrintToString(C.Bytes);
    EXPECT_EQ(DrainUnread(), C.Left) << testing::PrintToString(C.Bytes);
  }
}

TEST_F(Input, ReadZdleBytePassesATimeoutAfterTheEscapeOn) {
  Feed(Wire({0x18, 0x18}));
  EXPECT_EQ(ReadZdleByte(), LinkTimeout);
  EXPECT_EQ(ReadZdleByte(), LinkTimeout);
}

TEST_F(Input, ReadHexByteTakesLowerCaseDigitsOnly) {
  struct HexCase {
    std::string Digits;
    int16_t Result;
  };
  const HexCase Cases[] = {
      {"3f", 0x3F}, {"00", 0x00}, {"ff", 0xFF}, {"a9", 0xA9}, {"3F", LinkError},
      {"A0", LinkError}, {"g0", LinkError}, {Wire({'1', 0xB1}), LinkError},
      {Wire({0x57, 0x60}), 0x09}, {" 1", LinkError}, {"/0", LinkError},
  };
  for (const auto& C : Cases) {
    Feed(C.Digits);
    EXPECT_EQ(ReadHexByte(), C.Result) << C.Digits;
    DrainUnread();
  }
  Feed("7");
  EXPECT_EQ(ReadHexByte(), LinkTimeout);
}

TEST_F(Input, SendCancelPurgesThenSendsEightCanAndTenBackspaces) {
  Feed("stale input");
  uint64_t Before = NowMs();
  SendCancel();
  EXPECT_GE(NowMs() - Before, 800u);
  EXPECT_EQ(TakeSent(), std::string(8, '\x18') + std::string(10, '\x08'));
  EXPECT_EQ(DrainUnread(), 0u);
}

TEST_F(Input, SendAttentionPausesAtDEhAndStopsAtZero) {
  const uint8_t Attention[] = {0xDE, 'A', 0xDD, 0x00, 'B'};
  uint64_t Before = NowMs();
  SendAttention(Attention);
  EXPECT_GE(NowMs() - Before, 2000u);
  EXPECT_EQ(TakeSent(), Wire({'A', 0xDD}));
}

TEST_F(Input, SendAttentionSendsAFull1024ByteStringAndNothingAfter) {
  uint8_t Attention[1025];
  for (int I = 0; I < 1025; ++I) Attention[I] = uint8_t('a' + I % 26);
  SendAttention(Attention);
  std::string Sent = TakeSent();
  ASSERT_EQ(Sent.size(), 1024u);
  EXPECT_EQ(Sent.back(), char('a' + 1023 % 26));
}

}  // namespace

namespace {

struct AttentionCase {
  const char* Name;
  std::string Text;          // up to 1024 bytes, DEh for a pause
  uint64_t MinMs, MaxMs;     // simulated time it takes
  std::string Sent;
};

std::string Pauses(size_t Count) { return std::string(Count, '\xDE'); }

const AttentionCase AttentionCases[] = {
    {"four pauses fit", Pauses(4) + "AB", 8000, 8100, "AB"},
    {"the sixth pause is cut at 10 s", Pauses(6) + "AB", 9900, 10000, ""},
    {"1024 pauses end at 10 s", Pauses(1024), 9900, 10000, ""},
    {"bytes before the pauses go out", "XY" + Pauses(1022), 9900, 10000, "XY"},
};

TEST_F(Input, AWholeAttentionStringTakesAtMostTenSeconds) {
  for (const auto& C : AttentionCases) {
    SCOPED_TRACE(C.Name);
    uint8_t Attention[AttnStringSize] = {};
    std::copy(C.Text.begin(), C.Text.end(), Attention);
    uint64_t Before = NowMs();
    SendAttention(Attention);
    uint64_t Took = NowMs() - Before;
    EXPECT_GE(Took, C.MinMs);
    EXPECT_LE(Took, C.MaxMs);
    EXPECT_EQ(TakeSent(), C.Sent);
  }
}

TEST_F(Input, AHangUpOrEscEndsTheAttentionStringAtOnceAndEscStaysForTheReader) {
  uint8_t Attention[AttnStringSize] = {};
  std::fill(Attention, Attention + 1024, 0xDE);
  Attention[0] = 'A';
  PressKey(27);
  uint64_t Before = NowMs();
  SendAttention(Attention);
  EXPECT_LE(NowMs() - Before, 5u);
  EXPECT_EQ(TakeSent(), "");
  EXPECT_TRUE(EscapeKeyPressed()) << "the key is still there";

  SetCarrier(false);
  Before = NowMs();
  SendAttention(Attention);
  EXPECT_LE(NowMs() - Before, 5u);
  EXPECT_EQ(TakeSent(), "");
}

}  // namespace
