// The receiver's handshake: what it answers to each frame the sender sends
// between files, and the closing ZFIN exchange.
//
// A try sends one ZRINIT and reads headers. After a frame that is answered in
// place (ZSINIT, ZFREECNT, or a ZFILE or ZCOMMAND whose subpacket failed) the
// sender speaks next, so later headers of that try are read without a fresh
// ZRINIT; ten unusable headers in a row there end the handshake as "Timeout",
// so a silent caller cannot hold the node. Nor can a talkative one: frames
// answered in place do not move the handshake on, so the twentieth of them in
// one handshake, or any header once it has run for 100 seconds after one of
// them, ends it as "Timeout" too (with the last header wait, within two
// minutes).
//
// A handshake that fails names why in Transfer.Reason, for the file before it:
// "no answer" when no header came whole (the caller's program went silent or
// left ZModem), "too many errors" when headers came that did not move it on.
#include "zmodem/receive/handshake.h"

#include <cstring>

#include "platform/pc/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/subpackets.h"

namespace {

constexpr int HandshakeTries = 10;
constexpr int QuietHeaderLimit = 10;  // unusable headers in a row after an answered frame
constexpr int ComplLimit = 11;        // ZCOMPL answers to a ZCOMMAND
constexpr int16_t TryUsedUp = -100;   // internal: the try ended without a result
constexpr int AnsweredFrameLimit = 20;      // frames answered in place in one handshake
constexpr uint32_t HandshakeTicks = 1820;   // about 100 s

// What one handshake has spent on frames that do not move it on.
struct HandshakeSpent {
  uint32_t StartTick = 0;
  int AnsweredFrames = 0;
  bool Heard = false;  // a header that did not move the handshake on came whole
};

// Result, with Reason as why the handshake failed; a cancel that the sysop's
// ESC sent stays the sysop's.
int16_t Failed(int16_t Result, FileReason Reason) {
  bool FromKeyboard = Reason == FileReason::Cancelled && Transfer.Reason == FileReason::KeyboardAbort;
  if (!FromKeyboard) Transfer.Reason = Reason;
  return Result;
}

// A handshake that ran out of tries or budget.
int16_t TimedOut(FileReason Reason) {
  Transfer.StatusText = "Timeout";
  return Failed(-1, Reason);
}

FileReason Unanswered(const HandshakeSpent& Spent) {
  return Spent.Heard ? FileReason::ProtocolFailed : FileReason::NoAnswer;
}

bool OverBudget(const HandshakeSpent& Spent) {
  return Spent.AnsweredFrames >= AnsweredFrameLimit ||
         ReadTickCount() - Spent.StartTick > HandshakeTicks;
}

// Reads a subpacket of at most Limit bytes; true when it ended intact with ZCRCW.
bool ReadIntactSubpacket(uint8_t* Buffer, int16_t Limit) {
  return ReceiveData(Buffer, Limit) == FrameEndFlag + ZCRCW;
}

void SendReplyHeader() {
  StorePosition(0);
  Engine.TxHeader[ZF0] = CANFDX | CANOVIO | CANBRK | (Engine.AllowCrc32 ? CANFC32 : 0);
  SendHexHeader(Engine.ReplyFrameType, Engine.TxHeader);
  Engine.ReplyFrameType = ZRINIT;  // a ZSKIP goes out once; repeats are ZRINIT
}

// The command text is never executed: the sender is told it completed until it
// sends ZFIN, then the batch closes.
void AnswerCommand() {
  StorePosition(0);
  for (int Sent = 1; Sent <= ComplLimit; ++Sent) {
    SendHexHeader(ZCOMPL, Engine.TxHeader);
    if (Sent == ComplLimit || GetHeader(Engine.RxHeader) == ZFIN) break;
  }
  FinishExchange();
}

// Reads headers for one try. Returns the handshake's result, or TryUsedUp.
int16_t AnswerHeaders(HandshakeSpent& Spent) {
  bool Answered = false;  // a frame was answered in place: read on without ZRINIT
  int QuietHeaders = 0;
  for (;;) {
    int16_t Type = GetHeader(Engine.RxHeader);
    switch (Type) {
      case ZFILE:
        Engine.ConversionOption = Engine.RxHeader[ZF0];
        Engine.ManagementOption = Engine.RxHeader[ZF1];
        Engine.ReplyFrameType = ZRINIT;
        if (ReadIntactSubpacket(Engine.RxBuffer, RxBufferSize)) return ZFILE;
        SendHexHeader(ZNAK, Engine.TxHeader);
        break;
      case ZSINIT:
        SendHexHeader(ReadIntactSubpacket(Engine.AttnString, AttnStringSize - 1) ? ZACK : ZNAK,
                      Engine.TxHeader);
        break;
      case ZFREECNT:
        StorePosition(DosFreeSpace());
        SendHexHeader(ZACK, Engine.TxHeader);
        break;
      case ZCOMMAND:
        if (ReadIntactSubpacket(Engine.RxBuffer, RxBufferSize)) {
          AnswerCommand();
          return ZCOMPL;
        }
        SendHexHeader(ZNAK, Engine.TxHeader);
        break;
      case ZFIN:
      case ZCOMPL:
        return ZCOMPL;
      case ZCAN:
        return Failed(Type, FileReason::Cancelled);
      case LinkCarrierLost:
        return Failed(Type, FileReason::LostCarrier);
      default:
        Spent.Heard = Spent.Heard || IsFrameType(Type);
        if (!Answered) return TryUsedUp;
        if (++QuietHeaders >= QuietHeaderLimit) return TimedOut(Unanswered(Spent));
        if (OverBudget(Spent)) return TimedOut(FileReason::ProtocolFailed);
        continue;
    }
    Answered = true;
    QuietHeaders = 0;
    ++Spent.AnsweredFrames;
    if (OverBudget(Spent)) return TimedOut(FileReason::ProtocolFailed);
  }
}

}  // namespace

int16_t ReceiverHandshake() {
  std::memset(Engine.AttnString, 0, AttnStringSize);
  HandshakeSpent Spent{.StartTick = StampTickCount()};
  for (int Try = 0; Try < HandshakeTries; ++Try) {
    if (!ComCarrier()) {
      PostStatus("Lost carrier");
      DelayMs(600);
      return Failed(-1, FileReason::LostCarrier);
    }
    SendReplyHeader();
    int16_t Result = AnswerHeaders(Spent);
    if (Result != TryUsedUp) return Result;
  }
  return TimedOut(Unanswered(Spent));
}

void FinishExchange() {
  StorePosition(uint32_t(Engine.RxPosition));
  ComPurge();
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    SendHexHeader(ZFIN, Engine.TxHeader);
    int16_t Reply = ReadByteTimed(2);
    if (Reply == LinkTimeout || Reply == LinkCarrierLost) return;
    ComPurge();
    if (Reply == OverAndOut) return;
  }
}
