// Loading the board's configuration and door-information records.
//
// A record is read whole into a local copy and taken only when the file held
// all of it, so a failed load leaves the previous contents in place.
#include "board/config_records.h"

#include <cstring>

#include "platform/dos/dos.h"

ConfigRecordsState ConfigRecords;

namespace {

int ReadRecord(std::string_view Path, void* Record, uint32_t Size) {
  int Handle = DosOpen(Path, DosOpenRead);
  if (Handle < 0) return Dos.LastError;
  uint32_t Got = 0;
  int Error = DosRead(Handle, Record, Size, Got) ? 0 : Dos.LastError;
  DosClose(Handle);
  if (Error != 0) return Error;
  return Got < Size ? RecordTooShort : 0;
}

}  // namespace

int LoadDoorConfig(std::string_view Path) {
  DoorConfig Loaded;
  int Error = ReadRecord(Path, &Loaded, sizeof Loaded);
  if (Error == 0) ConfigRecords.Config = Loaded;
  return Error;
}

int LoadDoorInfo(std::string_view Path) {
  DoorInfo Loaded;
  int Error = ReadRecord(Path, &Loaded, sizeof Loaded);
  if (Error == 0) ConfigRecords.Info = Loaded;
  return Error;
}

void UseEmptyDoorInfo(uint8_t NodeNumber) {
  ConfigRecords.Info = DoorInfo{};
  ConfigRecords.Info.NodeNumber = NodeNumber;
}

std::string RecordErrorText(int Error) {
  if (Error == RecordTooShort) return "the file is shorter than one record";
  return strerror(Error);
}
