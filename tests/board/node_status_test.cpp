// The node status record, byte for byte, and the refresh flags.
#include "board/node_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "board/config_records.h"
#include "support/temp_board.h"

namespace {

// Loads a configuration and door information into the global ConfigRecords, calls WriteNodeStatus,
// and compares the NODE file with a record built by hand from Counted and Long. The other half of
// the work is in the neighbours: the write also leaves an empty REFRESH file for other nodes that
// have a status file. The records must be loaded before the write, since it is passed nothing but
// the activity and a text.
class NodeStatusTest : public ::testing::Test {
 protected:
  // The files are written first and the globals cleared before loading, so the status can hold
  // only values from these two records. A failed ASSERT leaves this helper, not the calling test.
  void Load(const BoardConfigFields& Config, const DoorInfoFields& Info) {
    Board.WriteConfig("1", Config);
    Board.WriteDoorInfo("1", Info);
    ConfigRecords = {};
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
    ASSERT_EQ(LoadDoorInfo(Board.PathOf("QVRDOOR.1")), 0);
  }
  TempBoard Board;
};

// Builds a fixed field: a length byte, the text, then zeros. Counted("Joe Caller", 31) is 0A, ten
// characters and 20 zeros. Text must be shorter than Field, or the replace would make the string
// grow.
std::string Counted(const std::string& Text, size_t Field) {
  std::string Bytes(Field, '\0');
  Bytes[0] = char(Text.size());
  Bytes.replace(1, Text.size(), Text);
  return Bytes;
}

// Lowest byte first: 0x11223344 becomes 44 33 22 11. The list form keeps zero bytes, which would
// end a C string.
std::string Long(uint32_t Value) {
  return {char(Value), char(Value >> 8), char(Value >> 16), char(Value >> 24)};
}

TEST_F(NodeStatusTest, WritesTheWholeRecordFromTheBoardsRecords) {
  BoardConfigFields Config;
  Config.ConfigValue = 0x11223344;
  // This filler and the one below are not zero, so a byte taken from an unused part of either
  // record would show up in the comparison.
  Config.Filler = 0xEE;
  DoorInfoFields Info;
  Info.InfoText1 = "Joe Caller";
  Info.InfoText2 = "Springfield";
  Info.InfoValue1 = 0x01020304, Info.InfoValue2 = 0x05060708;
  Info.InfoValue3 = 0x090A0B0C, Info.InfoValue4 = 0x0D0E0F10;
  Info.InfoByte1 = 0xA1, Info.InfoByte2 = 0xB2;
  Info.NodeNumber = 1;
  Info.Filler = 0xCC;
  Load(Config, Info);

  WriteNodeStatus(ActivityReceiving, "ABCDEFGH.ZIP (123)");

  // The fields add up as 31 + 31 + 4 + 4 + 1 + 1 + 21 + 4 + 4 + 4 + 1 = 106 bytes. That puts the
  // activity at offset 71 and its text at 72, which the tests below rely on.
  std::string Expected = Counted("Joe Caller", 31) + Counted("Springfield", 31) + Long(0x01020304) +
                         Long(0x11223344) + "\xA1" + "\x0A" + Counted("ABCDEFGH.ZIP (123)", 21) +
                         Long(0x05060708) + Long(0x090A0B0C) + Long(0x0D0E0F10) + "\xB2";
  ASSERT_EQ(Expected.size(), 106u);
  EXPECT_EQ(Board.ReadFile("NODE.1"), Expected);
}

TEST_F(NodeStatusTest, CutsLongTextsToTheirFields) {
  DoorInfoFields Info;
  Info.InfoText1 = std::string(35, 'x');
  Load({}, Info);
  WriteNodeStatus(ActivitySending, "A_VERY_LONG_NAME.EXTENSION (4)");
  std::string Record = Board.ReadFile("NODE.1");
  ASSERT_EQ(Record.size(), 106u);
  EXPECT_EQ(Record.substr(0, 31), Counted(std::string(30, 'x'), 31));
  EXPECT_EQ(Record[71], 11);
  // The field holds 20 characters after its length byte, so the cut falls within the extension and
  // the "(4)" is lost.
  EXPECT_EQ(Record.substr(72, 21), Counted("A_VERY_LONG_NAME.EXT", 21));
}

TEST_F(NodeStatusTest, WithoutDoorInformationOnlyTheDoorsOwnFieldsAreSet) {
  BoardConfigFields Config;
  Config.ConfigValue = 7;
  Board.WriteConfig("5", Config);
  ConfigRecords = {};
  ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.5")), 0);
  UseEmptyDoorInfo(5);
  WriteNodeStatus(ActivityReceiving, "FOO.ZIP (1)");
  std::string Expected(106, '\0');
  // Offset 66 follows two 31-byte texts and one four-byte value.
  Expected.replace(66, 4, Long(7));
  Expected[71] = 10;
  // Eleven characters and their length byte; the other nine bytes of the field stay zero.
  Expected.replace(72, 12, Counted("FOO.ZIP (1)", 12));
  EXPECT_EQ(Board.ReadFile("NODE.5"), Expected);
}

struct RefreshCase {
  const char* What;
  uint8_t HighestNode, ThisNode;
  std::vector<int> Present;   // nodes with a NODE.<n> before the write
  std::vector<int> Flagged;   // nodes that get REFRESH.<n>
};

// The second and third rows have a node number above the highest node. Such a node still writes
// its own status, and a present node beyond the highest gets no flag.
const RefreshCase RefreshCases[] = {
    {"four nodes, this is 2", 4, 2, {1, 2, 3, 4}, {1, 3, 4}},
    {"highest 0 still looks at node 1", 0, 2, {1, 3}, {1}},
    {"highest 1 looks at node 1 only", 1, 3, {1, 2}, {1}},
    {"absent nodes get no flag", 5, 1, {1, 4}, {4}},
};

TEST_F(NodeStatusTest, FlagsEveryOtherNodeThatHasAStatusFile) {
  for (const auto& C : RefreshCases) {
    // Clears what the row before left, including the status that its own node wrote, which would
    // otherwise count as present.
    for (int Node = 1; Node <= 6; ++Node) {
      std::filesystem::remove(Board.PathOf("NODE." + std::to_string(Node)));
      std::filesystem::remove(Board.PathOf("REFRESH." + std::to_string(Node)));
    }
    for (int Node : C.Present) Board.WriteFile("NODE." + std::to_string(Node), "old");
    // In the rows that flag node 4 this text must be gone afterwards, so raising a flag also
    // empties a file that is already there.
    Board.WriteFile("REFRESH.4", "stale flag");
    BoardConfigFields Config;
    Config.HighestNode = C.HighestNode;
    DoorInfoFields Info;
    Info.NodeNumber = C.ThisNode;
    Load(Config, Info);

    WriteNodeStatus(ActivityReceiving, "X (1)");

    for (int Node = 1; Node <= 6; ++Node) {
      bool Flag = std::find(C.Flagged.begin(), C.Flagged.end(), Node) != C.Flagged.end();
      std::string Name = "REFRESH." + std::to_string(Node);
      if (Node == 4 && !Flag) continue;  // the stale flag is left alone
      EXPECT_EQ(Board.Exists(Name), Flag) << C.What << ", node " << Node;
      if (Flag) {
        EXPECT_EQ(Board.ReadFile(Name), "") << C.What << ", node " << Node;
      }
    }
    EXPECT_EQ(Board.ReadFile("NODE." + std::to_string(C.ThisNode)).size(), 106u) << C.What;
  }
}

// Whatever NODE.1 held before (a record of its own, a shorter or a longer file,
// one under another case), afterwards it holds exactly the new record, once;
// a read-only one stays as it was.
TEST_F(NodeStatusTest, TheRecordReplacesWhatTheFileHeldBefore) {
  struct Before {
    const char* What;
    const char* Name;
    std::string Bytes;
    bool ReadOnly;
  };
  const Before Cases[] = {
      {"no file", nullptr, "", false},
      {"an older record", "NODE.1", std::string(106, 'r'), false},
      {"a shorter file", "NODE.1", "short", false},
      {"a longer file", "NODE.1", std::string(4000, 'x'), false},
      {"another case", "node.1", std::string(200, 'c'), false},
      {"read-only", "NODE.1", std::string(300, 'k'), true},
  };
  // The first write supplies the reference record; each case then repeats the same call over a
  // different starting file.
  Load({}, {});
  WriteNodeStatus(ActivitySending, "FIRST.ZIP (1)");
  const std::string Record = Board.ReadFile("NODE.1");
  ASSERT_EQ(Record.size(), 106u);
  for (const Before& C : Cases) {
    std::filesystem::remove(Board.PathOf("NODE.1"));
    if (C.Name) Board.WriteFile(C.Name, C.Bytes);
    if (C.ReadOnly) std::filesystem::permissions(Board.PathOf(C.Name), std::filesystem::perms::owner_read);
    WriteNodeStatus(ActivitySending, "FIRST.ZIP (1)");
    // An existing file is reused under its own spelling: node.1 takes the new record, and no
    // NODE.1 may appear beside it.
    std::string Name = C.Name ? C.Name : "NODE.1";
    EXPECT_EQ(Board.ReadFile(Name), C.ReadOnly ? C.Bytes : Record) << C.What;
    EXPECT_EQ(Board.Exists("NODE.1"), Name == "NODE.1") << C.What;
    std::filesystem::permissions(Board.PathOf(Name), std::filesystem::perms::owner_all);
    // Removes the file under its actual name, because the remove at the top of the loop names only
    // NODE.1 and would leave node.1 for the next case.
    std::filesystem::remove(Board.PathOf(Name));
  }
}

TEST_F(NodeStatusTest, AMissingHomeDirectoryIsIgnored) {
  BoardConfigFields Config;
  // The configuration itself still loads, as it lies in the board directory; only the home
  // directory it names is absent, and the write must not create it.
  Config.HomeDirectory = Board.PathOf("GONE");
  Load(Config, {});
  WriteNodeStatus(ActivityReceiving, "FOO.ZIP (1)");
  EXPECT_FALSE(Board.Exists("GONE"));
}

}  // namespace
