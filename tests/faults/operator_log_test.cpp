// The operator log (QVRZ_LOG) written by the built door against lrzsz: a line
// for each session's start and end and one for every file, with the reason a
// file did not get through in words; many doors appending to one log at once
// leave whole lines; a line that drops is logged as such; an unset log changes
// nothing and one that cannot be opened is reported while the transfer goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/dsz_lines.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

struct LogLine {
  int Node = 0;
  std::string Pid;
  std::string Text;  // after the pid
};

// Every line of the log; a line that is not whole fails the test.
std::vector<LogLine> ReadOperatorLog(const std::string& Path) {
  static const std::regex Shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ node (\d+) pid (\d+) ((start|file|end) .*)$)");
  std::vector<LogLine> Lines;
  std::istringstream In(FileText(Path));
  for (std::string Line; std::getline(In, Line);) {
    std::smatch Match;
    EXPECT_TRUE(std::regex_match(Line, Match, Shape)) << "not a whole line: " << Line;
    if (Match.empty()) continue;
    Lines.push_back({std::stoi(Match[1]), Match[2], Match[3]});
  }
  return Lines;
}

std::vector<std::string> TextsOfNode(const std::vector<LogLine>& Lines, int Node) {
  std::vector<std::string> Texts;
  for (const LogLine& Line : Lines)
    if (Line.Node == Node) Texts.push_back(Line.Text);
  return Texts;
}

// "file received \"PATH\" 1000 bytes 0 s - cps complete" without the seconds
// and the rate, which depend on the machine.
std::string WithoutTiming(const std::string& Text) {
  static const std::regex Timing(R"( bytes \d+ s (\d+|-) cps )");
  return std::regex_replace(Text, Timing, " bytes ");
}

bool Uploads(int Node) { return Node % 2 == 1; }

}  // namespace

// Eight doors at once share one log: uploads of a good file and one the board
// already holds (skipped, as the caller asks for crash recovery), downloads
// whose list names a missing file and a good one.
TEST(OperatorLog, ManyDoorsAtOnceLogEveryFileAndSessionInWholeLines) {
  constexpr int Nodes = 8;
  FaultBoard Board(Nodes);
  const std::string Log = Board.Path("qvrz.log");
  std::vector<size_t> Sizes(Nodes + 1);
  for (int Node = 1; Node <= Nodes; ++Node) {
    std::string N = std::to_string(Node);
    Sizes[Node] = 100000 + 1000 * size_t(Node);
    LineBytes Bytes = RandomBytes(Sizes[Node], uint64_t(Node));
    Board.Board.WriteFile("SRC/FILE" + N + ".BIN", std::string(Bytes.begin(), Bytes.end()));
    Board.Board.WriteFile("SRC/HELD" + N + ".TXT", "the board has this one");
    Board.Board.WriteFile("UP/HELD" + N + ".TXT", "the board has this one");
    std::filesystem::last_write_time(Board.Path("UP/HELD" + N + ".TXT"),
                                     std::filesystem::last_write_time(Board.Path("SRC/HELD" + N + ".TXT")));
    std::filesystem::create_directories(Board.Path("DOWN" + N));
  }
  std::vector<RelayedRun> Runs(Nodes + 1);
  std::vector<std::thread> Doors;
  for (int Node = 1; Node <= Nodes; ++Node) {
    std::string N = std::to_string(Node);
    LineProgram Door, Peer;
    if (Uploads(Node)) {
      Door = DoorProgram(Board, Node, "U", Board.Path("UP"));
      Peer = PeerProgram({"sz", "-q", "-r", "FILE" + N + ".BIN", "HELD" + N + ".TXT"}, Board.Path("SRC"));
    } else {
      std::string List = WriteList(Board, "LIST." + N,
                                   {Board.Path("SRC/GONE" + N + ".TXT"), Board.Path("SRC/FILE" + N + ".BIN")});
      Door = DoorProgram(Board, Node, "D", List);
      Peer = PeerProgram({"rz", "-q"}, Board.Path("DOWN" + N));
    }
    Door.Env.push_back("QVRZ_LOG=" + Log);
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    Doors.emplace_back([&Runs, Node, Door, Peer, Line] { Runs[Node] = RunRelayedPair(Door, Peer, Line); });
  }
  for (std::thread& Door : Doors) Door.join();

  std::vector<LogLine> Lines = ReadOperatorLog(Log);
  for (int Node = 1; Node <= Nodes; ++Node) {
    SCOPED_TRACE("node " + std::to_string(Node));
    std::string N = std::to_string(Node);
    EXPECT_TRUE(Runs[Node].A.Exited && Runs[Node].A.ExitCode == 0) << Runs[Node].A.Errors;
    std::vector<std::string> Texts = TextsOfNode(Lines, Node);
    for (std::string& Text : Texts) Text = WithoutTiming(Text);
    std::string Size = std::to_string(Sizes[Node]);
    std::vector<std::string> Expected;
    if (Uploads(Node)) {
      Expected = {"start upload line fd:3 (COM1) 57600 bit/s",
                  "file received \"" + Board.Path("UP/FILE" + N + ".BIN") + "\" " + Size + " bytes complete",
                  "file received \"" + Board.Path("UP/HELD" + N + ".TXT") +
                      "\" 0 bytes skipped: already held",
                  "end upload 2 files: 1 complete, 1 skipped, 0 failed; peer CRC-32"};
    } else {
      Expected = {"start download line fd:3 (COM1) 57600 bit/s",
                  "file sent \"" + Board.Path("SRC/GONE" + N + ".TXT") + "\" 0 bytes failed: not found",
                  "file sent \"" + Board.Path("SRC/FILE" + N + ".BIN") + "\" " + Size + " bytes complete",
                  "end download 2 files: 1 complete, 0 skipped, 1 failed; peer CRC-32, full streaming"};
    }
    EXPECT_EQ(Texts, Expected);
  }
}

// The line drops part-way through the file: in both directions the file is
// logged as failed for a lost carrier, and the session still ends in the log.
TEST(OperatorLog, ADroppedLineIsLoggedAsALostCarrier) {
  struct DropCase {
    const char* Direction;
    bool FromDoor;  // the door sends, so the cut is on its way out
  };
  for (const DropCase& C : {DropCase{"D", true}, DropCase{"U", false}}) {
    SCOPED_TRACE(C.Direction);
    FaultBoard Board;
    const std::string Log = Board.Path("qvrz.log");
    LineBytes Bytes = RandomBytes(600000, 7);
    Board.Board.WriteFile("SRC/BIG.BIN", std::string(Bytes.begin(), Bytes.end()));
    LineProgram Door, Peer;
    if (C.FromDoor) {
      Door = DoorProgram(Board, 1, "D", WriteList(Board, "LIST.1", {Board.Path("SRC/BIG.BIN")}));
      Peer = PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN"));
    } else {
      Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
      Peer = PeerProgram({"sz", "-q", "BIG.BIN"}, Board.Path("SRC"));
    }
    Door.Env.push_back("QVRZ_LOG=" + Log);
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    (C.FromDoor ? Line.AtoB : Line.BtoA).CutAfter = 200000;
    RelayedRun Run = RunRelayedPair(Door, Peer, Line);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    std::vector<std::string> Texts = TextsOfNode(ReadOperatorLog(Log), 1);
    ASSERT_EQ(Texts.size(), 3u);
    EXPECT_TRUE(Texts[1].starts_with(std::string("file ") + (C.FromDoor ? "sent" : "received"))) << Texts[1];
    EXPECT_TRUE(Texts[1].ends_with(" cps failed: lost carrier")) << Texts[1];
    EXPECT_TRUE(Texts[2].starts_with(std::string("end ") + (C.FromDoor ? "download" : "upload") +
                                     " 1 files: 0 complete, 0 skipped, 1 failed;"))
        << Texts[2];
  }
}

// Unset, there is no log and nothing is said of one; a log that cannot be
// opened is named on standard error, and the file still arrives and is
// recorded as it would be without any log.
TEST(OperatorLog, UnsetWritesNothingAndAnUnopenableLogLetsTheTransferGoOn) {
  struct LogCase {
    const char* Name;
    std::string Log;  // empty: QVRZ_LOG unset
    std::string Said;
  };
  FaultBoard Board;
  const std::string Unopenable = Board.Path("no/such/dir/qvrz.log");
  const LogCase Cases[] = {
      {"unset", "", ""},
      {"unopenable", Unopenable,
       "qvrz: cannot open the operator log " + Unopenable + ": No such file or directory\n"},
  };
  Board.Board.WriteFile("SRC/DATA.BIN", std::string(50000, 'd'));
  for (const LogCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    if (!C.Log.empty()) Door.Env.push_back("QVRZ_LOG=" + C.Log);
    RelayedRun Run = RunRelayedPair(Door, PeerProgram({"sz", "-q", "DATA.BIN"}, Board.Path("SRC")), RelayOptions{});
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0);
    EXPECT_EQ(Run.A.Errors, C.Said);
    EXPECT_EQ(FileText(Board.Path("UP/DATA.BIN")), std::string(50000, 'd'));
    auto Records = Board.Log();
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Failed, 0);
    EXPECT_FALSE(FileIsThere(Board.Path("qvrz.log")));
  }
}

// Files past what ZModem's 32-bit positions reach (and past this door's 31-bit
// counts) are refused before anything of them is sent or written, each with
// its own reason in the operator log, a failed record in TRANSFER.1 and an
// error line in DSZLOG; the files around them go through. A download list
// names a sparse 5 GiB file; an upload offers 5368709120 bytes in its size
// field (the size is decimal text, so a sender can say so).
TEST(OperatorLog, FilesTooLargeAreRefusedWithTheirReasonAndTheBatchGoesOn) {
  struct SizeCase {
    const char* Direction;
    bool FromDoor;
  };
  for (const SizeCase& C : {SizeCase{"D", true}, SizeCase{"U", false}}) {
    SCOPED_TRACE(C.Direction);
    FaultBoard Board;
    const std::string Log = Board.Path("qvrz.log");
    Board.Board.WriteFile("SRC/FIRST.BIN", std::string(3000, 'f'));
    Board.Board.WriteFile("SRC/LAST.BIN", std::string(5000, 'l'));
    Board.Board.WriteFile("SRC/HUGE.BIN", "");
    Board.Board.WriteFile("SRC/BIG.BIN", "");
    LineProgram Door, Peer;
    if (C.FromDoor) {
      std::filesystem::resize_file(Board.Path("SRC/HUGE.BIN"), 5ull << 30);
      std::filesystem::resize_file(Board.Path("SRC/BIG.BIN"), 3ull << 30);
      std::vector<std::string> Paths;
      for (const char* Name : {"FIRST.BIN", "HUGE.BIN", "BIG.BIN", "LAST.BIN"})
        Paths.push_back(Board.Path(std::string("SRC/") + Name));
      Door = DoorProgram(Board, 1, "D", WriteList(Board, "LIST.1", Paths));
      Peer = PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN"));
    } else {
      Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
      Peer = PeerProgram({QVRZ_TOOLS_DIR "/scripted_upload", "FIRST.BIN", "FIRST.BIN", "--size",
                          "5368709120", "HUGE.BIN", "HUGE.BIN", "--size", "3221225472", "BIG.BIN",
                          "BIG.BIN", "LAST.BIN", "LAST.BIN"},
                         Board.Path("SRC"));
    }
    Door.Env.push_back("QVRZ_LOG=" + Log);
    Door.Env.push_back("DSZLOG=" + Board.Path("DSZ.LOG"));
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Door, Peer, Line);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_TRUE(Run.B.Exited && Run.B.ExitCode == 0) << Run.B.Errors;

    const std::string Arrived = C.FromDoor ? "DOWN/" : "UP/";
    auto Name = [&C](const char* Upper) {
      std::string Text = Upper;
      if (C.FromDoor)
        for (char& Ch : Text) Ch = char(tolower(Ch));
      return Text;
    };
    EXPECT_EQ(FileText(Board.Path(Arrived + Name("FIRST.BIN"))), std::string(3000, 'f'));
    EXPECT_EQ(FileText(Board.Path(Arrived + Name("LAST.BIN"))), std::string(5000, 'l'));
    EXPECT_FALSE(FileIsThere(Board.Path(Arrived + Name("HUGE.BIN")))) << "nothing of it is written";
    EXPECT_FALSE(FileIsThere(Board.Path(Arrived + Name("BIG.BIN"))));

    auto Records = Board.Log();
    ASSERT_EQ(Records.size(), 4u);
    const int Failed[] = {0, 1, 1, 0};
    for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Records[I].Failed, Failed[I]) << Records[I].FilePath;
    EXPECT_EQ(Records[1].ByteCount, 0);
    EXPECT_EQ(Records[2].ByteCount, 0);
    std::string Letters;
    for (const DszLine& Dsz : ParseDszLines(FileText(Board.Path("DSZ.LOG")))) {
      EXPECT_TRUE(Dsz.Matched) << Dsz.Text;
      Letters += Dsz.Letter;
    }
    EXPECT_EQ(Letters, C.FromDoor ? "zEEz" : "ZEEZ");

    std::vector<std::string> Texts = TextsOfNode(ReadOperatorLog(Log), 1);
    ASSERT_EQ(Texts.size(), 6u);
    EXPECT_TRUE(Texts[2].find("HUGE.BIN\" 0 bytes") != std::string::npos) << Texts[2];
    EXPECT_TRUE(Texts[2].ends_with(" cps failed: too large for ZModem")) << Texts[2];
    EXPECT_TRUE(Texts[3].find("BIG.BIN\" 0 bytes") != std::string::npos) << Texts[3];
    EXPECT_TRUE(Texts[3].ends_with(" cps failed: too large for this door")) << Texts[3];
    EXPECT_TRUE(Texts[5].find(" 4 files: 2 complete, 0 skipped, 2 failed;") != std::string::npos) << Texts[5];
  }
}

// What the end line says of the peer: when no receiver ever answered (every
// line of the list names a missing file) it names no streaming; when one did,
// what its ZRINIT asked for.
TEST(OperatorLog, TheEndLineNamesTheReceiversStreamingOnlyWhenOneAnswered) {
  struct EndCase {
    const char* Name;
    std::vector<std::string> Files;  // in SRC; GONE.BIN is missing
    std::string End;
  };
  const EndCase Cases[] = {
      {"no file found", {"GONE.BIN"}, "end download 1 files: 0 complete, 0 skipped, 1 failed; peer sent no file data"},
      {"a file sent", {"DATA.BIN"}, "end download 1 files: 1 complete, 0 skipped, 0 failed; peer CRC-32, full streaming"},
  };
  FaultBoard Board;
  Board.Board.WriteFile("SRC/DATA.BIN", std::string(30000, 'e'));
  for (const EndCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Log = Board.Path(std::string("end-") + C.Files[0] + ".log");
    std::vector<std::string> Paths;
    for (const std::string& File : C.Files) Paths.push_back(Board.Path("SRC/" + File));
    LineProgram Door = DoorProgram(Board, 1, "D", WriteList(Board, "LIST.1", Paths));
    Door.Env.push_back("QVRZ_LOG=" + Log);
    Door.Env.push_back("QVRZ_FAST=1");
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Door, PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN")), Line);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    std::vector<std::string> Texts = TextsOfNode(ReadOperatorLog(Log), 1);
    ASSERT_FALSE(Texts.empty());
    EXPECT_EQ(Texts.back(), C.End);
  }
}
