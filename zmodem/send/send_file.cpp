// One file of a download: lookup, node status, the start of a ZModem session
// (start string "rz" CR, ZRQINIT, the receiver's ZRINIT), the offer and the
// data, and after the last file of the list the ZFIN exchange. Every file is a
// session of its own, except in fast mode, where a file that follows one the
// receiver took goes on in the same session.
//
// The file is opened under the name as the list gives it (a directory part
// included), while the node status, the status window and the information
// block carry the bare name. A file too large for ZModem's 32-bit positions
// (or for this door's 31-bit counts) is not offered at all: like a line that
// names no file, it gets its failed record, with its own reason, and the list
// goes on. A failure once the file is open ends the session with the cancel
// sequence and no ZFIN.
#include "zmodem/send/send_file.h"

#include <cstring>
#include <string>

#include "board/node_status.h"
#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/file_outcome.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/send/batch_left.h"
#include "zmodem/send/finish_batch.h"
#include "zmodem/send/offer.h"
#include "zmodem/send/receiver_init.h"
#include "zmodem/send/sender_state.h"

namespace {

void ResetStatus() {
  Transfer.ErrorCount = 0;
  Transfer.StartTick = 0;
  Transfer.StartOffset = 0;
  Transfer.BytesDone = 0;
  Transfer.FileSize = 0;
  Transfer.BlockSize = 0;
  Transfer.FileName.clear();
  Transfer.CrcKind.clear();
  Transfer.StatusText.clear();
  Transfer.Disposition = FileDisposition::New;
  Transfer.Reason = FileReason::Unknown;
}

// Seconds the file takes at the line speed, 0 for speeds below 10 bit/s, at
// most what the status block holds.
uint16_t EstimateSeconds(int32_t Size, int32_t LineSpeed) {
  int32_t BytesPerSecond = LineSpeed / 10;
  if (BytesPerSecond <= 0) return 0;
  int32_t Seconds = Size / BytesPerSecond;
  return uint16_t(Seconds > 65535 ? 65535 : Seconds);
}

// The receive time-out follows the line speed: slow lines wait longer for a
// header, never less than 180 ticks (about ten seconds).
int16_t ReceiveTimeout(int32_t LineSpeed) {
  int32_t Ticks = LineSpeed > 0 ? (614400 / LineSpeed) * 10 / 18 : 180;
  if (Ticks < 180) Ticks = 180;
  return int16_t(Ticks > 32767 ? 32767 : Ticks);
}

void AnnounceFile() {
  WriteNodeStatus(ActivitySending,
                  Engine.CurrentFileName + " (" + std::to_string(Engine.FileCounter) + ")");
  ++Engine.FileCounter;
  Transfer.FileName = Engine.CurrentFileName.substr(0, 255);
  Transfer.FileSize = Engine.CurrentFileSize;
  Transfer.EstimatedSeconds = EstimateSeconds(Engine.CurrentFileSize, Engine.LineSpeed);
}

void BuildFileInfoBlock(uint32_t Mode) {
  BatchLeft Left = TakeBatchFile(uint64_t(Engine.CurrentFileSize));
  std::memset(Engine.TxBuffer, 0, sizeof Engine.TxBuffer);
  Engine.FileInfoLength = BuildFileInfo({Engine.CurrentFileName, Engine.CurrentFileSize,
                                         Engine.CurrentFileTime, Mode, Left.Files, Left.Bytes},
                                        Engine.TxBuffer);
}

void SendStartString() {
  const uint8_t Start[] = {'r', 'z', CR, 0};
  std::memcpy(Engine.AttnString, Start, sizeof Start);
  SendAttention(Engine.AttnString);
  std::memset(Engine.AttnString, 0, sizeof Engine.AttnString);
}

// The start of a session: the start string, ZRQINIT and the receiver's ZRINIT.
bool OpenSession() {
  SendStartString();
  StorePosition(0);
  Transfer.StartTick = int32_t(StampTickCount());
  SendHexHeader(ZRQINIT, Engine.TxHeader);
  return AwaitReceiverInit() == 0;
}

// In fast mode a file follows the one before in the same session, offered as
// soon as the receiver has taken that one (a peer that ends the session after
// a file does so with ZFIN, not by waiting for another ZRQINIT). Otherwise
// every file opens a session of its own.
bool StartFile() {
  bool Continue = Engine.FastMode && Sender.ReceiverWaiting;
  Sender.ReceiverWaiting = false;
  if (!Continue) return OpenSession();
  Transfer.StartTick = int32_t(StampTickCount());
  ShowAgreedCrc();
  return true;
}

// The line's one record, by its result. A blank line names no file and has
// none.
void LogResult(std::string_view FileToSend, int16_t Result) {
  switch (Result) {
    case SendComplete: LogFileOutcome(LogSent, false, false); return;
    case SendSkipped:
      Transfer.Reason = FileReason::CallerSkipped;
      LogFileOutcome(LogSent, true, false);
      return;
    case SendNotFound: LogUnsentFile(FileToSend, FileReason::NotFound); return;
    case SendTooLarge: LogUnsentFile(FileToSend, Transfer.Reason); return;
    case SendNoCarrier: LogUnsentFile(FileToSend, FileReason::LostCarrier); return;
    case SendNoPort: LogUnsentFile(FileToSend, FileReason::NoPort); return;
    case SendOpenFailed: Transfer.Reason = FileReason::OpenFailed; break;
    case SendNoReceiver:
      if (Transfer.Reason == FileReason::Unknown) Transfer.Reason = FileReason::NoReceiver;
      break;
  }
  if (!ComCarrier()) Transfer.Reason = FileReason::LostCarrier;
  LogFileOutcome(LogSent, false, true);
}

// From the session's start to the end of the file's data; the result.
int16_t RunSession(std::string_view FileToSend) {
  if (!ComCarrier()) {
    PostStatus("Lost carrier");
    DelayMs(600);
    return SendNoCarrier;
  }
  FoundFile Found;
  if (!FindFileInfo(FileToSend, Found)) {
    PostStatus("Unable to find/open file");
    DelayMs(600);
    return SendNotFound;
  }
  if ((Transfer.Reason = SizeRefusal(Found.Size)) != FileReason::Unknown) {
    PostStatus(std::string("File ") + FileReasonText(Transfer.Reason));
    DelayMs(600);
    return SendTooLarge;
  }
  Engine.CurrentFileName = Found.Name;
  Engine.CurrentFileSize = int32_t(Found.Size);
  Engine.CurrentFileTime = Found.Time;
  AnnounceFile();
  BuildFileInfoBlock(Found.Mode);
  Engine.RxTimeout = ReceiveTimeout(Engine.LineSpeed);
  if (!StartFile()) return SendNoReceiver;
  if (!OpenTransferFileToRead(Sender.File, FileToSend)) {
    Transfer.StatusText = "Failure to open file";
    return SendOpenFailed;
  }
  int16_t Offered = OfferFile();
  CloseTransferFile(Sender.File);
  if (Offered < 0) return SendFailed;
  return Offered == 5 ? SendSkipped : SendComplete;
}

// After the record: the cancel sequence for a file that failed once the
// receiver had answered; after a file sent or skipped, ZFIN for the last line,
// else the receiver waits for the next file (or for the ZFIN that
// CloseDownloadSession sends when no later line names a file that is sent).
void EndSession(int16_t Result, bool LastFile) {
  switch (Result) {
    case SendOpenFailed:
    case SendFailed: SendCancel(); return;
    case SendComplete:
    case SendSkipped:
      if (LastFile)
        FinishBatch();
      else
        Sender.ReceiverWaiting = true;
      return;
  }
}

}  // namespace

void LogUnsentFile(std::string_view FileToSend, FileReason Reason) {
  if (FileToSend.empty()) return;
  Engine.SendFilePath.assign(FileToSend.substr(0, 255));
  Transfer.FileName.assign(BareName(FileToSend.substr(0, 255)));
  Transfer.BytesDone = 0;
  Transfer.StartTick = int32_t(StampTickCount());
  Transfer.Reason = Reason;
  LogFileOutcome(LogSent, false, true);
}

int16_t SendOneFile(std::string_view FileToSend, int32_t Speed, bool LastFile, uint16_t Port,
                    void (*FileStart)(), void (*Progress)()) {
  ResetStatus();
  Engine.FileStartCallback = FileStart;
  Engine.ProgressCallback = Progress;
  std::string_view Name = FileToSend.substr(0, 255);
  if (Port == 0) {
    Transfer.StatusText = "No comport!";
    CallProgress();
    LogResult(Name, SendNoPort);
    return SendNoPort;
  }
  Engine.LineSpeed = Speed;
  Engine.PortNumber = int16_t(Port);
  Engine.SendFilePath.assign(Name);
  int16_t Result = RunSession(Name);
  LogResult(Name, Result);
  EndSession(Result, LastFile);
  if (Result != SendNoCarrier && Result != SendNotFound && Result != SendTooLarge) CallProgress();
  return Result;
}

void CloseDownloadSession() {
  if (!Sender.ReceiverWaiting || !ComCarrier()) return;
  Sender.ReceiverWaiting = false;
  FinishBatch();
}
