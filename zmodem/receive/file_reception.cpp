// The data phase of one file.
//
// Three states: Reposition (a ZRPOS at the offset expected), Await header, and
// Data (subpackets of one ZDATA frame). Every subpacket is written before it is
// acknowledged; ZCRCQ and ZCRCW are answered with a ZACK at the offset after
// them, ZCRCW and ZCRCE end the frame. Each error costs one of ten retries and
// sends a fresh ZRPOS; every subpacket written restores the ten.
//
// After a ZRPOS for an error, what the sender sent before it reached the sender
// is still on its way: on a line with latency, many subpackets and perhaps a
// ZDATA or ZEOF for an older offset. Those are not new errors: they are skipped,
// without a ZRPOS or a retry, until a ZDATA for the offset asked for arrives or
// a header time-out (RxTimeout) has passed since the ZRPOS; only then does the
// next error count. So one error costs one ZRPOS and one retry at any latency.
//
// Frames that bring no data cost a retry as well: a repeated offer, a ZEOF at
// another offset and an empty subpacket. A sender may send each of them now and
// then, but one that sends nothing else for ever would otherwise hold the node
// for ever.
//
// A file whose retries are used up fails as "no answer" when nothing whole came
// from the caller since the last subpacket written (time-outs and noise only:
// its program went silent, or left ZModem for its terminal), else as "too many
// errors".
//
// Offsets are kept below 2^31: a subpacket that would carry the file past that
// ends the file as failed instead of wrapping to a negative offset.
#include "zmodem/receive/file_reception.h"

#include <cstdint>
#include <cstdio>

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/file_outcome.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/admission.h"
#include "zmodem/receive/receiver_state.h"

namespace {

constexpr int16_t RetryBudget = 10;
constexpr int32_t LargestOffset = INT32_MAX;

// What the data phase does next. Reposition sends the first ZRPOS of the file,
// Resend one for an error.
enum class Step { Reposition, Resend, AwaitHeader, Data, Complete, Fail };

// Counts a retry; false once they are used up, which names the file's end
// unless something more telling ended it first.
bool RetryLeft() {
  if (--Receiver.RetriesLeft >= 0) return true;
  NameFailure(Receiver.Heard ? FileReason::ProtocolFailed : FileReason::NoAnswer);
  return false;
}

void SendPositionHeader(uint8_t Type) {
  StorePosition(uint32_t(Receiver.ReceivedBytes));
  SendHexHeader(Type, Engine.TxHeader);
}

void SetEstimatedSeconds() {
  int32_t BytesPerSecond = Engine.LineSpeed / 10;
  int32_t Remaining = Transfer.FileSize - Engine.ResumeOffset;
  Transfer.EstimatedSeconds = BytesPerSecond > 0 ? uint16_t(Remaining / BytesPerSecond) : 0;
}

// Data subpackets are received straight into the write buffer's room.
static_assert(RxBufferSize <= WriteBufferSpare);

// Writes the subpacket that ReceiveData stored at Data; 0, or -1 after a failed write.
int16_t SaveSubpacket(const uint8_t* Data) {
  if (Engine.RxCount > 0) {
    Receiver.RetriesLeft = RetryBudget;
    Receiver.Heard = false;  // the retries count afresh, and so does what they hear
  }
  if (Receiver.ReceivedBytes > LargestOffset - Engine.RxCount) {
    Transfer.Reason = FileReason::TooLargeForDoor;
    PostStatus("File too large for this door");
    DelayMs(600);
    return -1;
  }
  if (Engine.RtsFlowControl) ComLowerRts(uint16_t(Engine.PortNumber));
  bool Written = WriteTransferBlock(Receiver.ReceiveFile, Data, Engine.RxCount);
  if (!Written) {
    Transfer.Reason = WriteFailureReason();
    PostStatus("Disk write error");
    DelayMs(600);
  }
  if (Engine.RtsFlowControl) ComRaiseRts(uint16_t(Engine.PortNumber));
  Receiver.ReceivedBytes += Engine.RxCount;
  Transfer.BytesDone = Receiver.ReceivedBytes - Transfer.StartOffset;
  return Written ? 0 : -1;
}

// "<offset> : Bad CRC" and the like, for the subpacket that failed.
void PostSubpacketError(const char* What) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%ld : %s", long(Transfer.StartOffset) + Transfer.BytesDone, What);
  Transfer.StatusText = Text;
}

// True while data sent before the last ZRPOS may still arrive.
bool StaleDataExpected() {
  if (Receiver.Resending && int32_t(ReadTickCount() - Receiver.StaleUntil) > 0)
    Receiver.Resending = false;
  return Receiver.Resending;
}

Step AwaitHeader() {
  bool Stale = StaleDataExpected();
  int16_t Type = Stale ? GetHeaderAfterStale(Engine.RxHeader, Receiver.StaleUntil)
                       : GetHeader(Engine.RxHeader);
  bool AtOffset = Engine.RxPosition == Receiver.ReceivedBytes;
  Receiver.Heard = Receiver.Heard || IsFrameType(Type);
  if (Stale && !AtOffset && (Type == ZDATA || Type == ZEOF || Type == ZNAK)) return Step::AwaitHeader;
  switch (Type) {
    case ZDATA:
      if (AtOffset) return Step::Data;
      ++Transfer.ErrorCount;
      if (!RetryLeft()) return Step::Fail;
      Transfer.StatusText = "Bad position";
      SendAttention(Engine.AttnString);
      return Step::Resend;
    case ZNAK:
    case LinkTimeout:
      return RetryLeft() ? Step::Resend : Step::Fail;
    case LinkError:
      if (!RetryLeft()) return Step::Fail;
      SendAttention(Engine.AttnString);
      return Step::Resend;
    case ZFILE:
      ReceiveData(Engine.RxBuffer, RxBufferSize);  // the repeated offer is not read again
      return RetryLeft() ? Step::Resend : Step::Fail;
    case ZEOF:
      if (AtOffset) return Step::Complete;
      return RetryLeft() ? Step::AwaitHeader : Step::Fail;
    case LinkCarrierLost:
      Transfer.Reason = FileReason::LostCarrier;
      return Step::Fail;
    case ZCAN:
    case LinkCancelled:
    case ZABORT:
    case ZFIN:
      NameFailure(FileReason::Cancelled);
      return Step::Fail;
    default:
      NameFailure(FileReason::ProtocolFailed);
      return Step::Fail;
  }
}

// Reads the subpackets of one frame and returns the step after it. A failed
// write has posted its message already (WriteFailed).
Step ReadFrame(bool& WriteFailed) {
  for (;;) {
    CallProgress();
    uint8_t* Data = WriteBufferRoom();
    int16_t End = ReceiveData(Data, RxBufferSize);
    Transfer.BlockSize = Engine.RxCount;
    switch (End) {
      case FrameEndFlag + ZCRCW:
      case FrameEndFlag + ZCRCQ:
      case FrameEndFlag + ZCRCG:
      case FrameEndFlag + ZCRCE:
        if (Engine.RxCount == 0 && !RetryLeft()) return Step::Fail;
        if (SaveSubpacket(Data) < 0) {
          WriteFailed = true;
          return Step::Fail;
        }
        if (End == FrameEndFlag + ZCRCW || End == FrameEndFlag + ZCRCQ) SendPositionHeader(ZACK);
        if (End == FrameEndFlag + ZCRCW || End == FrameEndFlag + ZCRCE) return Step::AwaitHeader;
        continue;
      case LinkError:
        ++Transfer.ErrorCount;
        PostSubpacketError("Bad CRC");
        return RetryLeft() ? Step::Resend : Step::Fail;
      case LinkTimeout:
        ++Transfer.ErrorCount;
        PostSubpacketError("Timeout");
        return RetryLeft() ? Step::Resend : Step::Fail;
      case ZCAN:
        NameFailure(FileReason::Cancelled);
        return Step::Fail;
      case LinkCarrierLost:
        Transfer.Reason = FileReason::LostCarrier;
        return Step::Fail;
      default:
        return Step::Resend;
    }
  }
}

int16_t RunDataPhase() {
  Step Next = Step::Reposition;
  bool WriteFailed = false;
  for (;;) {
    switch (Next) {
      case Step::Reposition:
        SendPositionHeader(ZRPOS);
        Next = Step::AwaitHeader;
        break;
      case Step::Resend:
        SendPositionHeader(ZRPOS);
        Receiver.Resending = true;
        Receiver.StaleUntil = ReadTickCount() + uint32_t(int32_t(Engine.RxTimeout));
        Next = Step::AwaitHeader;
        break;
      case Step::AwaitHeader:
        Next = AwaitHeader();
        if (Next == Step::Resend) CallProgress();
        break;
      case Step::Data:
        Receiver.Resending = false;
        Next = ReadFrame(WriteFailed);
        if (Next == Step::Resend) CallProgress();
        break;
      case Step::Complete:
        return ZEOF;
      case Step::Fail:
        if (!WriteFailed) CallProgress();
        return -1;
    }
  }
}

}  // namespace

int16_t ReceiveFile() {
  int16_t Admitted = AdmitFile();
  if (Admitted != 0) {
    if (Admitted == ZSKIP) Engine.ReplyFrameType = ZSKIP;
    CallFileStart();
    return Admitted;
  }
  Receiver.RetriesLeft = RetryBudget;
  Receiver.Heard = false;
  Receiver.Resending = false;
  Receiver.ReceivedBytes = Engine.ResumeOffset;
  Transfer.StartOffset = Engine.ResumeOffset;
  Transfer.BytesDone = 0;
  SetEstimatedSeconds();
  Transfer.StatusText = "Receiving data";
  CallFileStart();
  return RunDataPhase();
}
