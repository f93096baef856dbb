// The exit code a board can credit by (QVRZ_EXIT_STATUS=1), from the built
// door on a relayed line with lrzsz as the caller: 0 only when every file of
// the list or batch completed or was skipped on purpose, 1 when a file failed,
// 2 when the line went away first, 3 when no transfer ran. A file that failed
// for the door's own reason stays 1 when the caller's program then closes the
// line. QVRZ_EXIT_STATUS=downloads tells the same for downloads and ends every
// upload that ran with 0. Unset, the door ends with 0 after every one of these
// runs, as it always has.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"

namespace {

constexpr size_t BigSize = 600000;

// What one run did: the door's outcome and whether what had to arrive arrived.
struct Ran {
  ProgramOutcome Door;
  bool Arrived = true;
};

RelayOptions PlainLine() {
  RelayOptions Line;
  Line.TimeLimitSeconds = 60;
  return Line;
}

// Paced at 2 Mbit/s, so BIG.BIN takes about three seconds, and cut after
// CutAfter bytes from the door (a download) or from the caller (an upload).
RelayOptions CutLine(bool FromDoor, int64_t CutAfter) {
  RelayOptions Line = PlainLine();
  Line.AtoB.RateBitsPerSecond = Line.BtoA.RateBitsPerSecond = 2'000'000;
  (FromDoor ? Line.AtoB : Line.BtoA).CutAfter = CutAfter;
  return Line;
}

class ExitStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Name : {"A.BIN", "B.BIN"}) Put("SRC/" + std::string(Name), 30000 + Name[0]);
    Put("SRC/BIG.BIN", BigSize);
    Board.Board.WriteFile("SRC/HELD.TXT", "the board has this one");
    Board.Board.WriteFile("SRC/WHAT?.TXT", "a name the door refuses");
  }

  void Put(const std::string& Name, size_t Size) {
    LineBytes Bytes = RandomBytes(Size, Size);
    Board.Board.WriteFile(Name, std::string(Bytes.begin(), Bytes.end()));
  }

  // Empty UP and DOWN, but for the copy of HELD.TXT the board holds.
  void FreshDirectories() {
    for (const char* Directory : {"UP", "DOWN"}) {
      std::filesystem::remove_all(Board.Path(Directory));
      std::filesystem::create_directories(Board.Path(Directory));
    }
    Board.Board.WriteFile("UP/HELD.TXT", FileText(Board.Path("SRC/HELD.TXT")));
    std::filesystem::last_write_time(Board.Path("UP/HELD.TXT"),
                                     std::filesystem::last_write_time(Board.Path("SRC/HELD.TXT")));
  }

  bool Same(const std::string& Sent, const std::string& Arrived) {
    return FileText(Board.Path(Sent)) == FileText(Board.Path(Arrived));
  }

  // The door sends the list whose text is List to rz.
  Ran Download(const std::string& List, const std::vector<std::string>& Env, const RelayOptions& Line) {
    Board.Board.WriteFile("LIST.TXT", List);
    LineProgram Door = DoorProgram(Board, 1, "D", Board.Path("LIST.TXT"));
    Door.Env.insert(Door.Env.end(), Env.begin(), Env.end());
    return {RunRelayedPair(Door, PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN")), Line).A};
  }

  // The door, started through Wrapper when there is one, receives from the
  // caller's program Peer.
  Ran Receive(const std::vector<std::string>& Peer, const std::vector<std::string>& Env,
              const RelayOptions& Line, const std::vector<std::string>& Wrapper = {}) {
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    Door.Argv.insert(Door.Argv.begin(), Wrapper.begin(), Wrapper.end());
    Door.Env.insert(Door.Env.end(), Env.begin(), Env.end());
    return {RunRelayedPair(Door, PeerProgram(Peer, Board.Path("SRC")), Line).A};
  }

  // The door receives what sz sends with the arguments Sz.
  Ran Upload(std::vector<std::string> Sz, const std::vector<std::string>& Env, const RelayOptions& Line) {
    Sz.insert(Sz.begin(), {"sz", "-q"});
    return Receive(Sz, Env, Line);
  }

 public:
  using Env = std::vector<std::string>;
  // The list forms the boards write: full paths with CR LF line ends
  // (Synchronet's BATCHDN.LST), and LF between paths with no final line end.
  Ran CleanListCrLf(const Env& E) {
    Ran R = Download(Board.Path("SRC/A.BIN") + "\r\n" + Board.Path("SRC/B.BIN") + "\r\n", E, PlainLine());
    R.Arrived = Same("SRC/A.BIN", "DOWN/a.bin") && Same("SRC/B.BIN", "DOWN/b.bin");
    return R;
  }
  Ran CleanListNoFinalLineEnd(const Env& E) {
    Ran R = Download(Board.Path("SRC/A.BIN") + "\n" + Board.Path("SRC/B.BIN"), E, PlainLine());
    R.Arrived = Same("SRC/A.BIN", "DOWN/a.bin") && Same("SRC/B.BIN", "DOWN/b.bin");
    return R;
  }
  Ran ListWithAMissingFile(const Env& E) {
    Ran R = Download(Board.Path("SRC/GONE.BIN") + "\r\n" + Board.Path("SRC/A.BIN") + "\r\n", E, PlainLine());
    R.Arrived = Same("SRC/A.BIN", "DOWN/a.bin");
    return R;
  }
  Ran CutDownload(const Env& E) {
    return Download(Board.Path("SRC/BIG.BIN") + "\r\n", E, CutLine(true, 250000));
  }
  // A new file and one the board holds, which the caller's recovery skips.
  Ran CleanUploadWithASkip(const Env& E) {
    Ran R = Upload({"-r", "A.BIN", "HELD.TXT"}, E, PlainLine());
    R.Arrived = Same("SRC/A.BIN", "UP/A.BIN");
    return R;
  }
  Ran CutUpload(const Env& E) { return Upload({"BIG.BIN"}, E, CutLine(false, 250000)); }
  // A name the door refuses, then a file whose line is cut: the refusal came first.
  Ran RefusedNameThenCut(const Env& E) { return Upload({"WHAT?.TXT", "BIG.BIN"}, E, CutLine(false, 250000)); }
  // The caller's program hangs up before it offers anything.
  Ran UploadHungUpAtOnce(const Env& E) { return Receive({"true"}, E, PlainLine()); }
  // The door may write no file past 20000 bytes: the 30 KB of A.BIN all
  // arrive, and writing them out at the file's end fails, a write error of the
  // door's own. It cancels, and sz, which waits for the next ZRINIT, closes
  // the line at once.
  Ran UploadIntoAFullDisk(const Env& E) {
    return Receive({"sz", "-q", "A.BIN"}, E, PlainLine(), {QVRZ_TOOLS_DIR "/file_limit", "20000"});
  }

  FaultBoard Board;
};

struct ExitCase {
  const char* What;
  Ran (ExitStatusTest::*Run)(const ExitStatusTest::Env&);
  bool Upload;
  int Told;  // the exit code with QVRZ_EXIT_STATUS=1
};
const ExitCase Cases[] = {
    {"a clean batch from a CR LF list", &ExitStatusTest::CleanListCrLf, false, 0},
    {"a clean batch from a list without a final line end", &ExitStatusTest::CleanListNoFinalLineEnd, false, 0},
    {"a clean upload with a file skipped on purpose", &ExitStatusTest::CleanUploadWithASkip, true, 0},
    {"a list naming a missing file", &ExitStatusTest::ListWithAMissingFile, false, 1},
    {"a download whose line is cut", &ExitStatusTest::CutDownload, false, 2},
    {"an upload whose line is cut", &ExitStatusTest::CutUpload, true, 2},
    {"an upload with a refused name, then the line cut", &ExitStatusTest::RefusedNameThenCut, true, 1},
    {"an upload whose caller hangs up before any file", &ExitStatusTest::UploadHungUpAtOnce, true, 2},
    {"an upload into a full disk, the line closed after the cancel", &ExitStatusTest::UploadIntoAFullDisk, true, 1},
};

struct Setting {
  const char* Variable;  // empty: unset
  int (*Expected)(const ExitCase&);
};
const Setting Settings[] = {
    {"", [](const ExitCase&) { return 0; }},
    {"QVRZ_EXIT_STATUS=1", [](const ExitCase& C) { return C.Told; }},
    {"QVRZ_EXIT_STATUS=downloads", [](const ExitCase& C) { return C.Upload ? 0 : C.Told; }},
};

TEST_F(ExitStatusTest, TellsHowTheTransferWentOnlyWhenAsked) {
  for (const ExitCase& C : Cases) {
    for (const Setting& S : Settings) {
      SCOPED_TRACE(std::string(C.What) + ", " + (*S.Variable ? S.Variable : "unset"));
      FreshDirectories();
      Env E;
      if (*S.Variable) E.push_back(S.Variable);
      Ran R = (this->*C.Run)(E);
      EXPECT_TRUE(R.Door.Exited && !R.Door.Killed) << R.Door.Errors;
      EXPECT_EQ(R.Door.ExitCode, S.Expected(C)) << R.Door.Errors;
      EXPECT_TRUE(R.Arrived) << "the files that could move arrived byte for byte";
    }
  }
}

// A door that ends before any transfer (no board record, no direction, no
// such port) never says 0 when asked, so a board that credits by the exit
// code credits nothing; unset, these end with 0 as they always have.
TEST_F(ExitStatusTest, ADoorThatRanNoTransferSaysSoWhenAsked) {
  struct StartCase {
    const char* What;
    std::vector<std::string> Arguments;
  };
  const StartCase Starts[] = {
      {"no configuration record", {"7", "1", "57600", "D", "x"}},
      {"no direction", {"1", "1", "57600"}},
      {"no such port", {"1", "9", "57600", "U", "x"}},
  };
  for (const StartCase& C : Starts) {
    for (const char* Setting : {"", "QVRZ_EXIT_STATUS=1", "QVRZ_EXIT_STATUS=downloads"}) {
      SCOPED_TRACE(std::string(C.What) + ", " + (*Setting ? Setting : "unset"));
      ProcessOptions Options;
      Options.Environment = {"QVRZ_CONSOLE=none", "QUIVER=" + Board.Board.Directory()};
      if (*Setting) Options.Environment.push_back(Setting);
      ProcessResult Door = RunProcess(QVRZ_BINARY, C.Arguments, Options);
      EXPECT_TRUE(Door.Exited) << Door.Stderr;
      EXPECT_EQ(Door.ExitCode, *Setting ? 3 : 0) << Door.Stdout << Door.Stderr;
    }
  }
}

}  // namespace
