// A disk that fills up in the middle of an upload, made by a limit on the size
// of the files the door may write, or by a small file system: the door says
// "Disk write error", logs the file as failed, and what it wrote is a correct
// beginning of the file sent; a file that was to replace an older copy leaves
// that copy as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

TEST(DiskFull, AFullDiskEndsTheUploadWithACorrectBeginningLoggedAsFailed) {
  for (size_t Limit : {size_t(40000), size_t(100000), size_t(300000)}) {
    SCOPED_TRACE("limit " + std::to_string(Limit));
    FaultBoard Board;
    LineBytes Bytes = RandomBytes(500000, Limit);
    std::string Data(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/BIG.BIN", Data);
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    Door.Argv.insert(Door.Argv.begin(), {QVRZ_TOOLS_DIR "/file_limit", std::to_string(Limit)});
    Door.Env.push_back("QVRZ_SCREEN_DUMP=" + Board.Path("screen.txt"));
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Door, PeerProgram({"sz", "-q", "BIG.BIN"}, Board.Path("SRC")), Line);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_FALSE(Run.Stats.TimedOut);
    std::string Held = FileText(Board.Path("UP/BIG.BIN"));
    EXPECT_LE(Held.size(), Limit);
    EXPECT_TRUE(Held == Data.substr(0, Held.size())) << Held.size() << " bytes";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_EQ(Log[0].ByteCount, int32_t(Held.size())) << "the bytes on disk, not those received";
    EXPECT_NE(FileText(Board.Path("screen.txt")).find("Disk write error"), std::string::npos)
        << FileText(Board.Path("screen.txt"));
  }
}

// The board holds an older BIG.BIN; the caller's newer one replaces it, and
// the disk fills part-way. The replacement never takes the old copy's place,
// whether or not partial uploads are to be removed: the old copy is not a
// partial, and stays byte for byte as it was.
TEST(DiskFull, AReplacementCutShortByAFullDiskLeavesTheOldCopyByteIdentical) {
  for (const char* Partial : {"", "QVRZ_PARTIAL=remove"}) {
    SCOPED_TRACE(*Partial ? Partial : "QVRZ_PARTIAL unset");
    FaultBoard Board;
    LineBytes Bytes = RandomBytes(500000, 5);
    Board.Board.WriteFile("SRC/BIG.BIN", std::string(Bytes.begin(), Bytes.end()));
    const std::string Old = "the board's older copy\r\n" + std::string(1000, '\x1a');
    Board.Board.WriteFile("UP/BIG.BIN", Old);
    std::filesystem::last_write_time(Board.Path("UP/BIG.BIN"),
                                     std::filesystem::last_write_time(Board.Path("SRC/BIG.BIN")) -
                                         std::chrono::hours(24 * 400));
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    Door.Argv.insert(Door.Argv.begin(), {QVRZ_TOOLS_DIR "/file_limit", "100000"});
    if (*Partial) Door.Env.push_back(Partial);
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Door, PeerProgram({"sz", "-q", "BIG.BIN"}, Board.Path("SRC")), Line);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_TRUE(FileText(Board.Path("UP/BIG.BIN")) == Old)
        << FileText(Board.Path("UP/BIG.BIN")).size() << " bytes";
    EXPECT_FALSE(FileIsThere(Board.Path("UP/~QVRZ1.TMP"))) << "the replacement is removed";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
  }
}

// The upload directory is a file system of 16 KB (a tmpfs, which needs root to
// mount). Whether the disk fills while the data stream in (a file larger than
// the door's write buffer) or when the last of them are written out at the
// file's end (one that fits in it), the file fails for the door's own reason,
// "disk full", and the exit code a board credits by says a file failed (1),
// not a lost line, although sz closes the line after the door's cancel.
TEST(DiskFull, AFullFileSystemEndsTheUploadAsDiskFullAndExitStatusOne) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  for (size_t Size : {size_t(20000), size_t(300000)}) {
    SCOPED_TRACE("file of " + std::to_string(Size) + " bytes");
    FaultBoard Board;
    LineBytes Bytes = RandomBytes(Size, 9);
    std::string Data(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/BIG.BIN", Data);
    std::string Up = Board.Path("UP");
    if (mount("tmpfs", Up.c_str(), "tmpfs", 0, "size=16k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs on " << Up << ": " << std::strerror(errno);
    LineProgram Door = DoorProgram(Board, 1, "U", Up);
    Door.Env.insert(Door.Env.end(), {"QVRZ_EXIT_STATUS=1", "QVRZ_LOG=" + Board.Path("operator.log")});
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Door, PeerProgram({"sz", "-q", "BIG.BIN"}, Board.Path("SRC")), Line);
    std::string Held = FileText(Board.Path("UP/BIG.BIN"));
    umount2(Up.c_str(), MNT_DETACH);

    EXPECT_TRUE(Run.A.Exited) << Run.A.Errors;
    EXPECT_EQ(Run.A.ExitCode, 1) << Run.A.Errors;
    EXPECT_LT(Held.size(), Size);
    EXPECT_TRUE(Held == Data.substr(0, Held.size())) << Held.size() << " bytes";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_EQ(Log[0].ByteCount, int32_t(Held.size()));
    std::string Operator = FileText(Board.Path("operator.log"));
    EXPECT_NE(Operator.find(" cps failed: disk full\n"), std::string::npos) << Operator;
  }
}

}  // namespace
