// The offer of a file: ZFILE asking for crash recovery (ZCRESUM), the
// information block in one ZCRCW subpacket, and the receiver's answer.
//
// ZRINIT in answer is passed over; ZCRC is answered with the CRC-32 of as many
// bytes from the file's start as the request counts (the whole file for 0) and
// the file is offered again; anything not understood brings another
// offer. Both kinds of repeat are bounded by RepeatLimit, after which the offer
// fails as after a time-out: as "no answer" when nothing but time-outs and
// noise came back, as "too many errors" when the receiver did answer.
#include "zmodem/send/offer.h"

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/file_crc.h"
#include "zmodem/link/file_outcome.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/pauses.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"
#include "zmodem/send/file_reader.h"
#include "zmodem/send/sender_state.h"
#include "zmodem/send/stream.h"

namespace {

bool LineStillUsable() {
  if (EscapeKeyPressed()) {
    Transfer.Reason = FileReason::KeyboardAbort;
    PostStatus("Aborted from keyboard");
    DelayMs(600);
    return false;
  }
  if (!ComCarrier()) {
    Transfer.Reason = FileReason::LostCarrier;
    PostStatus("Lost carrier");
    DelayMs(600);
    return false;
  }
  return true;
}

void SendOffer() {
  Engine.TxHeader = {0, 0, 0, ZCRESUM};
  SendBinHeader(ZFILE, Engine.TxHeader);
  SendData(Engine.TxBuffer, Engine.FileInfoLength, ZCRCW);
  PauseBeforeListening(500);
}

// The receiver's answer to the offer, ZRINIT passed over; too many of them
// count as a time-out.
int16_t ReadAnswer(int& Repeats) {
  int16_t Answer;
  while ((Answer = GetHeader(Engine.RxHeader)) == ZRINIT) {
    if (++Repeats <= RepeatLimit) continue;
    NameFailure(FileReason::ProtocolFailed);
    PostStatus("Timeout");
    return LinkTimeout;
  }
  return Answer;
}

void AnswerCrcRequest() {
  StorePosition(FileCrc32(Sender.File, uint32_t(Engine.RxPosition)));
  SendHexHeader(ZCRC, Engine.TxHeader);
}

int16_t StartData() {
  if (!SeekSentFile(Engine.RxPosition)) {
    Transfer.StatusText = "File positioning error";
    Transfer.Reason = FileReason::ProtocolFailed;
    SendHexHeader(ZFERR, Engine.TxHeader);
    return -1;
  }
  Transfer.Disposition = Engine.RxPosition != 0 ? FileDisposition::Resume : FileDisposition::New;
  Transfer.StartOffset = Engine.RxPosition;
  CallFileStart();
  Engine.TxPosition = Engine.RxPosition;
  return StreamData();
}

}  // namespace

int16_t OfferFile() {
  Transfer.ErrorCount = 0;
  Transfer.BytesDone = 0;
  bool Answered = false;  // a header came back, though not one that moves the offer on
  for (int Repeats = 0; Repeats <= RepeatLimit; ++Repeats) {
    if (!LineStillUsable()) return -1;
    SendOffer();
    int16_t Answer = ReadAnswer(Repeats);
    switch (Answer) {
      case ZCRC: AnswerCrcRequest(); break;
      case ZSKIP: return 5;
      case ZRPOS: return StartData();
      case ZCAN:
      case ZABORT:
      case ZFIN:
        NameFailure(FileReason::Cancelled);
        return -1;
      case LinkTimeout:
        NameFailure(FileReason::NoAnswer);
        return -1;
      case LinkCarrierLost:
        NameFailure(FileReason::LostCarrier);
        return -1;
    }
    Answered = Answered || IsFrameType(Answer);
  }
  NameFailure(Answered ? FileReason::ProtocolFailed : FileReason::NoAnswer);
  PostStatus("Timeout");
  return -1;
}
