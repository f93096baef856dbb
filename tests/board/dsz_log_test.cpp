// The DSZLOG lines: what boards parse out of them, the status letters, and
// that the log is started afresh and only added to.
#include "board/dsz_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/clock.h"
#include "support/dsz_lines.h"
#include "support/temp_board.h"
#include "zmodem/link/state.h"

namespace {

class DszLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("1");
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
    TransferLog = {.NodeParameter = "1"};
    Transfer = {};
    Engine = {};
    DszLog = {};
    UseSimulatedClock();
    Transfer.StartTick = int32_t(ReadTickCount());
    std::filesystem::create_directories(Board.PathOf("up loads"));
    setenv("DSZLOG", Board.PathOf("dsz log.txt").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("DSZLOG");
    UseRealClock();
  }
  std::string DszText() const { return Board.ReadFile("dsz log.txt"); }
  std::vector<DszLine> Lines() const {
    bool EndsWithLf = false;
    auto Found = ParseDszLines(DszText(), &EndsWithLf);
    EXPECT_TRUE(EndsWithLf) << "the last line ends in LF";
    for (const DszLine& Line : Found) EXPECT_TRUE(Line.Matched) << Line.Text;
    return Found;
  }

  // A received file named Name in the upload directory "up loads".
  void Receiving(const std::string& Name) {
    Engine.UploadDirectory = Board.Directory() + "\\UP LOADS\\";
    Engine.CurrentFileName = Name;
    Transfer.FileName = Name;
  }

  TempBoard Board;
};

struct LetterCase {
  bool Skipped, Failed;
  uint8_t Direction;
  char Letter;
};
const LetterCase Letters[] = {
    {false, false, LogReceived, 'Z'}, {false, true, LogReceived, 'E'},
    {true, false, LogReceived, 's'},  {true, true, LogReceived, 's'},
    {false, false, LogSent, 'z'},     {false, true, LogSent, 'E'},
    {true, false, LogSent, 's'},
};

}  // namespace

TEST(DszStatusLetter, FollowsTheOutcomeAndTheDirection) {
  for (const LetterCase& Case : Letters)
    EXPECT_EQ(DszStatusLetter(Case.Skipped, Case.Failed, Case.Direction), Case.Letter)
        << "skipped " << Case.Skipped << " failed " << Case.Failed << " direction "
        << int(Case.Direction);
}

TEST_F(DszLogTest, EveryTransferLogRecordGetsALineTheBoardsPatternReads) {
  Board.WriteFile("dsz log.txt", "left from an earlier run\n");
  StartDszLog();
  EXPECT_EQ(DszText(), "") << "started afresh";
  Engine.LineSpeed = 33600;
  Receiving("MY FILE.ZIP");
  Board.WriteFile("up loads/MY FILE.ZIP", "x");
  Transfer.BytesDone = 1234567;
  Transfer.ErrorCount = 7;
  Transfer.BlockSize = 512;
  AdvanceSimulatedClock(10000);
  AppendTransferLog(false, false, LogReceived);
  Receiving("SECOND.TXT");
  Transfer.BytesDone = 5;
  AppendTransferLog(false, true, LogReceived);

  auto Found = Lines();
  ASSERT_EQ(Found.size(), 2u) << DszText();
  EXPECT_EQ(Found[0].Letter, 'Z');
  EXPECT_EQ(Found[0].Bytes, 1234567);
  EXPECT_EQ(Found[0].Speed, 33600);
  int32_t Cps = int32_t(Found[0].Cps);
  EXPECT_GT(Cps, 1234567 / 12);
  EXPECT_LT(Cps, 1234567 / 9);
  EXPECT_EQ(Found[0].Errors, 7);
  EXPECT_EQ(Found[0].Zero, 0);
  EXPECT_EQ(Found[0].BlockSize, 512);
  EXPECT_EQ(Found[0].Path, Board.PathOf("up loads/MY FILE.ZIP")) << "the host path, in the host's case";
  EXPECT_EQ(Found[0].Last, -1);
  EXPECT_EQ(Found[1].Letter, 'E');
  EXPECT_EQ(Found[1].Path, Board.PathOf("up loads/SECOND.TXT"));

  auto Records = Board.ReadFile("TRANSFER.1");
  ASSERT_EQ(Records.size(), 2 * LogRecordSize) << "the transfer log is written as before";
  EXPECT_EQ(Records.substr(CpsAt, 4), std::string(reinterpret_cast<const char*>(&Cps), 4))
      << "both logs give one figure";
}

TEST_F(DszLogTest, ASentFileIsNamedByTheHostPathOfItsListEntry) {
  std::filesystem::create_directories(Board.PathOf("Files"));
  Board.WriteFile("Files/Report 2026.txt", "r");
  StartDszLog();
  Engine.SendFilePath = Board.Directory() + "\\FILES\\REPORT 2026.TXT";
  Engine.CurrentFileName = "Report 2026.txt";
  Transfer.FileName = "Report 2026.txt";
  AppendTransferLog(true, false, LogSent);
  auto Found = Lines();
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(Found[0].Letter, 's');
  EXPECT_EQ(Found[0].Path, Board.PathOf("Files/Report 2026.txt"));
}

TEST_F(DszLogTest, WithoutDszlogNothingIsWritten) {
  unsetenv("DSZLOG");
  StartDszLog();
  Receiving("A.TXT");
  AppendTransferLog(false, false, LogReceived);
  EXPECT_FALSE(Board.Exists("dsz log.txt"));
  EXPECT_EQ(Board.ReadFile("TRANSFER.1").size(), LogRecordSize);
}

TEST_F(DszLogTest, ALogThatCannotBeWrittenLeavesTheTransferLogAlone) {
  setenv("DSZLOG", Board.PathOf("missing/dir/dsz.log").c_str(), 1);
  StartDszLog();
  Receiving("A.TXT");
  AppendTransferLog(false, false, LogReceived);
  EXPECT_FALSE(Board.Exists("missing"));
  EXPECT_EQ(Board.ReadFile("TRANSFER.1").size(), LogRecordSize);
}
