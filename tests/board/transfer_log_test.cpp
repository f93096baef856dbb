// The transfer log's records, byte for byte, and where they are appended.
#include "board/transfer_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board/config_records.h"
#include "support/receiver_harness.h"
#include "support/temp_board.h"

namespace {

// Appends records through AppendTransferLog and checks the log both as raw bytes and as parsed by
// ReadLogRecords. The log's place comes from the loaded configuration and its extension from
// TransferLog.NodeParameter, so SetUp provides both before a test appends. The node is "01"
// throughout, which shows that the text is used as typed and not turned into a number.
class TransferLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("01");
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.01")), 0);
    TransferLog.NodeParameter = "01";
  }
  std::string Log() const { return Board.ReadFile("TRANSFER.01"); }
  TempBoard Board;
};

TEST_F(TransferLogTest, NamesTheLogAfterTheNodeParameterAsTyped) {
  EXPECT_EQ(TransferLogPath(), Board.Directory() + "\\TRANSFER.01");
}

TEST_F(TransferLogTest, WritesTheWholeRecord) {
  AppendTransferLog({.Direction = LogReceived, .LoggedPath = "C:\\UP\\FOO.ZIP", .Bytes = 0x01020304,
                     .Skipped = true});
  std::string Record = Log();
  ASSERT_EQ(Record.size(), 92u);
  EXPECT_EQ(Record[0], 1);
  // The length 13 is a literal of its own, because in "\x0DC" the C would be read as another hex
  // digit.
  EXPECT_EQ(Record.substr(1, 14), std::string("\x0D") + "C:\\UP\\FOO.ZIP");
  EXPECT_EQ(Record.substr(82, 4), "\x04\x03\x02\x01");
  // The record is laid out as 1 + 1 + 80 + 4 + 4 + 1 + 1 = 92 bytes. With no seconds given the
  // rate divides by one, so it equals the byte count before it.
  EXPECT_EQ(Record.substr(86, 4), "\x04\x03\x02\x01");  // less than a second
  EXPECT_EQ(Record[90], 1);
  EXPECT_EQ(Record[91], 0);
}

TEST_F(TransferLogTest, ASentFailedFile) {
  AppendTransferLog({.Direction = LogSent, .LoggedPath = "\\NAME.EXT", .Failed = true});
  auto Records = ReadLogRecords(Board.PathOf("TRANSFER.01"));
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Direction, 0);
  EXPECT_EQ(Records[0].FilePath, "\\NAME.EXT");
  EXPECT_EQ(Log()[1], 9);
  EXPECT_EQ(Records[0].Failed, 1);
}

TEST_F(TransferLogTest, CutsALongPathToEightyCharacters) {
  AppendTransferLog({.Direction = LogReceived, .LoggedPath = std::string(75, 'D') + "\\LONGNAME.ZIP"});
  EXPECT_EQ(uint8_t(Log()[1]), 80);
  // 75 + 5 = 80: the cut takes the end of the path, here part of the file name.
  EXPECT_EQ(Log().substr(2, 80), std::string(75, 'D') + "\\LONG");
}

struct CpsCase { int32_t Seconds, Bytes, Cps; };
// 9000 bytes in 8 s give 9000 / 9 = 1000. Negative times count as 0 s; taken as it stands, -1
// would divide by zero.
const CpsCase CpsCases[] = {{8, 9000, 1000}, {0, 10000, 10000}, {0, 0, 0}, {60, 61000, 1000},
                            {-1, 5000, 5000}, {-20, 5000, 5000}};

TEST_F(TransferLogTest, RatesTheBytesOverTheWholeSecondsPlusOne) {
  for (const auto& C : CpsCases) {
    std::filesystem::remove(Board.PathOf("TRANSFER.01"));
    AppendTransferLog({.LoggedPath = "\\A", .Bytes = C.Bytes, .Seconds = C.Seconds});
    auto Records = ReadLogRecords(Board.PathOf("TRANSFER.01"));
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Cps, C.Cps) << C.Seconds << " s";
  }
}

TEST_F(TransferLogTest, AppendsAfterTheLastWholeRecord) {
  auto AppendReceived = [](const std::string& Name) {
    AppendTransferLog({.Direction = LogReceived, .LoggedPath = "\\" + Name});
  };
  for (const char* Name : {"A", "B", "C"}) AppendReceived(Name);
  EXPECT_EQ(Log().size(), 276u);
  // One whole record and 40 bytes of the second. The next append must start at offset 92, over the
  // remnant, which gives 2 * 92 = 184 bytes.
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
