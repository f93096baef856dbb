// The record the engine fills in for a file that has ended: its paths, its
// seconds on the simulated clock, its reason, and the logs written from it.
#include "zmodem/link/file_outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "board/config_records.h"
#include "board/dsz_log.h"
#include "board/transfer_log.h"
#include "platform/pc/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/wait.h"
#include "support/dsz_lines.h"
#include "support/receiver_harness.h"
#include "support/temp_board.h"
#include "zmodem/link/state.h"

namespace {

// Each test gets a new Board, but the configuration, engine, transfer and log records are globals
// that outlive a test, so SetUp clears them before use.
class FileOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("1");
    // Cleared before the load, as clearing afterwards would wipe what CONFIG.1 supplied.
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
    TransferLog = {.NodeParameter = "1"};
    Transfer = {};
    Engine = {};
    DszLog = {};
    // The simulated clock must be in place before StartTick is read, or the start and the later
    // readings would come from different clocks.
    UseSimulatedClock();
    Transfer.StartTick = int32_t(ReadTickCount());
    // The directories are in mixed case on disk while the tests name them in capitals, so a host
    // path can only match if the lookup ignores case.
    std::filesystem::create_directories(Board.PathOf("Up Loads"));
    std::filesystem::create_directories(Board.PathOf("Files"));
  }
  // The environment variable and the clock choice belong to the whole process and would otherwise
  // carry over into later tests.
  void TearDown() override {
    unsetenv("DSZLOG");
    UseRealClock();
  }
  TempBoard Board;
};

TEST_F(FileOutcomeTest, AReceivedFileIsNamedInTheUploadDirectory) {
  Board.WriteFile("Up Loads/My File.zip", "x");
  Engine.UploadDirectory = Board.Directory() + "\\UP LOADS\\";
  Engine.CurrentFileName = "MY FILE.ZIP";
  Transfer.FileName = "MY FILE.ZIP";
  // The two flags are skipped, then failed; both false means the file completed.
  FileRecord Record = CurrentFileRecord(LogReceived, false, false);
  EXPECT_EQ(Record.Direction, LogReceived);
  EXPECT_EQ(Record.LoggedPath, Board.Directory() + "\\UP LOADS\\MY FILE.ZIP");
  EXPECT_EQ(Record.HostPath, Board.PathOf("Up Loads/My File.zip")) << "in the host's case";
}

TEST_F(FileOutcomeTest, ASentFileIsLoggedByItsNameAndNamedByItsListEntry) {
  Board.WriteFile("Files/Report 2026.txt", "r");
  Engine.SendFilePath = Board.Directory() + "\\FILES\\REPORT 2026.TXT";
  Engine.CurrentFileName = "Report 2026.txt";
  Transfer.FileName = "Report 2026.txt";
  FileRecord Record = CurrentFileRecord(LogSent, true, false);
  // A sent file is logged as a backslash and its bare name, without the directory, while HostPath
  // is resolved from SendFilePath.
  EXPECT_EQ(Record.LoggedPath, "\\Report 2026.txt");
  EXPECT_EQ(Record.HostPath, Board.PathOf("Files/Report 2026.txt"));
  EXPECT_TRUE(Record.Skipped);
  // SetUp left no reason set, so this one is derived from the skipped flag and the sending
  // direction.
  EXPECT_EQ(Record.Reason, FileReason::CallerSkipped);
}

struct SecondsCase { uint32_t ElapsedMs; int32_t Seconds; };
// Part of a second is dropped, not rounded up: 500 ms counts as 0.
const SecondsCase SecondsCases[] = {{0, 0}, {500, 0}, {9000, 9}, {60000, 60}};

TEST_F(FileOutcomeTest, CountsTheWholeSecondsSinceTheFileBegan) {
  for (const auto& C : SecondsCases) {
    // The clock keeps running from case to case, so the start is taken anew; otherwise the 9000 ms
    // case would measure 9500.
    Transfer.StartTick = int32_t(ReadTickCount());
    AdvanceSimulatedClock(C.ElapsedMs);
    EXPECT_EQ(CurrentFileRecord(LogReceived, false, false).Seconds, C.Seconds) << C.ElapsedMs;
  }
}

// Set is the reason already in Transfer before the record is made, and Recorded is the one the
// record must carry.
struct ReasonCase {
  bool Skipped, Failed;
  uint8_t Direction;
  FileReason Set, Recorded;
};
// With neither flag the result is Complete, even over a LostCarrier set earlier. With a flag, a
// set reason wins. A skip with none set depends on direction: CallerSkipped when sending, Skipped
// when receiving. A failure with none set stays Unknown.
const ReasonCase ReasonCases[] = {
    {false, false, LogSent, FileReason::Unknown, FileReason::Complete},
    {false, false, LogReceived, FileReason::LostCarrier, FileReason::Complete},
    {true, false, LogSent, FileReason::Unknown, FileReason::CallerSkipped},
    {true, false, LogReceived, FileReason::Unknown, FileReason::Skipped},
    {true, false, LogReceived, FileReason::RefusedName, FileReason::RefusedName},
    {false, true, LogSent, FileReason::Unknown, FileReason::Unknown},
    {false, true, LogSent, FileReason::LostCarrier, FileReason::LostCarrier},
};

TEST_F(FileOutcomeTest, TheReasonIsTheOneSetElseWhatTheFlagsTell) {
  for (const auto& C : ReasonCases) {
    Transfer.Reason = C.Set;
    EXPECT_EQ(CurrentFileRecord(C.Direction, C.Skipped, C.Failed).Reason, C.Recorded)
        << FileReasonText(C.Set) << " skipped " << C.Skipped << " failed " << C.Failed;
  }
}

TEST_F(FileOutcomeTest, AWriteFailureIsDiskFullOnlyWhenThereWasNoRoom) {
  // LastError holds a host errno value, and of the two tried here only ENOSPC maps to DiskFull.
  Dos.LastError = ENOSPC;
  EXPECT_EQ(WriteFailureReason(), FileReason::DiskFull);
  Dos.LastError = EIO;
  EXPECT_EQ(WriteFailureReason(), FileReason::WriteFailed);
}

TEST_F(FileOutcomeTest, BothLogsAreWrittenFromTheStatus) {
  // The variable names the log file, so it is set before StartDszLog.
  setenv("DSZLOG", Board.PathOf("dsz.log").c_str(), 1);
  StartDszLog();
  Board.WriteFile("Up Loads/A.TXT", "a");
  Engine.UploadDirectory = Board.Directory() + "\\UP LOADS\\";
  Engine.CurrentFileName = "A.TXT";
  Engine.LineSpeed = 19200;
  Transfer.FileName = "A.TXT";
  Transfer.BytesDone = 20000;
  Transfer.ErrorCount = 3;
  Transfer.BlockSize = 256;
  AdvanceSimulatedClock(9000);
  LogFileOutcome(LogReceived, false, true);

  auto Records = ReadLogRecords(Board.PathOf("TRANSFER.1"));
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Direction, LogReceived);
  EXPECT_EQ(Records[0].FilePath, Board.Directory() + "\\UP LOADS\\A.TXT");
  EXPECT_EQ(Records[0].ByteCount, 20000);
  // 20000 bytes over the 9 simulated seconds would be 2222 a second; the expected 2000 is 20000
  // divided by 10, and both logs must agree on it.
  EXPECT_EQ(Records[0].Cps, 2000);
  EXPECT_EQ(Records[0].Skipped, 0);
  EXPECT_EQ(Records[0].Failed, 1);
  auto Lines = ParseDszLines(Board.ReadFile("dsz.log"));
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Letter, 'E');
  EXPECT_EQ(Lines[0].Bytes, 20000);
  EXPECT_EQ(Lines[0].Speed, 19200);
  EXPECT_EQ(Lines[0].Cps, 2000);
  EXPECT_EQ(Lines[0].Errors, 3);
  EXPECT_EQ(Lines[0].BlockSize, 256);
  // The DSZ line carries the host path, whereas the transfer log above keeps the DOS form with the
  // directory in capitals.
  EXPECT_EQ(Lines[0].Path, Board.PathOf("Up Loads/A.TXT"));
}

}  // namespace
