// Uploads as a hostile caller makes them, over a relayed line to the built
// door: names chosen to reach out of the upload directory, to splice one file
// onto another, to forge log lines or to go round for ever, and transfers that
// break while an old copy is being replaced. What counts is on disk, inside
// the upload directory and beside it, in the transfer log and DSZLOG, and that
// the door ends by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/dsz_lines.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

const time_t OfferedTime = 1623764730;  // 2021-06-15 13:45:30 UTC
const time_t OldTime = 1546398246;      // 2019-01-02 03:04:06 UTC
constexpr double LineTimeLimit = 90;    // the relay cuts the line then: the door has hung

struct Stamp {
  time_t Time = 0;
  nlink_t Links = 0;
  bool SymbolicLink = false;
};

Stamp StampOf(const std::string& Path) {
  struct stat Info {};
  Stamp S;
  if (lstat(Path.c_str(), &Info) != 0) return S;
  S.Time = Info.st_mtime;
  S.Links = Info.st_nlink;
  S.SymbolicLink = S_ISLNK(Info.st_mode);
  return S;
}

void SetTime(const std::string& Path, time_t Time) {
  timeval Times[2] = {{Time, 0}, {Time, 0}};
  utimes(Path.c_str(), Times);
}

std::vector<std::string> EntriesOf(const std::string& Directory) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

class HostileUploadTest : public ::testing::Test {
 protected:
  // A file in SRC with Data, dated Time.
  std::string Source(const std::string& Name, const std::string& Data, time_t Time = OfferedTime) {
    std::filesystem::create_directories(std::filesystem::path(Board().Path("SRC/" + Name)).parent_path());
    Board().Board.WriteFile("SRC/" + Name, Data);
    SetTime(Board().Path("SRC/" + Name), Time);
    return Board().Path("SRC/" + Name);
  }

  RelayedRun Upload(LineProgram Peer, RelayOptions Line = {}) {
    LineProgram Door = DoorProgram(Board(), 1, "U", Board().Path("UP"));
    Door.Env.push_back("DSZLOG=" + Board().Path("DSZ.LOG"));
    Line.TimeLimitSeconds = LineTimeLimit;
    RelayedRun Run = RunRelayedPair(Door, Peer, Line);
    std::printf("[ hostile ] the door ended after %.1f s\n", Run.Stats.ElapsedSeconds);
    return Run;
  }
  RelayedRun Sz(std::vector<std::string> Names, RelayOptions Line = {}) {
    std::vector<std::string> Argv = {"sz", "-q"};
    Argv.insert(Argv.end(), Names.begin(), Names.end());
    return Upload(PeerProgram(Argv, Board().Path("SRC")), Line);
  }
  // scripted_upload offering each (name, file) pair, names byte for byte.
  RelayedRun Scripted(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), QVRZ_TOOLS_DIR "/scripted_upload");
    return Upload(PeerProgram(Arguments, Board().Path("SRC")));
  }

  void ExpectEndedByItself(const RelayedRun& Run) {
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_FALSE(Run.A.Killed) << "the door did not end by itself";
    EXPECT_FALSE(Run.Stats.TimedOut) << "the door was still on the line after " << LineTimeLimit << " s";
  }

  // The records as (letter of the outcome, name) pairs, and DSZLOG's letters,
  // which must agree one to one.
  std::string Outcomes() const {
    std::string Letters;
    for (const LogRecord& R : Board().Log()) Letters += R.Failed ? 'E' : R.Skipped ? 's' : 'Z';
    std::string Dsz;
    bool EndsWithLf = false;
    for (const DszLine& Line : ParseDszLines(FileText(Board().Path("DSZ.LOG")), &EndsWithLf)) {
      EXPECT_TRUE(Line.Matched) << Line.Text;
      Dsz += Line.Letter;
    }
    EXPECT_EQ(Dsz, Letters) << "DSZLOG has one line per record, with the same outcome";
    return Letters;
  }
  std::string LoggedName(size_t Index) const {
    auto Log = Board().Log();
    if (Index >= Log.size()) return "";
    return Log[Index].FilePath.substr(Log[Index].FilePath.rfind('\\') + 1);
  }

  FaultBoard& Board() const { return *Fresh; }
  std::unique_ptr<FaultBoard> Fresh = std::make_unique<FaultBoard>();
};

// What the upload directory holds under the name the caller sends, and what
// that entry reaches beside the upload directory.
struct LinkCase {
  const char* What;
  void (*Make)(const FaultBoard& Board);
};

const LinkCase LinkCases[] = {
    {"a symbolic link to a file beside the upload directory", [](const FaultBoard& Board) {
       std::filesystem::create_symlink(Board.Path("OUTSIDE.TXT"), Board.Path("UP/LINKED.TXT"));
     }},
    {"a dangling symbolic link", [](const FaultBoard& Board) {
       std::filesystem::create_symlink(Board.Path("CREATED.TXT"), Board.Path("UP/LINKED.TXT"));
     }},
    {"a hard link to a file beside the upload directory", [](const FaultBoard& Board) {
       std::filesystem::create_hard_link(Board.Path("OUTSIDE.TXT"), Board.Path("UP/LINKED.TXT"));
     }},
};

// Each entry meets an offer dated as the file it reaches (which the door would
// resume onto) and one of another date (which it would replace).
TEST_F(HostileUploadTest, NothingIsWrittenThroughALinkInTheUploadDirectory) {
  for (const LinkCase& C : LinkCases) {
    for (time_t OutsideTime : {OfferedTime, OldTime}) {
      SCOPED_TRACE(std::string(C.What) + (OutsideTime == OfferedTime ? ", same date" : ", other date"));
      Fresh = std::make_unique<FaultBoard>();
      Board().Board.WriteFile("OUTSIDE.TXT", "the sysop's own file");
      SetTime(Board().Path("OUTSIDE.TXT"), OutsideTime);
      C.Make(Board());
      Stamp LinkBefore = StampOf(Board().Path("UP/LINKED.TXT"));
      Source("LINKED.TXT", std::string(50000, 'h'));
      std::string Good = std::string(30000, 'g');
      Source("GOOD.TXT", Good);

      RelayedRun Run = Sz({"LINKED.TXT", "GOOD.TXT"});

      ExpectEndedByItself(Run);
      EXPECT_EQ(FileText(Board().Path("OUTSIDE.TXT")), "the sysop's own file");
      EXPECT_EQ(StampOf(Board().Path("OUTSIDE.TXT")).Time, OutsideTime);
      EXPECT_FALSE(FileIsThere(Board().Path("CREATED.TXT")));
      Stamp LinkAfter = StampOf(Board().Path("UP/LINKED.TXT"));
      EXPECT_EQ(LinkAfter.SymbolicLink, LinkBefore.SymbolicLink);
      EXPECT_EQ(LinkAfter.Links, LinkBefore.Links);
      EXPECT_EQ(FileText(Board().Path("UP/GOOD.TXT")), Good) << "the batch goes on after the refusal";
      EXPECT_EQ(EntriesOf(Board().Path("UP")), (std::vector<std::string>{"GOOD.TXT", "LINKED.TXT"}));
      EXPECT_EQ(Outcomes(), "EZ");
      EXPECT_EQ(LoggedName(0), "LINKED.TXT");
    }
  }
}

// The old copy of a replaced file stays whole until the new one is complete.
TEST_F(HostileUploadTest, AReplacedFileKeepsItsOldCopyUntilTheNewOneIsComplete) {
  LineBytes Bytes = RandomBytes(600000, 7);
  std::string Data(Bytes.begin(), Bytes.end());
  for (bool Cut : {true, false}) {
    SCOPED_TRACE(Cut ? "line cut" : "whole");
    Fresh = std::make_unique<FaultBoard>();
    std::string Old(300000, 'o');
    Board().Board.WriteFile("UP/OLD.BIN", Old);
    SetTime(Board().Path("UP/OLD.BIN"), OldTime);
    Source("OLD.BIN", Data);
    RelayOptions Line;
    if (Cut) Line.BtoA.CutAfter = 250000;

    RelayedRun Run = Sz({"OLD.BIN"}, Line);

    ExpectEndedByItself(Run);
    EXPECT_TRUE(FileText(Board().Path("UP/OLD.BIN")) == (Cut ? Old : Data));
    EXPECT_EQ(StampOf(Board().Path("UP/OLD.BIN")).Time, Cut ? OldTime : OfferedTime);
    EXPECT_EQ(EntriesOf(Board().Path("UP")), std::vector<std::string>{"OLD.BIN"}) << "no temporary left";
    EXPECT_EQ(Outcomes(), Cut ? "E" : "Z");
  }
}

// A full disk while replacing: the old copy stays, the record counts what reached the disk.
TEST_F(HostileUploadTest, AReplaceThatFillsTheDiskKeepsTheOldCopy) {
  constexpr size_t Limit = 100000;
  LineBytes Bytes = RandomBytes(300000, 8);
  Source("BIG.BIN", std::string(Bytes.begin(), Bytes.end()));
  Board().Board.WriteFile("UP/BIG.BIN", "old");
  SetTime(Board().Path("UP/BIG.BIN"), OldTime);
  LineProgram Door = DoorProgram(Board(), 1, "U", Board().Path("UP"));
  Door.Argv.insert(Door.Argv.begin(), {QVRZ_TOOLS_DIR "/file_limit", std::to_string(Limit)});
  RelayOptions Line;
  Line.TimeLimitSeconds = LineTimeLimit;
  RelayedRun Run = RunRelayedPair(Door, PeerProgram({"sz", "-q", "BIG.BIN"}, Board().Path("SRC")), Line);
  ExpectEndedByItself(Run);
  EXPECT_EQ(FileText(Board().Path("UP/BIG.BIN")), "old");
  EXPECT_EQ(StampOf(Board().Path("UP/BIG.BIN")).Time, OldTime);
  EXPECT_EQ(EntriesOf(Board().Path("UP")), std::vector<std::string>{"BIG.BIN"});
  auto Log = Board().Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[0].ByteCount, int32_t(Limit)) << "the bytes that reached the disk";
}

// Two files whose names differ only in case, same date, the second larger: it
// would be resumed onto the first.
TEST_F(HostileUploadTest, ASecondNameOfTheBatchInAnotherCaseIsSkipped) {
  std::string First(20000, '1'), Second(50000, '2');
  Source("one/a.txt", First);
  Source("two/A.TXT", Second);
  RelayedRun Run = Sz({"one/a.txt", "two/A.TXT"});
  ExpectEndedByItself(Run);
  EXPECT_EQ(EntriesOf(Board().Path("UP")), std::vector<std::string>{"A.TXT"});
  EXPECT_TRUE(FileText(Board().Path("UP/A.TXT")) == First);
  EXPECT_EQ(Outcomes(), "Zs");
}

TEST_F(HostileUploadTest, TheSameNameOfferedAgainAndAgainEndsTheSession) {
  std::string Data(10000, 'a');
  std::string File = Source("AGAIN.TXT", Data);
  RelayedRun Run = Scripted({"--again", "again.txt", File});
  ExpectEndedByItself(Run);
  EXPECT_TRUE(FileText(Board().Path("UP/AGAIN.TXT")) == Data);
  EXPECT_EQ(EntriesOf(Board().Path("UP")), std::vector<std::string>{"AGAIN.TXT"});
  EXPECT_EQ(Outcomes(), "ZssE") << "received, skipped twice, then the session ends";
}

// Names no file may have, each refused with the batch going on, and logged
// with their control characters as '?': a line break can forge no DSZLOG line.
TEST_F(HostileUploadTest, NamesWithControlCharactersBlankOrTooLongAreRefused) {
  struct NameCase {
    std::string Offered, Logged;
  };
  const NameCase Names[] = {
      {"forged\nZ 999999 57600 bps 9999 cps   0 errors     0 1024 FREE.ZIP -1",
       "FORGED?Z 999999 57600 BPS 9999 CPS   0 ERRORS     0 1024 FREE.ZIP -1"},
      {"cr\rreturn.txt", "CR?RETURN.TXT"},
      {"esc\x1b[2J.txt", "ESC?[2J.TXT"},
      {"bell\a.txt", "BELL?.TXT"},
      {"tab\t.txt", "TAB?.TXT"},
      {"   ", "   "},
      {std::string(300, 'l'), std::string(255, 'L')},
  };
  std::string File = Source("DATA.BIN", std::string(5000, 'd'));
  std::string Good = Source("GOOD.TXT", std::string(7000, 'g'));
  std::vector<std::string> Arguments;
  for (const NameCase& N : Names) Arguments.insert(Arguments.end(), {N.Offered, File});
  Arguments.insert(Arguments.end(), {"good.txt", Good});

  RelayedRun Run = Scripted(Arguments);

  ExpectEndedByItself(Run);
  EXPECT_EQ(EntriesOf(Board().Path("UP")), std::vector<std::string>{"GOOD.TXT"});
  EXPECT_EQ(StampOf(Board().Path("UP/GOOD.TXT")).Time, OfferedTime);
  EXPECT_EQ(Outcomes(), std::string(std::size(Names), 'E') + "Z");
  auto Log = Board().Log();
  ASSERT_EQ(Log.size(), std::size(Names) + 1);
  for (size_t I = 0; I < std::size(Names); ++I)
    EXPECT_EQ(Log[I].FilePath, (Board().Path("UP") + "\\" + Names[I].Logged).substr(0, 80));
  std::string Dsz = FileText(Board().Path("DSZ.LOG"));
  EXPECT_EQ(std::count(Dsz.begin(), Dsz.end(), '\n'), std::ptrdiff_t(std::size(Names) + 1)) << Dsz;
}

}  // namespace
