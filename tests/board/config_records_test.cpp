// Loading the board's records: every field at its offset, counted strings cut
// to their capacity, short and missing files, and the empty door record.
#include "board/config_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/support/temp_board.h"

namespace {

// Writes records with chosen field values into a temporary board, loads them with LoadDoorConfig
// and LoadDoorInfo, and checks what arrives in the global ConfigRecords. That global outlives a
// test, so the fixture clears it before each one. Four-byte values are compared as raw bytes,
// which pins their order in the file as well as their offset.
std::string Bytes(const uint8_t (&Value)[4]) { return std::string(reinterpret_cast<const char*>(Value), 4); }

class ConfigRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigRecords = {}; }
  // Joins a host directory and a file name with a backslash, so the loaders must accept a path
  // that mixes both separators.
  std::string Dos(const std::string& Name) { return Board.Directory() + "\\" + Name; }
  TempBoard Board;
};

TEST_F(ConfigRecordsTest, ReadsTheConfigurationFieldsAtTheirOffsets) {
  Board.WriteConfig("1", {.HomeDirectory = "C:\\QUIVER", .SkipListDirectory = "C:\\QUIVER\\SKIP",
                          .ConfigValue = 0x04030201, .HighestNode = 12, .Filler = 0xAA});
  ASSERT_EQ(LoadDoorConfig(Dos("CONFIG.1")), 0);
  const DoorConfig& Config = ConfigRecords.Config;
  EXPECT_EQ(CountedText(Config.HomeDirectory), "C:\\QUIVER");
  EXPECT_EQ(CountedText(Config.SkipListDirectory), "C:\\QUIVER\\SKIP");
  // The lowest byte comes first: 0x04030201 is stored as 01 02 03 04.
  EXPECT_EQ(Bytes(Config.ConfigValue), "\x01\x02\x03\x04");
  EXPECT_EQ(Config.HighestNode, 12);
  EXPECT_EQ(Config.Unused4[0], 0xAA);  // the bytes around are carried as they were
}

TEST_F(ConfigRecordsTest, ReadsTheDoorInformationFieldsAtTheirOffsets) {
  Board.WriteDoorInfo("7", {.InfoText1 = "John Doe", .InfoText2 = "Springfield",
                            .InfoValue1 = 0x11121314, .InfoValue2 = 0x21222324,
                            .InfoValue3 = 0x31323334, .InfoValue4 = 0x41424344,
                            .InfoByte1 = 0x51, .InfoByte2 = 0x52, .NodeNumber = 7, .Filler = 0xEE});
  // Asks in lower case, where the other tests use capitals: the load must find the file whatever
  // the case of its name.
  ASSERT_EQ(LoadDoorInfo(Dos("qvrdoor.7")), 0);
  const DoorInfo& Info = ConfigRecords.Info;
  EXPECT_EQ(CountedText(Info.InfoText1), "John Doe");
  EXPECT_EQ(CountedText(Info.InfoText2), "Springfield");
  EXPECT_EQ(Bytes(Info.InfoValue1), "\x14\x13\x12\x11");
  EXPECT_EQ(Bytes(Info.InfoValue2), "\x24\x23\x22\x21");
  EXPECT_EQ(Bytes(Info.InfoValue3), "\x34\x33\x32\x31");
  EXPECT_EQ(Bytes(Info.InfoValue4), "\x44\x43\x42\x41");
  EXPECT_EQ(Info.InfoByte1, 0x51);
  EXPECT_EQ(Info.InfoByte2, 0x52);
  EXPECT_EQ(Info.NodeNumber, 7);
}

TEST_F(ConfigRecordsTest, ACountedStringGivesAtMostItsCapacity) {
  std::string Record = TempBoard::DoorInfoRecord({});
  // The length byte claims 40 where the field has room for 30, and the text runs on into the bytes
  // behind it. Reading must stop after A to Z and 0123, which is 26 + 4 characters.
  Record[0] = 40;
  Record.replace(1, 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
  Board.WriteFile("QVRDOOR.1", Record);
  ASSERT_EQ(LoadDoorInfo(Dos("QVRDOOR.1")), 0);
  EXPECT_EQ(CountedText(ConfigRecords.Info.InfoText1), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
}

TEST_F(ConfigRecordsTest, AShortOrMissingFileIsAnErrorAndKeepsTheRecord) {
  // Gives the record a known content first, so that the failed load below can be seen to leave it
  // alone.
  UseEmptyDoorInfo(3);
  // One byte short of a record and filled with 01, so even a partial copy would change InfoByte1
  // from 0 to 1.
  Board.WriteFile("QVRDOOR.3", std::string(1452, '\x01'));
  EXPECT_EQ(LoadDoorInfo(Dos("QVRDOOR.3")), RecordTooShort);
  EXPECT_EQ(ConfigRecords.Info.NodeNumber, 3);
  EXPECT_EQ(ConfigRecords.Info.InfoByte1, 0);
  EXPECT_EQ(LoadDoorConfig(Dos("CONFIG.9")), ENOENT);
  EXPECT_EQ(RecordErrorText(RecordTooShort), "the file is shorter than one record");
  // Codes other than RecordTooShort are errno values and give the system's text.
  EXPECT_EQ(RecordErrorText(ENOENT), "No such file or directory");
}

TEST_F(ConfigRecordsTest, TheEmptyDoorRecordHoldsOnlyTheNodeNumber) {
  // Fills the record with FF first, so any byte the reset missed would show in the memcmp, which
  // covers the unused bytes too.
  Board.WriteDoorInfo("1", DoorInfoFields{.InfoText1 = "x", .InfoByte1 = 9, .NodeNumber = 1, .Filler = 0xFF});
  ASSERT_EQ(LoadDoorInfo(Dos("QVRDOOR.1")), 0);
  UseEmptyDoorInfo(44);
  DoorInfo Expected{};
  Expected.NodeNumber = 44;
  EXPECT_EQ(memcmp(&ConfigRecords.Info, &Expected, sizeof Expected), 0);
}

}  // namespace
