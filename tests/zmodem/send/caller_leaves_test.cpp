// A download whose caller leaves the exchange once the data flow, on the
// simulated clock: its program goes back to being a terminal after one ZRPOS
// (answering what it gets with terminal replies, never a header, never a
// cancel), the board drops the caller but keeps the line open and throws the
// door's output away (nothing comes back), the caller cancels, hangs up, or
// acknowledges the file's end without ever taking it. Each ends the file with
// its own words in the operator log, never a bare "failed", within the waits'
// time-outs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>

#include "board/operator_log.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "support/sender_harness.h"
#include "zmodem/send/send_file.h"

namespace {

using zwire::Event;
using zwire::HexHeaderAt;

constexpr size_t FileSize = 100000;
constexpr uint64_t WaitsMs = 8 * 10000 + 10000;  // eight header time-outs of 10 s, and the data

uint64_t NowMs() { return ClockNanoseconds() / 1'000'000u; }

// What a terminal answers with: a device attributes report and a cursor report.
const std::string TerminalReplies = "\x1b[?1;2c\x1b[24;80R";

struct LeaveCase {
  const char* How;
  // The caller's answer to each event once the data flow (from the first ZDATA header on).
  std::function<std::string(const Event&)> Answer;
  bool HangsUp;       // the line goes at the first ZDATA header
  const char* Words;  // of the file's line in the operator log
};

bool IsHeader(const Event& E, uint8_t Type) { return E.Kind == Event::Header && E.Type == Type; }

const LeaveCase Cases[] = {
    {"its program goes back to the terminal", [](const Event&) { return TerminalReplies; }, false,
     "failed: no answer from the caller's program"},
    {"the board drops it and keeps the line open", [](const Event&) { return std::string(); }, false,
     "failed: no answer from the caller's program"},
    {"it cancels", [](const Event&) { return std::string(8, '\x18'); }, false, "failed: caller cancelled"},
    {"it hangs up", [](const Event&) { return std::string(); }, true, "failed: lost carrier"},
    {"it acknowledges the end again and again",
     [](const Event& E) { return IsHeader(E, ZEOF) ? HexHeaderAt(ZACK, E.Position) : std::string(); }, false,
     "failed: too many errors"},
};

TEST_F(SenderTest, ACallerWhoLeavesMidFileGetsTheWordsOfHowItLeft) {
  MakeFile("LEFT.BIN", PatternBytes(FileSize, 12));
  setenv("QVRZ_LOG", PathOf("operator.log").c_str(), 1);
  for (const LeaveCase& C : Cases) {
    SCOPED_TRACE(C.How);
    NextCase();
    bool Flowing = false;
    Receiver.Answer = [&](const Event& E) {
      Flowing = Flowing || IsHeader(E, ZDATA);
      return Flowing ? C.Answer(E) : Receiver.DefaultAnswer(E);
    };
    SetMemoryLineResponder([&] {
      FeedMemoryLine(Receiver.Respond(MemoryLineOutput()));
      if (C.HangsUp && Flowing && !MemoryLine.HungUp) HangUpMemoryLine();
    });
    std::remove(PathOf("operator.log").c_str());
    StartOperatorLog("1", true, "memory", 1, 57600);
    uint64_t Start = NowMs();
    EXPECT_NE(Send(PathOf("LEFT.BIN")), SendComplete);
    uint64_t Took = NowMs() - Start;
    FinishOperatorLog("");

    EXPECT_TRUE(Flowing) << "the data began to flow";
    EXPECT_LE(Took, WaitsMs) << "the door gives up within its waits";
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    std::string Operator = Board.ReadFile("operator.log");
    EXPECT_NE(Operator.find(" cps " + std::string(C.Words) + "\n"), std::string::npos) << Operator;

    ResetMemoryLine();
    AttachMemoryLine(1);
  }
  unsetenv("QVRZ_LOG");
}

}  // namespace
