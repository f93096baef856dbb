// The download run: one session per line of the list, the last one closing
// the batch; in fast mode one session for the whole list, without the pauses
// before listening.
#include "door/download_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/send/sender_state.h"

using namespace zwire;

namespace {

// What the sender sent next after the event that matches First, and how long
// after it (in simulated milliseconds) the receiver saw it.
struct Gap {
  const Event* Next = nullptr;
  uint64_t Ms = 0;
};

Gap GapAfter(const ScriptedReceiver& R, const std::function<bool(const Event&)>& First) {
  for (size_t I = 0; I + 1 < R.Events.size(); ++I)
    if (First(R.Events[I])) return {&R.Events[I + 1], R.Events[I + 1].AtMs - R.Events[I].AtMs};
  return {};
}

bool IsHeader(const Event& E, uint8_t Type) { return E.Kind == Event::Header && E.Type == Type; }

std::vector<std::string> OfferedNames(const ScriptedReceiver& R) {
  std::vector<std::string> Names;
  for (const Event& E : R.Events)
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) Names.push_back(E.Data.substr(0, E.Data.find('\0')));
  return Names;
}

}  // namespace

class DownloadListTest : public SenderTest {
 protected:
  // A fresh case in the given mode, the clock at 0.
  void StartCase(bool Fast) {
    NextCase();
    Sender = {};
    Engine.FastMode = Fast;
    UseSimulatedClock();
  }
  void Run(const std::string& List, const std::string& Base = {}) {
    MakeFile("LIST.TXT", List);
    SendDownloadList(PathOf("LIST.TXT"), 57600, 1, nullptr, nullptr, Base);
    Receiver.Respond(MemoryLineOutput());
  }
  std::string Line(const std::string& Name) { return PathOf(Name) + "\r\n"; }
};

TEST_F(DownloadListTest, EveryLineIsSentAndOnlyTheLastClosesTheBatch) {
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  MakeFile("C.TXT", "charlie");
  Run(Line("A.TXT") + Line("B.TXT") + Line("C.TXT"));
  EXPECT_EQ(OfferedNames(Receiver), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 3u);
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
  EXPECT_EQ(Receiver.RawText(), "rz\rrz\rrz\rOO");
  EXPECT_EQ(LogRecords().size(), 3u);
}

TEST_F(DownloadListTest, MissingFileInTheMiddleIsPassedOver) {
  MakeFile("A.TXT", "alpha");
  MakeFile("C.TXT", "charlie");
  Run(Line("A.TXT") + Line("GONE.TXT") + Line("C.TXT"));
  EXPECT_EQ(OfferedNames(Receiver), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 2u) << "nothing is sent for the missing file";
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
  EXPECT_EQ(Receiver.File, "charlie");
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[1].FilePath, "\\GONE.TXT");
  EXPECT_EQ(Log[1].Failed, 1);
}

TEST_F(DownloadListTest, TheBatchIsClosedWhenTheLastLinesNameMissingFiles) {
  struct Case {
    const char* Name;
    std::string Tail;      // after the line for A.TXT
    size_t Records;
  };
  const Case Cases[] = {
      {"one missing", "GONE.TXT\r\n", 2},
      {"two missing", "GONE.TXT\r\nNONE.TXT\r\n", 3},
      {"a missing one without a line end", "GONE.TXT", 2},
  };
  MakeFile("A.TXT", "alpha");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    Run(Line("A.TXT") + C.Tail);
    EXPECT_EQ(Receiver.File, "alpha");
    EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 1u);
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
    EXPECT_EQ(Receiver.RawText(), "rz\rOO");
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), C.Records);
    EXPECT_EQ(Log[0].Failed, 0);
    for (size_t At = 1; At < Log.size(); ++At) EXPECT_EQ(Log[At].Failed, 1);
  }
}

TEST_F(DownloadListTest, NoClosingAfterAFileThatFailed) {
  MakeFile("A.TXT", "alpha");
  Receiver.Answer = [this](const Event& E) {
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) return std::string(5, '\x18');
    return Receiver.DefaultAnswer(E);
  };
  Run(Line("A.TXT") + "GONE.TXT\r\n");
  EXPECT_TRUE(Receiver.Headers(ZFIN).empty());
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[1].Failed, 1);
}

TEST_F(DownloadListTest, ListEndsAtItsEndOrAtCtrlZ) {
  struct Case {
    const char* Name;
    std::string Tail;      // after the line for A.TXT
    size_t Zfins;
  };
  const Case Cases[] = {
      {"no final line end", "", 1},
      {"Ctrl-Z", std::string("\x1a") + "B.TXT\r\n", 1},
      {"an empty last line", "\r\n", 1},  // names no file: the batch is closed all the same
  };
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    std::string First = PathOf("A.TXT") + (C.Tail.empty() ? "" : "\r\n");
    Run(First + C.Tail);
    EXPECT_EQ(OfferedNames(Receiver), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), C.Zfins);
  }
}

TEST_F(DownloadListTest, EmptyOrMissingListSendsNothing) {
  Run("");
  SendDownloadList(PathOf("NOLIST.TXT"), 57600, 1, nullptr, nullptr);
  Receiver.Respond(MemoryLineOutput());
  EXPECT_TRUE(Receiver.Events.empty());
}

// Classic mode keeps a session and the pauses for every file; fast mode sends
// the list in one session and listens at once. The receiver notes when it saw
// each frame, so the pauses show as gaps between what the sender sent.
TEST_F(DownloadListTest, FastModeSendsTheListInOneSessionWithoutPauses) {
  struct Case {
    bool Fast;
    std::string Raw;          // the start strings and "OO"
    size_t Zrqinits;
    uint64_t OfferGap;        // from the ZFILE header to its subpacket
    uint64_t AnswerGap;       // from the offer's subpacket to the ZDATA header
    uint64_t EofGap;          // from the first file's ZEOF to what follows it
    uint8_t AfterEof;         // the frame that follows it
  };
  const Case Cases[] = {
      {false, "rz\rrz\rOO", 2, 500, 1000, 500, ZRQINIT},
      {true, "rz\rOO", 1, 0, 0, 0, ZFILE},
  };
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fast ? "fast" : "classic");
    StartCase(C.Fast);
    Run(Line("A.TXT") + Line("B.TXT"));
    uint64_t EndMs = ClockNanoseconds() / 1'000'000u;
    EXPECT_EQ(OfferedNames(Receiver), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Receiver.RawText(), C.Raw);
    EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), C.Zrqinits);
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
    EXPECT_EQ(Receiver.File, "bravo");
    EXPECT_EQ(Transfer.CrcKind, "CRC-32") << "the second file shows the session's CRC";
    auto Records = LogRecords();
    ASSERT_EQ(Records.size(), 2u);
    for (const auto& R : Records) EXPECT_TRUE(!R.Failed && !R.Skipped) << R.FilePath;

    Gap Offer = GapAfter(Receiver, [](const Event& E) { return IsHeader(E, ZFILE); });
    ASSERT_TRUE(Offer.Next && Offer.Next->Kind == Event::Subpacket);
    EXPECT_GE(Offer.Ms, C.OfferGap);
    EXPECT_LT(Offer.Ms, C.OfferGap + 20);
    Gap Answer = GapAfter(Receiver, [](const Event& E) { return E.Kind == Event::Subpacket && E.Type == ZFILE; });
    ASSERT_TRUE(Answer.Next && IsHeader(*Answer.Next, ZDATA));
    EXPECT_GE(Answer.Ms, C.AnswerGap);
    EXPECT_LT(Answer.Ms, C.AnswerGap + 20);
    Gap Eof = GapAfter(Receiver, [](const Event& E) { return IsHeader(E, ZEOF); });
    ASSERT_TRUE(Eof.Next);
    if (C.Fast) EXPECT_TRUE(IsHeader(*Eof.Next, C.AfterEof));
    else EXPECT_EQ(Eof.Next->Data, "rz\r") << "a new session begins with its start string";
    EXPECT_GE(Eof.Ms, C.EofGap);
    EXPECT_LT(Eof.Ms, C.EofGap + 20);
    // Classic: the two files' pauses (2 s each) and those after ZFIN and "OO".
    if (C.Fast) EXPECT_LT(EndMs, 100u);
    else EXPECT_GE(EndMs, 5000u);
  }
}

// In fast mode the session outlives the files the list cannot send: lines that
// name nothing are passed over and the batch still ends with ZFIN; a skipped
// file keeps the session, a failed one ends it and the next file opens another.
TEST_F(DownloadListTest, FastModeSessionAcrossMissingSkippedAndFailedFiles) {
  const std::string Cancel = std::string(8, '\x18') + std::string(10, '\x08');
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    uint8_t AnswerToB;  // the receiver's answer to the offer of b.txt
    std::string Raw;
    std::vector<std::string> Offered;
  };
  const Case Cases[] = {
      {"missing last", {"A.TXT", "GONE.TXT"}, ZRPOS, "rz\rOO", {"a.txt"}},
      {"missing two last", {"A.TXT", "GONE.TXT", "LOST.TXT"}, ZRPOS, "rz\rOO", {"a.txt"}},
      {"missing middle", {"A.TXT", "GONE.TXT", "C.TXT"}, ZRPOS, "rz\rOO", {"a.txt", "c.txt"}},
      {"empty last line", {"A.TXT", ""}, ZRPOS, "rz\rOO", {"a.txt"}},
      {"only missing", {"GONE.TXT"}, ZRPOS, "", {}},
      {"skipped", {"A.TXT", "B.TXT", "C.TXT"}, ZSKIP, "rz\rOO", {"a.txt", "b.txt", "c.txt"}},
      {"aborted", {"A.TXT", "B.TXT", "C.TXT"}, ZABORT, "rz\r" + Cancel + "rz\rOO",
       {"a.txt", "b.txt", "c.txt"}},
  };
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  MakeFile("C.TXT", "charlie");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartCase(true);
    Receiver.Answer = [this, &C](const Event& E) {
      if (E.Kind == Event::Subpacket && E.Type == ZFILE && E.Data.starts_with("b.txt") && C.AnswerToB != ZRPOS)
        return HexHeaderAt(C.AnswerToB, 0);
      return Receiver.DefaultAnswer(E);
    };
    std::string List;
    for (const auto& Name : C.Lines) List += (Name.empty() ? "" : PathOf(Name)) + "\r\n";
    if (C.Lines.back().empty()) List.resize(List.size() - 2);
    Run(List);
    EXPECT_EQ(OfferedNames(Receiver), C.Offered);
    EXPECT_EQ(Receiver.RawText(), C.Raw);
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), C.Raw.ends_with("OO") ? 1u : 0u);
  }
}

// Each offer tells the receiver the files and bytes left of the batch, itself
// included, counted before the first file; a line naming no file and a file
// too large to send count for nothing, and the files after them are sent.
TEST_F(DownloadListTest, EveryOfferTellsWhatIsLeftOfTheBatchInBothModes) {
  struct Left {
    std::string Name;
    std::string Files, Bytes;
  };
  const std::vector<Left> Expected = {{"a.txt", "3", "17"}, {"b.txt", "2", "12"}, {"c.txt", "1", "7"}};
  for (bool Fast : {false, true}) {
    SCOPED_TRACE(Fast ? "fast" : "classic");
    StartCase(Fast);
    MakeFile("A.TXT", "alpha");
    MakeFile("B.TXT", "bravo");
    MakeFile("C.TXT", "charlie");
    MakeFile("HUGE.BIN", "");
    std::filesystem::resize_file(PathOf("HUGE.BIN"), 5ull << 30);
    Run(Line("A.TXT") + Line("GONE.TXT") + Line("HUGE.BIN") + Line("B.TXT") + Line("C.TXT"));
    std::vector<Left> Told;
    for (const Event& E : Receiver.Events) {
      if (E.Kind != Event::Subpacket || E.Type != ZFILE) continue;
      size_t Nul = E.Data.find('\0');
      ASSERT_TRUE(E.Data.ends_with('\0')) << "the information ends with 00h";
      std::istringstream Fields(E.Data.substr(Nul + 1, E.Data.size() - Nul - 2));
      std::string Size, Time, Mode, Serial, Files, Bytes;
      Fields >> Size >> Time >> Mode >> Serial >> Files >> Bytes;
      EXPECT_EQ(Serial, "0");
      Told.push_back({E.Data.substr(0, Nul), Files, Bytes});
    }
    ASSERT_EQ(Told.size(), Expected.size());
    for (size_t I = 0; I < Told.size(); ++I) {
      EXPECT_EQ(Told[I].Name, Expected[I].Name);
      EXPECT_EQ(Told[I].Files, Expected[I].Files) << Told[I].Name;
      EXPECT_EQ(Told[I].Bytes, Expected[I].Bytes) << Told[I].Name;
    }
    EXPECT_EQ(Receiver.File, "charlie");
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 5u);
    EXPECT_EQ(Log[2].FilePath, "\\HUGE.BIN");
    EXPECT_EQ(Log[2].Failed, 1);
    EXPECT_EQ(Log[2].ByteCount, 0);
    EXPECT_EQ(Log[4].Failed, 0);
    std::filesystem::remove(PathOf("HUGE.BIN"));
  }
}

// A board that writes its list relative to its own root names that root as
// the base: relative lines are taken from it, absolute ones stay as they are;
// with no base a relative line is looked for from the working directory, as
// always (the test's own, which holds no such file).
TEST_F(DownloadListTest, RelativeLinesAreTakenFromTheBaseDirectory) {
  struct BaseCase {
    const char* Name;
    bool WithBase;
    std::vector<std::string> Lines;  // a line starting with '/' is PathOf the rest
    std::vector<std::string> Offered;
    std::string Arrived;             // the last file's data at the receiver (the longest)
  };
  const BaseCase Cases[] = {
      {"relative lines from the base", true, {"A.TXT", "SUB/B.TXT"}, {"a.txt", "b.txt"}, "bravo"},
      {"absolute line beside the base", true, {"A.TXT", "/C.TXT"}, {"a.txt", "c.txt"}, "charlie"},
      {"no base: relative lines not found", false, {"A.TXT", "/C.TXT"}, {"c.txt"}, "charlie"},
  };
  MakeFile("A.TXT", "alpha");
  MakeFile("SUB/B.TXT", "bravo");
  MakeFile("C.TXT", "charlie");
  for (const BaseCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartCase(true);
    std::string List;
    for (const std::string& Line : C.Lines) List += (Line[0] == '/' ? PathOf(Line.substr(1)) : Line) + "\r\n";
    Run(List, C.WithBase ? PathOf("") : "");
    EXPECT_EQ(OfferedNames(Receiver), C.Offered);
    EXPECT_EQ(Receiver.File, C.Arrived);
  }
}
