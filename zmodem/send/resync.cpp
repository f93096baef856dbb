// The sender's wait for the receiver's word.
//
// On a line with latency a receiver that found an error may ask for the same
// offset several times before the data sent after the first request reaches
// it (a receiver that answers every stale subpacket with a ZRPOS sends dozens).
// Going back again for each would restart the file over and over without end,
// so a ZRPOS for the offset just gone back to within EchoTicks of going back is
// taken as an echo: nothing is repositioned. A real new error at that offset
// can look the same (the first subpacket sent after going back was damaged);
// a receiver that asked for it then falls silent once the door has sent ZEOF,
// so a wait for the answer to ZEOF after an echo was passed over is short, and
// silence takes the request as meant.
//
// Time-outs have a budget of seven: the eighth in one wait fails. A frame that
// means nothing here is answered with a binary ZNAK and the wait goes on, but
// only RepeatLimit times, so a receiver that keeps talking nonsense cannot hold
// the line for ever. A wait that fails so says why for the file's records: "no
// answer" when no header came whole (a caller's program that went silent, or
// left ZModem for its terminal, whose replies are noise here), "too many
// errors" when the receiver kept sending headers that mean nothing here.
#include "zmodem/send/resync.h"

#include <string>

#include "platform/pc/clock.h"
#include "zmodem/link/file_outcome.h"
#include "platform/pc/wait.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/state.h"
#include "zmodem/send/file_reader.h"
#include "zmodem/send/sender_state.h"

namespace {

bool IsEcho() {
  return Sender.WentBack && Engine.RxPosition == Sender.WentBackTo &&
         ReadTickCount() - Sender.WentBackAt <= EchoTicks(Engine.LineSpeed);
}

// ZRPOS: go back (or forward) to the offset the receiver asks for.
int16_t Reposition() {
  if (IsEcho()) {
    Sender.EchoPassedOver = true;
    return EchoedZrpos;
  }
  if (!SeekSentFile(Engine.RxPosition)) {
    Transfer.StatusText = "File seek error";
    Transfer.Reason = FileReason::ProtocolFailed;
    return -1;
  }
  Transfer.StatusText = std::to_string(Engine.RxPosition) + " : Bad CRC";
  Engine.TxPosition = Engine.RxPosition;
  Sender.WentBack = true;
  Sender.WentBackTo = Engine.RxPosition;
  Sender.WentBackAt = ReadTickCount();
  Sender.EchoPassedOver = false;
  return ZRPOS;
}

// The next header, waiting no longer than an echo can take.
int16_t GetHeaderBriefly() {
  int16_t Kept = Engine.RxTimeout;
  Engine.RxTimeout = int16_t(EchoTicks(Engine.LineSpeed));
  int16_t Received = GetHeader(Engine.RxHeader);
  Engine.RxTimeout = Kept;
  return Received;
}

// Silence after an echo was passed over: the receiver meant it.
int16_t TakeEchoAsMeant() {
  Engine.RxPosition = Sender.WentBackTo;
  Sender.WentBack = false;
  return Reposition();
}

}  // namespace

uint32_t EchoTicks(int32_t LineSpeed) {
  constexpr uint32_t Second = 18, QueuedBytes = 2048;
  if (LineSpeed < 10) return Second;
  // 10 bits a byte and 18.2 ticks a second: bytes x 182 / bit/s ticks.
  return Second + uint32_t(uint64_t(QueuedBytes) * 182 / uint32_t(LineSpeed));
}

int16_t AwaitResync(bool EchoMeantOnSilence) {
  int TimeoutsLeft = 7;
  int Unexpected = 0;
  bool Answered = false;  // a header came whole among the unexpected
  for (bool Brief = EchoMeantOnSilence && Sender.EchoPassedOver;; Brief = false) {
    int16_t Received = Brief ? GetHeaderBriefly() : GetHeader(Engine.RxHeader);
    if (Brief && Received == LinkTimeout) return TakeEchoAsMeant();
    switch (Received) {
      case LinkTimeout:
        if (--TimeoutsLeft >= 0) continue;
        Transfer.StatusText = "Timeout";
        NameFailure(FileReason::NoAnswer);
        return -1;
      case ZCAN:
      case ZABORT:
      case ZFIN:
        Transfer.StatusText = "Aborted";
        NameFailure(FileReason::Cancelled);
        return -1;
      case LinkCarrierLost:
        Transfer.StatusText = "Aborted";
        NameFailure(FileReason::LostCarrier);
        return -1;
      case ZRPOS:
        return Reposition();
      case ZSKIP:
      case ZRINIT:
      case ZACK:
        Transfer.StatusText = "Wait for file";
        return Received;
    }
    Answered = Answered || IsFrameType(Received);
    if (++Unexpected > RepeatLimit) {
      Transfer.StatusText = "Timeout";
      NameFailure(Answered ? FileReason::ProtocolFailed : FileReason::NoAnswer);
      return -1;
    }
    Transfer.StatusText = "I dunno what happened";
    SendBinHeader(ZNAK, Engine.TxHeader);
  }
}
