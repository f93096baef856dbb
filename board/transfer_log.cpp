// The transfer log.
//
// A record is written after the last whole record, so a partial record left at
// the end of the log (a cut write) is overwritten rather than shifting every
// later record out of step.
#include "board/transfer_log.h"

#include <cstring>

#include "board/config_records.h"
#include "board/dsz_log.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "zmodem/link/state.h"

TransferLogState TransferLog;

namespace {

void PutInt32(uint8_t* Record, size_t At, int32_t Value) {
  uint32_t Bits = uint32_t(Value);
  for (int Byte = 0; Byte < 4; ++Byte) Record[At + Byte] = uint8_t(Bits >> (8 * Byte));
}

std::string LoggedFilePath() {
  std::string Path = Engine.UploadDirectory;
  if (!Path.empty() && Path.back() == '\\') Path.pop_back();
  return Path + "\\" + Transfer.FileName;
}

int32_t CharactersPerSecond() {
  int32_t ElapsedSeconds = int32_t(uint32_t(ReadTickCount()) - uint32_t(Transfer.StartTick)) / 18;
  int32_t Divisor = ElapsedSeconds + 1;
  return Transfer.BytesDone / (Divisor > 0 ? Divisor : 1);
}

void BuildRecord(uint8_t* Record, bool Skipped, bool Failed, uint8_t Direction, int32_t Cps) {
  std::memset(Record, 0, LogRecordSize);
  Record[DirectionAt] = Direction;
  std::string Path = LoggedFilePath();
  size_t Length = Path.size() < FilePathCapacity ? Path.size() : FilePathCapacity;
  Record[FilePathAt] = uint8_t(Length);
  std::memcpy(Record + FilePathAt + 1, Path.data(), Length);
  PutInt32(Record, ByteCountAt, Transfer.BytesDone);
  PutInt32(Record, CpsAt, Cps);
  Record[SkippedAt] = Skipped;
  Record[FailedAt] = Failed;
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

void AppendTransferLog(bool Skipped, bool Failed, uint8_t Direction) {
  uint8_t Record[LogRecordSize];
  int32_t Cps = CharactersPerSecond();
  BuildRecord(Record, Skipped, Failed, Direction, Cps);
  AppendDszLog(Skipped, Failed, Direction, Cps);
  int Handle = OpenLogForAppend(TransferLogPath());
  if (Handle < 0) return;
  uint32_t Written = 0;
  DosWrite(Handle, Record, LogRecordSize, Written);
  DosClose(Handle);
}
