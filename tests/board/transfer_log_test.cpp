// The transfer log's records, byte for byte, and where they are appended.
#include "board/transfer_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board/config_records.h"
#include "platform/clock.h"
#include "support/receiver_harness.h"
#include "support/temp_board.h"
#include "zmodem/link/state.h"

namespace {

class TransferLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("01");
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.01")), 0);
    TransferLog.NodeParameter = "01";
    Transfer = {};
    Engine = {};
    UseSimulatedClock();
    Transfer.StartTick = int32_t(ReadTickCount());
  }
  void TearDown() override { UseRealClock(); }
  std::string Log() const { return Board.ReadFile("TRANSFER.01"); }
  TempBoard Board;
};

TEST_F(TransferLogTest, NamesTheLogAfterTheNodeParameterAsTyped) {
  EXPECT_EQ(TransferLogPath(), Board.Directory() + "\\TRANSFER.01");
}

TEST_F(TransferLogTest, WritesTheWholeRecord) {
  Engine.UploadDirectory = "C:\\UP\\";
  Transfer.FileName = "FOO.ZIP";
  Transfer.BytesDone = 0x01020304;
  AppendTransferLog(true, false, LogReceived);
  std::string Record = Log();
  ASSERT_EQ(Record.size(), 92u);
  EXPECT_EQ(Record[0], 1);
  EXPECT_EQ(Record.substr(1, 14), std::string("\x0D") + "C:\\UP\\FOO.ZIP");
  EXPECT_EQ(Record.substr(82, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(Record.substr(86, 4), "\x04\x03\x02\x01");  // less than a second
  EXPECT_EQ(Record[90], 1);
  EXPECT_EQ(Record[91], 0);
}

TEST_F(TransferLogTest, ASentFileHasOnlyItsNameBehindABackslash) {
  Transfer.FileName = "NAME.EXT";
  AppendTransferLog(false, true, LogSent);
  auto Records = ReadLogRecords(Board.PathOf("TRANSFER.01"));
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Direction, 0);
  EXPECT_EQ(Records[0].FilePath, "\\NAME.EXT");
  EXPECT_EQ(Log()[1], 9);
  EXPECT_EQ(Records[0].Failed, 1);
}

TEST_F(TransferLogTest, CutsALongPathToEightyCharacters) {
  Engine.UploadDirectory = std::string(75, 'D') + "\\";
  Transfer.FileName = "LONGNAME.ZIP";
  AppendTransferLog(false, false, LogReceived);
  EXPECT_EQ(uint8_t(Log()[1]), 80);
  EXPECT_EQ(Log().substr(2, 80), std::string(75, 'D') + "\\LONG");
}

struct CpsCase { uint32_t ElapsedMs; int32_t BytesDone, Cps; };
const CpsCase CpsCases[] = {{9000, 10000, 1000}, {500, 10000, 10000}, {0, 0, 0}, {60000, 61000, 1000}};

TEST_F(TransferLogTest, RatesTheBytesOverTheWholeSecondsPlusOne) {
  for (const auto& C : CpsCases) {
    std::filesystem::remove(Board.PathOf("TRANSFER.01"));
    Transfer.StartTick = int32_t(ReadTickCount());
    AdvanceSimulatedClock(C.ElapsedMs);
    Transfer.BytesDone = C.BytesDone;
    AppendTransferLog(false, false, LogReceived);
    auto Records = ReadLogRecords(Board.PathOf("TRANSFER.01"));
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Cps, C.Cps) << C.ElapsedMs << " ms";
  }
}

TEST_F(TransferLogTest, AppendsAfterTheLastWholeRecord) {
  auto AppendReceived = [](const std::string& Name) {
    Transfer.FileName = Name;
    AppendTransferLog(false, false, LogReceived);
  };
  for (const char* Name : {"A", "B", "C"}) AppendReceived(Name);
  EXPECT_EQ(Log().size(), 276u);
  std::string Partial = Log().substr(0, 92 + 40);
  Board.WriteFile("TRANSFER.01", Partial);
  AppendReceived("D");
  auto Records = ReadLogRecords(Board.PathOf("TRANSFER.01"));
  EXPECT_EQ(Log().size(), 184u);
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].FilePath, "\\A");
  EXPECT_EQ(Records[1].FilePath, "\\D");
}

}  // namespace
