// The DSZLOG lines: what boards parse out of them, the status letters, and
// that the log is started afresh and only added to.
#include "board/dsz_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/clock.h"
#include "support/temp_board.h"
#include "zmodem/link/state.h"

namespace {

// The pattern boards use for a DSZLOG line.
const std::regex BoardPattern(
    R"(^(\S)\s+(\d+)\s+(\d+)\s+bps\s+(\d+)\s+cps\s+(\d+)\s+errors\s+(\d+)\s+(\d+)\s+(.+?)\s+(-?\d+)\s*$)");

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Result.push_back(Text.substr(Start, End - Start));
  EXPECT_EQ(Start, Text.size()) << "the last line ends in LF";
  return Result;
}

class DszLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("1");
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
    TransferLog.NodeParameter = "1";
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

  auto Found = Lines(DszText());
  ASSERT_EQ(Found.size(), 2u) << DszText();
  std::smatch Fields;
  ASSERT_TRUE(std::regex_match(Found[0], Fields, BoardPattern)) << Found[0];
  EXPECT_EQ(Fields[1], "Z");
  EXPECT_EQ(Fields[2], "1234567");
  EXPECT_EQ(Fields[3], "33600");
  int32_t Cps = std::stoi(Fields[4]);
  EXPECT_GT(Cps, 1234567 / 12);
  EXPECT_LT(Cps, 1234567 / 9);
  EXPECT_EQ(Fields[5], "7");
  EXPECT_EQ(Fields[6], "0");
  EXPECT_EQ(Fields[7], "512");
  EXPECT_EQ(Fields[8], Board.PathOf("up loads/MY FILE.ZIP")) << "the host path, in the host's case";
  EXPECT_EQ(Fields[9], "-1");
  ASSERT_TRUE(std::regex_match(Found[1], Fields, BoardPattern)) << Found[1];
  EXPECT_EQ(Fields[1], "E");
  EXPECT_EQ(Fields[8], Board.PathOf("up loads/SECOND.TXT"));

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
  auto Found = Lines(DszText());
  ASSERT_EQ(Found.size(), 1u);
  std::smatch Fields;
  ASSERT_TRUE(std::regex_match(Found[0], Fields, BoardPattern)) << Found[0];
  EXPECT_EQ(Fields[1], "s");
  EXPECT_EQ(Fields[8], Board.PathOf("Files/Report 2026.txt"));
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
