// The board's two records for this node: the configuration record
// CONFIG.<node> and the door-information record QVRDOOR.<n>.
//
// Both are read once at start-up, byte for byte into structs whose fields lie
// at the board's offsets (every member is built from bytes, so there is no
// padding, and the offsets are checked below); all other bytes are carried
// unread. Numbers the door copies on are kept as their four little-endian
// bytes. Nothing here is ever written back.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The board's text format: one length byte, then the characters.
template <size_t Capacity>
struct CountedString {
  uint8_t Length;
  char Text[Capacity];
};

// The text of a counted string: Length characters, at most its capacity.
template <size_t Capacity>
std::string CountedText(const CountedString<Capacity>& String) {
  size_t Length = String.Length < Capacity ? String.Length : Capacity;
  return std::string(String.Text, Length);
}

constexpr size_t DoorConfigSize = 10000;
constexpr size_t DoorInfoSize = 1453;

struct DoorConfig {
  uint8_t Unused0[174];
  CountedString<255> HomeDirectory;      // no final backslash
  uint8_t Unused1[110];
  CountedString<255> SkipListDirectory;  // "\SKIP.LST" is appended directly
  uint8_t Unused2[62];
  uint8_t ConfigValue[4];                // copied into the node status record
  uint8_t Unused3[677];
  uint8_t HighestNode;
  uint8_t Unused4[8460];
};

struct DoorInfo {
  CountedString<30> InfoText1;
  CountedString<30> InfoText2;
  uint8_t Unused0[144];
  uint8_t InfoValue4[4];
  uint8_t Unused1[158];
  uint8_t InfoValue2[4];
  uint8_t Unused2[12];
  uint8_t InfoValue3[4];
  uint8_t Unused3[137];
  uint8_t InfoByte1;
  uint8_t Unused4[588];
  uint8_t InfoValue1[4];
  uint8_t NodeNumber;   // names this node's NODE.<n>
  uint8_t InfoByte2;
  uint8_t Unused5[333];
};

static_assert(sizeof(DoorConfig) == DoorConfigSize);
static_assert(offsetof(DoorConfig, HomeDirectory) == 174);
static_assert(offsetof(DoorConfig, SkipListDirectory) == 540);
static_assert(offsetof(DoorConfig, ConfigValue) == 858);
static_assert(offsetof(DoorConfig, HighestNode) == 1539);

static_assert(sizeof(DoorInfo) == DoorInfoSize);
static_assert(offsetof(DoorInfo, InfoText1) == 0);
static_assert(offsetof(DoorInfo, InfoText2) == 31);
static_assert(offsetof(DoorInfo, InfoValue4) == 206);
static_assert(offsetof(DoorInfo, InfoValue2) == 368);
static_assert(offsetof(DoorInfo, InfoValue3) == 384);
static_assert(offsetof(DoorInfo, InfoByte1) == 525);
static_assert(offsetof(DoorInfo, InfoValue1) == 1114);
static_assert(offsetof(DoorInfo, NodeNumber) == 1118);
static_assert(offsetof(DoorInfo, InfoByte2) == 1119);

// The one copy of each record for the whole run; zero until loaded.
struct ConfigRecordsState {
  DoorConfig Config{};
  DoorInfo Info{};
};
extern ConfigRecordsState ConfigRecords;

// Result of a load: 0, or the host error number (errno) of the step that
// failed; RecordTooShort when the file holds less than one record. The door
// ends with this number as its exit code.
constexpr int RecordTooShort = ENODATA;

// Reads ConfigRecords.Config whole from Path.
int LoadDoorConfig(std::string_view Path);

// Reads ConfigRecords.Info whole from Path.
int LoadDoorInfo(std::string_view Path);

// Fills ConfigRecords.Info with zeros and gives it NodeNumber: the record used
// when the node has no door-information file.
void UseEmptyDoorInfo(uint8_t NodeNumber);

// A one-line text for a load result other than 0.
std::string RecordErrorText(int Error);
