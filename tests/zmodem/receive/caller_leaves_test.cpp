// An upload whose caller leaves the exchange part-way, on the simulated clock:
// its program goes back to being a terminal (answering with terminal replies,
// never a header), the board drops the caller but keeps the line open (nothing
// more arrives), the caller cancels, hangs up, sends data that never checks
// out, or falls silent once the file's data are in. Each ends the file with
// its own words in the operator log, never a bare "failed", within the
// retries' time-outs; the record counts what reached the disk, a correct
// beginning of the file. An offer refused before the caller leaves keeps its
// refusal.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>

#include "board/operator_log.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "support/receiver_harness.h"
#include "support/sender_harness.h"

namespace {

using zwire::BinHeader;
using zwire::DamagedSubpacket;
using zwire::Event;
using zwire::ScriptedSender;
using zwire::Subpackets;

constexpr size_t FileSize = 100000;
constexpr size_t LeftAt = 8192;                  // bytes the caller sent before it left
constexpr uint64_t RetriesMs = 11 * 10000 + 5000;  // the first ZRPOS and ten retries, 10 s each

uint64_t NowMs() { return ClockNanoseconds() / 1'000'000u; }

// What a terminal answers with: a device attributes report and a cursor report.
const std::string TerminalReplies = "\x1b[?1;2c\x1b[24;80R";

struct LeaveCase {
  const char* How;
  // The caller's answer to the door's Nth ZRPOS (from 1), once it has the file's offer.
  std::function<std::string(const std::string& Data, int Request)> AnswerZrpos;
  bool HangsUp;         // the line goes once the first answer is out
  bool DataAllIn;       // the caller sent the whole file before it left
  const char* Words;    // of the file's line in the operator log
};

std::string FirstStretch(const std::string& Data) { return BinHeader(ZDATA, 0, true) + Subpackets(Data, 0, LeftAt); }

const LeaveCase Cases[] = {
    {"its program goes back to the terminal",
     [](const std::string& D, int N) { return N == 1 ? FirstStretch(D) + TerminalReplies : TerminalReplies; },
     false, false, "failed: no answer from the caller's program"},
    {"the board drops it and keeps the line open",
     [](const std::string& D, int N) { return N == 1 ? FirstStretch(D) : std::string(); }, false, false,
     "failed: no answer from the caller's program"},
    {"it cancels", [](const std::string& D, int) { return FirstStretch(D) + std::string(8, '\x18'); }, false,
     false, "failed: caller cancelled"},
    {"it hangs up", [](const std::string& D, int) { return FirstStretch(D); }, true, false,
     "failed: lost carrier"},
    {"its data never check out",
     [](const std::string& D, int N) {
       std::string Bad = BinHeader(ZDATA, LeftAt, true) + DamagedSubpacket(D.substr(LeftAt, 1024), ZCRCG, true);
       return N == 1 ? FirstStretch(D) + DamagedSubpacket(D.substr(LeftAt, 1024), ZCRCG, true) : Bad;
     },
     false, false, "failed: too many errors"},
    {"it falls silent after the file's end", nullptr, false, true,
     "failed: no answer from the caller's program"},
};

TEST_F(ReceiverTest, ACallerWhoLeavesMidFileGetsTheWordsOfHowItLeft) {
  std::string Data = PatternBytes(FileSize, 11);
  setenv("QVRZ_LOG", Board.PathOf("operator.log").c_str(), 1);
  for (const LeaveCase& C : Cases) {
    SCOPED_TRACE(C.How);
    Sender = {};
    Sender.Files.push_back({"left.dat", Data});
    int Requests = 0, Inits = 0;
    Sender.Answer = [&](const Event& E) {
      bool Header = E.Kind == Event::Header;
      if (Header && E.Type == ZRINIT && ++Inits > 1 && C.DataAllIn) return std::string();
      if (!Header || E.Type != ZRPOS || !C.AnswerZrpos) return Sender.DefaultAnswer(E);
      return C.AnswerZrpos(Data, ++Requests);
    };
    bool HungUp = false;
    SetMemoryLineResponder([&] {
      FeedMemoryLine(Sender.Respond(MemoryLineOutput()));
      if (C.HangsUp && Requests > 0 && !HungUp) {
        HangUpMemoryLine();
        HungUp = true;
      }
    });
    std::remove(Board.PathOf("operator.log").c_str());
    StartOperatorLog("1", false, "memory", 1, 57600);
    uint64_t Start = NowMs();
    EXPECT_FALSE(Receive());
    uint64_t Took = NowMs() - Start;
    FinishOperatorLog("");

    EXPECT_LE(Took, RetriesMs) << "the door gives up within its retries";
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    std::string Held = Upload("LEFT.DAT");
    EXPECT_EQ(Held.size(), C.DataAllIn ? FileSize : LeftAt);
    EXPECT_EQ(Log[0].ByteCount, int32_t(Held.size()));
    EXPECT_TRUE(Held == Data.substr(0, Held.size())) << Held.size() << " bytes";
    std::string Operator = Board.ReadFile("operator.log");
    EXPECT_NE(Operator.find(" cps " + std::string(C.Words) + "\n"), std::string::npos) << Operator;

    EndCase("LEFT.DAT");
  }
  unsetenv("QVRZ_LOG");
}

// An offer the door refuses, after which the caller leaves before the next
// one: the record keeps the refusal, the door's own reason, which came first.
TEST_F(ReceiverTest, ARefusedOfferKeepsItsReasonWhenTheCallerThenLeaves) {
  setenv("QVRZ_LOG", Board.PathOf("operator.log").c_str(), 1);
  for (bool HangsUp : {false, true}) {
    SCOPED_TRACE(HangsUp ? "it hangs up" : "it falls silent");
    Sender = {};
    Sender.Files.push_back({"what?.dat", "a name the door refuses"});
    bool Left = false;  // the door has answered the offer with ZSKIP
    Sender.Answer = [&](const Event& E) {
      Left = Left || (E.Kind == Event::Header && E.Type == ZSKIP);
      return Left ? std::string() : Sender.DefaultAnswer(E);
    };
    SetMemoryLineResponder([&] {
      FeedMemoryLine(Sender.Respond(MemoryLineOutput()));
      if (HangsUp && Left && !MemoryLine.HungUp) HangUpMemoryLine();
    });
    std::remove(Board.PathOf("operator.log").c_str());
    StartOperatorLog("1", false, "memory", 1, 57600);
    EXPECT_FALSE(Receive());
    FinishOperatorLog("");

    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    std::string Operator = Board.ReadFile("operator.log");
    EXPECT_NE(Operator.find(" cps failed: refused: name\n"), std::string::npos) << Operator;
    EndCase("WHAT?.DAT");
  }
  unsetenv("QVRZ_LOG");
}

}  // namespace
