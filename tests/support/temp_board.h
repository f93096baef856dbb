// A temporary board home for tests: a fresh directory (the value for QUIVER)
// holding CONFIG.<node> and QVRDOOR.<n> written from given fields at the
// board's byte offsets; it is removed with everything in it at the end.
//
// The records are laid out here byte by byte, independently of the door's own
// record structs, so a test that loads them checks the door's offsets.
#pragma once
#include <cstdint>
#include <string>

struct BoardConfigFields {
  std::string HomeDirectory{};    // empty: the temporary directory itself
  std::string SkipListDirectory{};
  uint32_t ConfigValue = 0;
  uint8_t HighestNode = 1;
  uint8_t Filler = 0;             // every byte the fields do not cover
};

struct DoorInfoFields {
  std::string InfoText1{}, InfoText2{};  // the length byte is the text's length
  uint32_t InfoValue1 = 0, InfoValue2 = 0, InfoValue3 = 0, InfoValue4 = 0;
  uint8_t InfoByte1 = 0, InfoByte2 = 0;
  uint8_t NodeNumber = 1;
  uint8_t Filler = 0;
};

class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  // The directory, without a final slash.
  const std::string& Directory() const { return Root; }
  // Directory() + "/" + Name.
  std::string PathOf(const std::string& Name) const;

  // The 10000 and 1453 bytes of the two records.
  std::string ConfigRecord(const BoardConfigFields& Fields) const;
  static std::string DoorInfoRecord(const DoorInfoFields& Fields);

  // Writes CONFIG.<Extension> and QVRDOOR.<Extension>.
  void WriteConfig(const std::string& Extension, const BoardConfigFields& Fields = {});
  void WriteDoorInfo(const std::string& Extension, const DoorInfoFields& Fields = {});

  void WriteFile(const std::string& Name, const std::string& Bytes) const;
  std::string ReadFile(const std::string& Name) const;
  bool Exists(const std::string& Name) const;

 private:
  std::string Root;
};
