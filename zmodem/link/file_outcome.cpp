// The record of the file that has ended.
//
// The transfer log names a file by the upload directory and the name the
// status shows (a sent file has no upload directory, so only a backslash and
// its name), DSZLOG by its host path: a sent file as the download list names
// it, a received one in the upload directory.
#include "zmodem/link/file_outcome.h"

#include <cerrno>
#include <string>

#include "board/file_tally.h"
#include "board/operator_log.h"
#include "board/transfer_log.h"
#include "platform/pc/clock.h"
#include "platform/dos/dos.h"
#include "serial/com.h"
#include "zmodem/link/state.h"

namespace {

std::string LoggedFilePath() {
  std::string Path = Engine.UploadDirectory;
  if (!Path.empty() && Path.back() == '\\') Path.pop_back();
  return Path + "\\" + Transfer.FileName;
}

std::string MovedFileHostPath(uint8_t Direction) {
  if (Direction == LogSent) return HostPath(Engine.SendFilePath);
  return HostPath(Engine.UploadDirectory + Engine.CurrentFileName);
}

FileReason ReasonOf(bool Skipped, bool Failed, uint8_t Direction) {
  if (!Skipped && !Failed) return FileReason::Complete;
  // the engine sees a stalled line as a lost carrier; the records tell them apart
  if (Transfer.Reason == FileReason::LostCarrier && ComLineStalled()) return FileReason::LineStalled;
  if (Transfer.Reason != FileReason::Unknown) return Transfer.Reason;
  if (Skipped) return Direction == LogSent ? FileReason::CallerSkipped : FileReason::Skipped;
  return FileReason::Unknown;
}

}  // namespace

FileRecord CurrentFileRecord(uint8_t Direction, bool Skipped, bool Failed) {
  FileRecord Record;
  Record.Direction = Direction;
  Record.LoggedPath = LoggedFilePath();
  Record.HostPath = MovedFileHostPath(Direction);
  Record.Bytes = Transfer.BytesDone;
  Record.Seconds = int32_t(StampTickCount() - uint32_t(Transfer.StartTick)) / 18;
  Record.LineSpeed = Engine.LineSpeed;
  Record.Errors = Transfer.ErrorCount;
  Record.BlockSize = Transfer.BlockSize;
  Record.Skipped = Skipped;
  Record.Failed = Failed;
  Record.Reason = ReasonOf(Skipped, Failed, Direction);
  return Record;
}

void LogFileOutcome(uint8_t Direction, bool Skipped, bool Failed) {
  FileRecord Record = CurrentFileRecord(Direction, Skipped, Failed);
  AppendTransferLog(Record);
  TallyFile(Record);
  LogFileToOperator(Record, Transfer.CrcKind);
}

FileReason WriteFailureReason(FileReason Otherwise) {
  bool NoRoom = Dos.LastError == ENOSPC || Dos.LastError == EDQUOT;
  return NoRoom ? FileReason::DiskFull : Otherwise;
}

void NameFailure(FileReason Reason) {
  if (Transfer.Reason == FileReason::Unknown) Transfer.Reason = Reason;
}
