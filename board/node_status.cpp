// This node's status record and the refresh flags.
//
// NODE.<n> is rebuilt from zero every time: the texts and values copied from
// the board's records, then the activity kind and text of the file started.
// The board's other nodes learn of the change from an empty REFRESH.<n>.
//
// An existing record is overwritten in place (and cut to the record's length
// if it was longer) rather than truncated and written again: on some file
// systems a file truncated to nothing and rewritten is flushed to the disk
// when it is closed, which would cost every file of a batch a disk write.
#include "board/node_status.h"

#include <cstring>
#include <string>

#include "board/config_records.h"
#include "platform/dos/dos.h"

namespace {

void PutCounted(uint8_t* Record, size_t At, std::string_view Text, size_t Capacity) {
  size_t Length = Text.size() < Capacity ? Text.size() : Capacity;
  Record[At] = uint8_t(Length);
  std::memcpy(Record + At + 1, Text.data(), Length);
}

void BuildRecord(uint8_t* Record, uint8_t Kind, std::string_view Text) {
  const DoorConfig& Config = ConfigRecords.Config;
  const DoorInfo& Info = ConfigRecords.Info;
  std::memset(Record, 0, NodeStatusSize);
  PutCounted(Record, InfoText1At, CountedText(Info.InfoText1), 30);
  PutCounted(Record, InfoText2At, CountedText(Info.InfoText2), 30);
  std::memcpy(Record + InfoValue1At, Info.InfoValue1, 4);
  std::memcpy(Record + ConfigValueAt, Config.ConfigValue, 4);
  Record[InfoByte1At] = Info.InfoByte1;
  Record[ActivityKindAt] = Kind;
  PutCounted(Record, ActivityTextAt, Text, 20);
  std::memcpy(Record + InfoValue2At, Info.InfoValue2, 4);
  std::memcpy(Record + InfoValue3At, Info.InfoValue3, 4);
  std::memcpy(Record + InfoValue4At, Info.InfoValue4, 4);
  Record[InfoByte2At] = Info.InfoByte2;
}

std::string NodeFilePath(const char* Kind, unsigned Node) {
  return CountedText(ConfigRecords.Config.HomeDirectory) + "\\" + Kind + "." + std::to_string(Node);
}

}  // namespace

void WriteNodeStatus(uint8_t Kind, std::string_view Text) {
  uint8_t Record[NodeStatusSize];
  BuildRecord(Record, Kind, Text);
  std::string Path = NodeFilePath("NODE", ConfigRecords.Info.NodeNumber);
  int Handle = DosOpen(Path, DosOpenWrite);
  if (Handle < 0) Handle = DosCreate(Path);
  if (Handle >= 0) {
    uint32_t Written = 0;
    if (DosWrite(Handle, Record, NodeStatusSize, Written)) DosTruncate(Handle);
    DosClose(Handle);
  }
  SignalRefresh();
}

void SignalRefresh() {
  unsigned Highest = ConfigRecords.Config.HighestNode;
  for (unsigned Node = 1; Node == 1 || Node <= Highest; ++Node) {
    DosFindEntry Entry;
    if (Node == ConfigRecords.Info.NodeNumber ||
        !DosFindFirst(NodeFilePath("NODE", Node), DosArchive, Entry))
      continue;
    int Handle = DosCreate(NodeFilePath("REFRESH", Node));
    if (Handle >= 0) DosClose(Handle);
  }
}
