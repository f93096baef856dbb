// Lines that go away in the middle of a file: the relay cuts them after so many
// bytes, the door is sent SIGTERM or SIGHUP, or the caller's pty is closed. An
// upload cut short stays on disk as a correct, dated beginning logged as failed
// and is resumed byte-exact by `sz -r`; a download cut short has one failed
// record with the bytes sent and is resumed byte-exact by `rz -r`. Where the
// board asks for it, a cut new upload leaves no partial file at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <thread>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

const time_t SourceTime = 1623764730;  // 2021-06-15 13:45:30 UTC, an even second
constexpr size_t FileSize = 600000;

time_t ModifiedTime(const std::string& Path) {
  struct stat Info {};
  return stat(Path.c_str(), &Info) == 0 ? Info.st_mtime : 0;
}

class CutLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LineBytes Bytes = RandomBytes(FileSize, 42);
    Data.assign(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/CUT.BIN", Data);
    timeval Times[2] = {{SourceTime, 0}, {SourceTime, 0}};
    utimes(Board.Path("SRC/CUT.BIN").c_str(), Times);
  }

  RelayedRun Upload(std::vector<std::string> SzArgv, const RelayOptions& Line,
                    const std::vector<std::string>& DoorEnv = {}) {
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    Door.Env.insert(Door.Env.end(), DoorEnv.begin(), DoorEnv.end());
    return RunRelayedPair(Door, PeerProgram(std::move(SzArgv), Board.Path("SRC")), Line);
  }
  // An upload whose line is cut after CutAfter bytes from the caller.
  RelayedRun CutUpload(std::vector<std::string> SzArgv, int64_t CutAfter,
                       const std::vector<std::string>& DoorEnv = {}) {
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    Line.BtoA.CutAfter = CutAfter;
    return Upload(std::move(SzArgv), Line, DoorEnv);
  }
  RelayedRun Download(std::vector<std::string> RzArgv, const RelayOptions& Line) {
    std::string List = WriteList(Board, "LIST.TXT", {Board.Path("SRC/CUT.BIN")});
    return RunRelayedPair(DoorProgram(Board, 1, "D", List),
                          PeerProgram(std::move(RzArgv), Board.Path("DOWN")), Line);
  }

  // After a run that was cut: a dated, correct beginning, logged as failed.
  void ExpectPartialUpload(const RelayedRun& Run) {
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_FALSE(Run.A.Killed) << "the door did not end by itself";
    std::string Partial = FileText(Board.Path("UP/CUT.BIN"));
    ASSERT_LT(Partial.size(), Data.size());
    EXPECT_TRUE(Partial == Data.substr(0, Partial.size())) << Partial.size() << " bytes";
    EXPECT_EQ(ModifiedTime(Board.Path("UP/CUT.BIN")), SourceTime);
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
  }

  // A second upload asking for recovery completes the file.
  void ExpectResumedUpload() {
    size_t Held = FileText(Board.Path("UP/CUT.BIN")).size();
    RelayedRun Second = Upload({"sz", "-q", "-r", "CUT.BIN"}, RelayOptions{});
    EXPECT_EQ(Second.B.ExitCode, 0) << Second.B.Errors;
    EXPECT_TRUE(FileText(Board.Path("UP/CUT.BIN")) == Data);
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 0);
    EXPECT_EQ(Log[0].ByteCount, int32_t(Data.size() - Held));
  }

  FaultBoard Board;
  std::string Data;
};

// The line runs at 2 Mbit/s, so the 600 KB file takes about three seconds.
RelayOptions PacedLine() {
  RelayOptions Line;
  Line.AtoB.RateBitsPerSecond = Line.BtoA.RateBitsPerSecond = 2'000'000;
  Line.TimeLimitSeconds = 60;
  return Line;
}

struct CutCase {
  const char* Name;
  int64_t CutAfter;  // bytes from the sender
};
const CutCase UploadCuts[] = {
    {"inside the first subpacket", 700},
    {"just past the first write-out", 32768 + 1500},
    {"late in the file", 500000},
};

TEST_F(CutLineTest, ACutUploadIsKeptDatedLoggedFailedAndResumedByteExact) {
  for (const CutCase& C : UploadCuts) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Board.Path("UP/CUT.BIN"));
    RelayedRun First = CutUpload({"sz", "-q", "CUT.BIN"}, C.CutAfter);
    EXPECT_TRUE(First.Stats.Cut);
    ExpectPartialUpload(First);
    ExpectResumedUpload();
  }
}

// Boards that take every file left in their upload directory ask for a cut
// upload's partial file to be removed (QVRZ_PARTIAL=remove): nothing of a new
// file stays, and its record still says failed with the bytes that arrived.
// A file that was being resumed is the board's own older partial: it stays,
// grown by what arrived, for the next resume.
TEST_F(CutLineTest, WithPartialsRemovedACutNewUploadLeavesNothingAndACutResumeKeepsItsFile) {
  const std::vector<std::string> Remove = {"QVRZ_PARTIAL=remove"};
  for (const CutCase& C : UploadCuts) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Board.Path("UP/CUT.BIN"));
    RelayedRun Run = CutUpload({"sz", "-q", "CUT.BIN"}, C.CutAfter, Remove);
    EXPECT_TRUE(Run.Stats.Cut);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_FALSE(FileIsThere(Board.Path("UP/CUT.BIN")))
        << FileText(Board.Path("UP/CUT.BIN")).size() << " bytes left";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_LT(Log[0].ByteCount, int32_t(FileSize));
    if (C.CutAfter > 32768) {
      EXPECT_GT(Log[0].ByteCount, 0) << "the bytes that arrived are counted";
    }
  }

  CutUpload({"sz", "-q", "CUT.BIN"}, 200000);  // partials kept: the board's older partial
  size_t Held = FileText(Board.Path("UP/CUT.BIN")).size();
  ASSERT_GT(Held, 0u);
  RelayedRun Resumed = CutUpload({"sz", "-q", "-r", "CUT.BIN"}, 200000, Remove);
  EXPECT_TRUE(Resumed.Stats.Cut);
  std::string Partial = FileText(Board.Path("UP/CUT.BIN"));
  EXPECT_GT(Partial.size(), Held) << "the resumed file stays, with what arrived";
  EXPECT_TRUE(Partial == Data.substr(0, Partial.size())) << Partial.size() << " bytes";
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
}

TEST_F(CutLineTest, ACutDownloadIsLoggedFailedWithTheBytesSentAndResumesByteExact) {
  // Paced, so the door cannot have written the whole file into the line's
  // buffers before the cut reaches it: the bytes sent stay short of the file.
  RelayOptions Line = PacedLine();
  Line.AtoB.CutAfter = 250000;
  RelayedRun First = Download({"rz", "-q", "-y"}, Line);
  EXPECT_TRUE(First.Stats.Cut);
  EXPECT_TRUE(First.A.Exited && First.A.ExitCode == 0) << First.A.Errors;
  EXPECT_FALSE(First.A.Killed);
  std::string Partial = FileText(Board.Path("DOWN/cut.bin"));
  EXPECT_LT(Partial.size(), Data.size());
  EXPECT_TRUE(Partial == Data.substr(0, Partial.size())) << Partial.size() << " bytes";
  auto Cut = Board.Log();
  ASSERT_EQ(Cut.size(), 1u);
  EXPECT_EQ(Cut[0].Failed, 1);
  EXPECT_EQ(Cut[0].FilePath, "\\CUT.BIN");
  EXPECT_GE(Cut[0].ByteCount, int32_t(Partial.size())) << "the bytes sent, at least what arrived";
  EXPECT_LT(Cut[0].ByteCount, int32_t(Data.size()));

  RelayedRun Second = Download({"rz", "-q", "-r"}, RelayOptions{});
  EXPECT_EQ(Second.B.ExitCode, 0) << Second.B.Errors;
  EXPECT_TRUE(FileText(Board.Path("DOWN/cut.bin")) == Data);
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 0);
}

// The door's process id, written by the shell that then becomes the door.
LineProgram DoorWritingItsPid(LineProgram Door, const std::string& PidFile) {
  std::string Command = "echo $$ > " + PidFile + "; exec";
  for (const std::string& Word : Door.Argv) Command += " '" + Word + "'";
  Door.Argv = {"/bin/sh", "-c", Command};
  return Door;
}

// Sends Signal to the door once it has run for a while mid-file.
std::thread SignalLater(const std::string& PidFile, int Signal) {
  return std::thread([PidFile, Signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pid_t Door = pid_t(atoi(FileText(PidFile).c_str()));
    if (Door > 1) kill(Door, Signal);
  });
}

TEST_F(CutLineTest, SigtermOrSighupMidUploadEndsItAsAHangUpDoes) {
  for (int Signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(Signal));
    std::filesystem::remove(Board.Path("UP/CUT.BIN"));
    std::string PidFile = Board.Path("door.pid");
    std::thread Signaller = SignalLater(PidFile, Signal);
    RelayedRun Run = RunRelayedPair(
        DoorWritingItsPid(DoorProgram(Board, 1, "U", Board.Path("UP")), PidFile),
        PeerProgram({"sz", "-q", "CUT.BIN"}, Board.Path("SRC")), PacedLine());
    Signaller.join();
    EXPECT_LT(Run.Stats.ElapsedSeconds, 10);
    ExpectPartialUpload(Run);
    ExpectResumedUpload();
  }
}

TEST_F(CutLineTest, SigtermMidDownloadEndsTheDoorInOrder) {
  std::string PidFile = Board.Path("door.pid");
  std::string List = WriteList(Board, "LIST.TXT", {Board.Path("SRC/CUT.BIN")});
  std::thread Signaller = SignalLater(PidFile, SIGTERM);
  RelayedRun Run = RunRelayedPair(DoorWritingItsPid(DoorProgram(Board, 1, "D", List), PidFile),
                                  PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN")), PacedLine());
  Signaller.join();
  EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
  EXPECT_FALSE(Run.A.Killed);
  EXPECT_LT(Run.Stats.ElapsedSeconds, 10);
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
}

// A caller whose attention string is 1024 pauses keeps the door sending it
// after every error; a hang-up signal ends it at once, not after the string.
TEST_F(CutLineTest, SigtermDuringALongAttentionStringEndsTheDoorAtOnce) {
  std::string PidFile = Board.Path("door.pid");
  std::thread Signaller = SignalLater(PidFile, SIGTERM);
  RelayOptions Line;
  Line.TimeLimitSeconds = 60;
  RelayedRun Run = RunRelayedPair(
      DoorWritingItsPid(DoorProgram(Board, 1, "U", Board.Path("UP")), PidFile),
      PeerProgram({QVRZ_TOOLS_DIR "/hostile_peer", "pauses"}, ""), Line);
  Signaller.join();
  EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
  EXPECT_FALSE(Run.A.Killed);
  EXPECT_LT(Run.Stats.ElapsedSeconds, 10) << "the signal came 1.5 s in; the string alone takes 10 s";
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[0].ByteCount, 0);
}

}  // namespace

// The same caller hangs up instead, early (while the door pauses in the first
// attention string) or late (while it skips the frames that came meanwhile as
// stale): its repeated frames wait unread behind the hang-up, and the door
// still ends by itself soon after, with the file's failed record.
TEST_F(CutLineTest, AHangUpDuringALongAttentionStringEndsTheDoorByItself) {
  for (int64_t CutAfter : {2000, 400000}) {
    SCOPED_TRACE("cut after " + std::to_string(CutAfter) + " bytes");
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    Line.BtoA.CutAfter = CutAfter;
    RelayedRun Run = RunRelayedPair(DoorProgram(Board, 1, "U", Board.Path("UP")),
                                    PeerProgram({QVRZ_TOOLS_DIR "/hostile_peer", "pauses"}, ""), Line,
                                    /*GraceSeconds=*/5);
    EXPECT_TRUE(Run.Stats.Cut);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_FALSE(Run.A.Killed) << "the door did not end by itself after the hang-up";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_EQ(Log[0].ByteCount, 0);
  }
}
