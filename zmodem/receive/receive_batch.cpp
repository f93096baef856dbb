// The receiver's session: the first handshake, the per-file loop that closes,
// dates and logs every file, and the end of the batch.
//
// A file is logged only once the handshake after it has ended, so a file whose
// data all arrived is still logged as failed when that handshake fails. A file
// that admission refused is answered with ZSKIP, as a skipped one, but logged
// as failed. A file failed by the handshake after it is logged with the
// handshake's reason, a refused one with its refusal.
#include "zmodem/receive/receive_batch.h"

#include <cstring>
#include <string>

#include "board/config_records.h"
#include "board/operator_log.h"
#include "platform/pc/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/file_outcome.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"
#include "zmodem/receive/file_reception.h"
#include "zmodem/receive/handshake.h"
#include "zmodem/receive/receiver_state.h"

namespace {

void ResetStatusForNextFile() {
  Transfer.StartOffset = 0;
  Transfer.BytesDone = 0;
  Transfer.ErrorCount = 0;
  Transfer.CrcKind.clear();
  Transfer.StartTick = int32_t(StampTickCount());
  Transfer.StatusText = "Wait for File";
  Transfer.Disposition = FileDisposition::New;
  Transfer.Reason = FileReason::Unknown;
  CallProgress();
}

// Removes a new file that did not arrive whole, only while its name still
// stands for the file this door created and wrote. Whatever else stands there
// now belongs to another process (another node's upload that took the name,
// a file the sysop put there) and stays, with a note for the sysop.
void RemovePartialUpload(const TransferFile& File) {
  std::string HostFile;
  DosCreatedName Found = DosDeleteCreated(File.Handle, HostFile);
  if (Found == DosCreatedName::Removed) return;
  std::string Why = Found == DosCreatedName::Gone        ? "it is no longer under its name"
                    : Found == DosCreatedName::OtherFile ? "another file has taken its name"
                                                         : std::strerror(Dos.LastError);
  LogNoteToOperator("the partial upload \"" + HostFile + "\" is not removed: " + Why);
}

// Closes the receive file with the sender's date, or the time it arrived when
// the sender gave none; a replacement takes the old file's place when Complete,
// else it is removed. False when data could not be written or a complete
// replacement not put in place: the file is then incomplete, and the record
// counts only the bytes that reached the disk. A new file that is incomplete
// stays for a later resume, unless partial uploads are to be removed; the
// record counts its bytes all the same. It is removed while still open, so
// that its inode cannot pass to another file before the check.
bool CloseAndDateFile(bool Complete) {
  TransferFile& File = Receiver.ReceiveFile;
  uint32_t Time = Engine.CurrentFileTime == NoDosTime ? DosCurrentTime() : Engine.CurrentFileTime;
  if (Receiver.FileOpened && File.Handle >= 0) DosSetFileTime(File.Handle, Time);
  bool NewFile = Transfer.Disposition == FileDisposition::New && File.ReplacedPath.empty();
  bool Stored = FlushTransferFile(File);
  if (Receiver.FileOpened && NewFile && Engine.RemovePartialUploads && !(Complete && Stored))
    RemovePartialUpload(File);
  CloseTransferFile(File);
  if (!Receiver.FileOpened) return true;
  if (File.WriteFailed) Transfer.BytesDone = int32_t(File.StoredBytes);
  bool Whole = Complete && !File.WriteFailed;
  bool Placed = SettleReplacement(File, Whole);
  return Placed && !File.WriteFailed;
}

// Receives the files offered, the first of which is already in RxBuffer.
// 0 when the batch ended with the closing exchange; otherwise the failure.
int16_t ReceiveFiles() {
  for (;;) {
    if (!ComCarrier()) return -1;
    int16_t Result = ReceiveFile();
    CallProgress();
    if (!CloseAndDateFile(Result == ZEOF) && Result == ZEOF) {
      Transfer.Reason = WriteFailureReason();
      PostStatus("Disk write error");
      DelayMs(600);
      Result = -1;
    }
    bool Refused = Result == ZSKIP && Receiver.Refused;
    bool Skipped = Result == ZSKIP && !Refused;
    if (Result != ZEOF && Result != ZSKIP) {
      LogFileOutcome(LogReceived, Skipped, true);
      return Result;
    }
    FileReason Refusal = Transfer.Reason;
    int16_t Next = ReceiverHandshake();
    if (Next == ZFILE) {
      LogFileOutcome(LogReceived, Skipped, Refused);
      ResetStatusForNextFile();
      continue;
    }
    if (Next == ZCOMPL) {
      FinishExchange();
      Transfer.StatusText = "Transfer complete";
      LogFileOutcome(LogReceived, Skipped, Refused);
      return 0;
    }
    if (Refused) Transfer.Reason = Refusal;  // the refusal came first; else the handshake's reason
    LogFileOutcome(LogReceived, Skipped, true);
    return -1;
  }
}

// The board's directories are looked in for every file: each is resolved once,
// and after that only checked for another directory standing at its path.
void KeepBoardDirectories() {
  DosForgetDirectories();
  DosKeepDirectory(Engine.UploadDirectory);
  DosKeepDirectory(CountedText(ConfigRecords.Config.SkipListDirectory));
  DosKeepDirectory(CountedText(ConfigRecords.Config.HomeDirectory));
}

void StartBatch(std::string_view Directory, int32_t Speed, uint16_t Port) {
  Engine.LineSpeed = Speed;
  Engine.PortNumber = int16_t(Port);
  Engine.UploadDirectory.assign(Directory);
  if (!Engine.UploadDirectory.empty() && Engine.UploadDirectory.back() != '\\')
    Engine.UploadDirectory += '\\';
  Engine.RxTimeout = 180;
  Engine.ReplyFrameType = ZRINIT;
  Receiver.Offers.clear();
  KeepBoardDirectories();
}

bool RunBatch() {
  int16_t First = ReceiverHandshake();
  Transfer.StartTick = int32_t(StampTickCount());
  if (First == ZCOMPL) {
    FinishExchange();
    return true;
  }
  if (First == ZFILE && ReceiveFiles() == 0) return true;
  SendCancel();
  return false;
}

}  // namespace

bool ReceiveBatch(std::string_view Directory, int32_t Speed, uint16_t Port,
                  void (*FileStart)(), void (*Progress)()) {
  std::string Path(Directory);
  Transfer.StartOffset = 0;
  Transfer.ErrorCount = 0;
  Transfer.BlockSize = 0;
  Transfer.CrcKind.clear();
  Transfer.StatusText.clear();
  Transfer.Reason = FileReason::Unknown;
  Engine.FileStartCallback = FileStart;
  Engine.ProgressCallback = Progress;
  bool Ok = false;
  if (Port == 0) {
    PostStatus("No Comport Found!");
    DelayMs(1000);
  } else {
    StartBatch(Path, Speed, Port);
    Ok = RunBatch();
  }
  CallProgress();
  return Ok;
}
