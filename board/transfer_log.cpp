// The transfer log.
//
// A record is written after the last whole record, so a partial record left at
// the end of the log (a cut write) is overwritten rather than shifting every
// later record out of step. Control characters in the path are written as '?',
// so that a board that prints the log as text gets one line per record.
#include "board/transfer_log.h"

#include <cstring>

#include "board/config_records.h"
#include "board/dsz_log.h"
#include "platform/console/cp437.h"
#include "platform/dos/dos.h"

TransferLogState TransferLog;

namespace {

void PutInt32(uint8_t* Record, size_t At, int32_t Value) {
  uint32_t Bits = uint32_t(Value);
  for (int Byte = 0; Byte < 4; ++Byte) Record[At + Byte] = uint8_t(Bits >> (8 * Byte));
}

void BuildRecord(uint8_t* Record, const FileRecord& File) {
  std::memset(Record, 0, LogRecordSize);
  Record[DirectionAt] = File.Direction;
  std::string Path = MaskControlCharacters(File.LoggedPath);
  size_t Length = Path.size() < FilePathCapacity ? Path.size() : FilePathCapacity;
  Record[FilePathAt] = uint8_t(Length);
  std::memcpy(Record + FilePathAt + 1, Path.data(), Length);
  PutInt32(Record, ByteCountAt, File.Bytes);
  PutInt32(Record, CpsAt, RecordCps(File));
  Record[SkippedAt] = File.Skipped;
  Record[FailedAt] = File.Failed;
}

// The log open at the end of its last whole record, or a new log; -1 when
// neither can be had.
int OpenLogForAppend(const std::string& Path) {
  DosFindEntry Entry;
  if (!DosFindName(Path, DosArchive, Entry)) return DosCreate(Path);
  int Handle = DosOpen(Path, DosOpenReadWrite);
  if (Handle < 0) return -1;
  uint64_t WholeRecords = Entry.Size / LogRecordSize;
  if (DosSeek(Handle, uint32_t(WholeRecords * LogRecordSize))) return Handle;
  DosClose(Handle);
  return -1;
}

}  // namespace

std::string TransferLogPath() {
  return CountedText(ConfigRecords.Config.HomeDirectory) + "\\TRANSFER." + TransferLog.NodeParameter;
}

void AppendTransferLog(const FileRecord& File) {
  uint8_t Record[LogRecordSize];
  BuildRecord(Record, File);
  AppendDszLog(File);
  int Handle = OpenLogForAppend(TransferLogPath());
  if (Handle < 0) return;
  uint32_t Written = 0;
  DosWrite(Handle, Record, LogRecordSize, Written);
  DosClose(Handle);
}
