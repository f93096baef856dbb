// Downloads whose line stops taking bytes, on the simulated clock: an XOFF that
// no XON follows, CTS held low, a caller who reads nothing at all. No wait
// lasts for ever: an XOFF held a minute counts as lost and the file goes on;
// a line that takes nothing for a minute ends the file as "line stalled"; a
// carrier lost meanwhile ends it at once as "lost carrier". The reason is read
// from the operator log, as a sysop reads it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "board/operator_log.h"
#include "platform/pc/clock.h"
#include "platform/lines/open_line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/uart.h"
#include "serial/com.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

namespace {

using zwire::HexHeaderAt;
using zwire::ZrinitHeader;

constexpr size_t FileSize = 100000;
constexpr int32_t HoldAt = 20000;      // file bytes sent when the line stops taking more
constexpr uint64_t MinuteMs = 60000;

uint64_t NowMs() { return ClockNanoseconds() / 1'000'000u; }

class HeldDownload : public SenderTest {
 protected:
  void SetUp() override {
    SenderTest::SetUp();
    setenv("QVRZ_LOG", PathOf("operator.log").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVRZ_LOG");
    SenderTest::TearDown();
  }

  // Sends Name with the operator log open; the log's file line.
  std::string SendLogged(const std::string& Name, int16_t& Result) {
    std::remove(PathOf("operator.log").c_str());
    StartOperatorLog("1", true, "memory", 1, 57600);
    Result = Send(PathOf(Name));
    FinishOperatorLog("");
    std::string Log = Board.ReadFile("operator.log");
    size_t File = Log.find(" file sent ");
    return File == std::string::npos ? Log : Log.substr(File, Log.find('\n', File) - File);
  }
};

// What the line does once HoldAt bytes are out, and what a test then expects.
struct HoldCase {
  const char* Name;
  bool Fast;
  std::function<void()> Hold;   // at HoldAt
  int64_t CarrierGoesAfterMs;   // into the hold; <0: never
  bool Completes;
  uint64_t HeldMs;              // the longest gap between two subpackets, at least this
  const char* Reason;           // in the operator log
};

const HoldCase Holds[] = {
    {"XOFF and silence, classic", false, [] { SenderTest::ArriveNow("\x13"); }, -1, true, MinuteMs, "complete"},
    {"XOFF and silence, fast", true, [] { SenderTest::ArriveNow("\x13"); }, -1, true, MinuteMs, "complete"},
    {"XOFF, then the carrier goes", false, [] { SenderTest::ArriveNow("\x13"); }, 10000, false, 10000,
     "failed: lost carrier"},
    {"CTS held low", false, [] { SetMemoryLineCts(false); }, -1, false, MinuteMs, "failed: line stalled"},
    {"CTS held low, fast", true, [] { SetMemoryLineCts(false); }, -1, false, MinuteMs, "failed: line stalled"},
    {"CTS low, then the carrier goes", false, [] { SetMemoryLineCts(false); }, 10000, false, 10000,
     "failed: lost carrier"},
};

TEST_F(HeldDownload, NoHoldOfTheLineLastsLongerThanAMinute) {
  std::string Content = PatternBytes(FileSize, 4);
  MakeFile("HELD.BIN", Content);
  for (const HoldCase& C : Holds) {
    SCOPED_TRACE(C.Name);
    NextCase();
    Serial.LineStalled = false;
    SetMemoryLineCts(true);
    Engine.FastMode = C.Fast;
    uint64_t HeldSince = 0, LastProgress = 0, LongestGap = 0;
    OnProgress = [&] {
      uint64_t Now = NowMs();
      if (LastProgress) LongestGap = std::max(LongestGap, Now - LastProgress);
      LastProgress = Now;
      if (HeldSince || Transfer.BytesDone < HoldAt) return;
      HeldSince = Now;
      C.Hold();
    };
    // The receiver says nothing more; the carrier goes on time while the door waits.
    SetMemoryLineResponder([&] {
      if (HeldSince && C.CarrierGoesAfterMs >= 0 && NowMs() - HeldSince >= uint64_t(C.CarrierGoesAfterMs))
        SetMemoryLineCarrier(false);
      FeedMemoryLine(Receiver.Respond(MemoryLineOutput()));
    });
    int16_t Result = 0;
    std::string Logged = SendLogged("HELD.BIN", Result);
    uint64_t EndedAfter = NowMs() - HeldSince;
    OnProgress = nullptr;

    ASSERT_GT(HeldSince, 0u);
    EXPECT_NE(Logged.find(C.Reason), std::string::npos) << Logged;
    if (C.Completes) {
      EXPECT_EQ(Result, SendComplete);
      EXPECT_TRUE(Receiver.File == Content) << Receiver.File.size() << " bytes";
      EXPECT_GE(LongestGap, C.HeldMs);
      EXPECT_LT(LongestGap, C.HeldMs + 1000) << "the XOFF is held a minute, no more";
    } else {
      EXPECT_NE(Result, SendComplete);
      EXPECT_GE(EndedAfter, C.HeldMs);
      EXPECT_LT(EndedAfter, C.HeldMs + 3000) << "the record follows within a few seconds";
      auto Log = LogRecords();
      ASSERT_EQ(Log.size(), 1u);
      EXPECT_EQ(Log[0].Failed, 1);
      EXPECT_GE(Log[0].ByteCount, HoldAt);
      EXPECT_LT(Log[0].ByteCount, int32_t(FileSize));
    }
  }
}

// The caller's end of a socketpair answers the handshake ahead and then reads
// nothing: the door fills the socket's buffer, its write waits, and a minute
// later the file ends as "line stalled".
TEST_F(HeldDownload, ACallerWhoReadsNothingEndsTheFileAsLineStalledAfterAMinute) {
  MakeFile("BIG.BIN", PatternBytes(4 << 20, 5));
  for (bool Fast : {false, true}) {
    SCOPED_TRACE(Fast ? "fast" : "classic");
    NextCase();
    Serial.LineStalled = false;
    Engine.FastMode = Fast;
    int Ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends), 0);
    std::string Reason;
    AttachUartLine(Machine.Uarts[0], OpenHostLine("fd:" + std::to_string(Ends[0]), Reason));
    std::string Answers = ZrinitHeader(CANFDX | CANOVIO | CANFC32, 0) + HexHeaderAt(ZRPOS, 0);
    ASSERT_EQ(write(Ends[1], Answers.data(), Answers.size()), ssize_t(Answers.size()));
    uint64_t Start = NowMs();
    int16_t Result = 0;
    std::string Logged = SendLogged("BIG.BIN", Result);
    uint64_t Took = NowMs() - Start;
    AttachMemoryLine(1);
    close(Ends[0]);
    close(Ends[1]);

    EXPECT_NE(Result, SendComplete);
    EXPECT_NE(Logged.find("failed: line stalled"), std::string::npos) << Logged;
    EXPECT_GE(Took, MinuteMs);
    EXPECT_LT(Took, MinuteMs + 5000) << "the handshake, the minute and the record";
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_GT(Log[0].ByteCount, 0);
    EXPECT_LT(Log[0].ByteCount, 4 << 20);
  }
}

}  // namespace
