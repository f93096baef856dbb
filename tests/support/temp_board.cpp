// The temporary board home and its two records.
#include "tests/support/temp_board.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Builds fixed-size binary records in a temporary directory and reads and writes files there. Each
// record starts as a string full of the filler byte, and the fields are then laid over it at fixed
// offsets, texts as a length byte followed by their characters. The directory lives exactly as
// long as the TempBoard object.
void PutCounted(std::string& Record, size_t Offset, const std::string& Text) {
  Record[Offset] = char(uint8_t(Text.size()));
  Record.replace(Offset + 1, Text.size(), Text);
}

void PutLong(std::string& Record, size_t Offset, uint32_t Value) {
  // The low byte goes first whatever the host's byte order: 01020304h is stored as 04 03 02 01.
  for (int I = 0; I < 4; ++I) Record[Offset + I] = char(Value >> (8 * I));
}

}  // namespace

TempBoard::TempBoard() {
  // mkdtemp writes the chosen name over the X's, so this has to be a modifiable array.
  char Template[] = "/tmp/qvrz-board-XXXXXX";
  if (!mkdtemp(Template)) throw std::runtime_error("mkdtemp failed");
  Root = Template;
}

TempBoard::~TempBoard() {
  // With an error code remove_all reports failures without throwing a filesystem error out of the
  // destructor.
  std::error_code Ignored;
  std::filesystem::remove_all(Root, Ignored);
}

std::string TempBoard::PathOf(const std::string& Name) const { return Root + "/" + Name; }

std::string TempBoard::ConfigRecord(const BoardConfigFields& Fields) const {
  std::string Record(10000, char(Fields.Filler));
  PutCounted(Record, 174, Fields.HomeDirectory.empty() ? Root : Fields.HomeDirectory);
  PutCounted(Record, 540, Fields.SkipListDirectory);
  PutLong(Record, 858, Fields.ConfigValue);
  Record[1539] = char(Fields.HighestNode);
  return Record;
}

std::string TempBoard::DoorInfoRecord(const DoorInfoFields& Fields) {
  std::string Record(1453, char(Fields.Filler));
  // InfoText1 has room for 30 characters: its length byte is at 0 and the length byte of InfoText2
  // at 31.
  PutCounted(Record, 0, Fields.InfoText1);
  PutCounted(Record, 31, Fields.InfoText2);
  PutLong(Record, 206, Fields.InfoValue4);
  PutLong(Record, 368, Fields.InfoValue2);
  PutLong(Record, 384, Fields.InfoValue3);
  Record[525] = char(Fields.InfoByte1);
  PutLong(Record, 1114, Fields.InfoValue1);
  Record[1118] = char(Fields.NodeNumber);
  Record[1119] = char(Fields.InfoByte2);
  return Record;
}

void TempBoard::WriteConfig(const std::string& Extension, const BoardConfigFields& Fields) {
  WriteFile("CONFIG." + Extension, ConfigRecord(Fields));
}

void TempBoard::WriteDoorInfo(const std::string& Extension, const DoorInfoFields& Fields) {
  WriteFile("QVRDOOR." + Extension, DoorInfoRecord(Fields));
}

void TempBoard::WriteFile(const std::string& Name, const std::string& Bytes) const {
  std::ofstream Out(PathOf(Name), std::ios::binary | std::ios::trunc);
  Out << Bytes;
  if (!Out) throw std::runtime_error("cannot write " + PathOf(Name));
}

std::string TempBoard::ReadFile(const std::string& Name) const {
  std::ifstream In(PathOf(Name), std::ios::binary);
  std::ostringstream Bytes;
  // A file that cannot be opened yields an empty string, just as an empty file does; Exists tells
  // them apart.
  Bytes << In.rdbuf();
  return Bytes.str();
}

bool TempBoard::Exists(const std::string& Name) const { return std::filesystem::exists(PathOf(Name)); }
