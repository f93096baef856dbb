// The offer of a file: ZFILE asking for crash recovery (ZCRESUM), the
// information block in one ZCRCW subpacket, and the receiver's answer.
//
// ZRINIT in answer is passed over; ZCRC is answered with the CRC-32 of the whole
// file and the file is offered again; anything not understood brings another
// offer. Both kinds of repeat are bounded by RepeatLimit, after which the offer
// fails as after a time-out.
#include "zmodem/send/offer.h"

#include "platform/wait.h"
#include "serial/com.h"
#include "zmodem/link/file_crc.h"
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
    PostStatus("Aborted from keyboard");
    DelayMs(600);
    return false;
  }
  if (!ComCarrier()) {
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
    PostStatus("Timeout");
    return LinkTimeout;
  }
  return Answer;
}

void AnswerCrcRequest() {
  StorePosition(FileCrc32(Sender.File));
  SendHexHeader(ZCRC, Engine.TxHeader);
}

int16_t StartData() {
  if (!SeekSentFile(Engine.RxPosition)) {
    Transfer.StatusText = "File positioning error";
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
  for (int Repeats = 0; Repeats <= RepeatLimit; ++Repeats) {
    if (!LineStillUsable()) return -1;
    SendOffer();
    switch (ReadAnswer(Repeats)) {
      case ZCRC: AnswerCrcRequest(); break;
      case ZSKIP: return 5;
      case ZRPOS: return StartData();
      case ZCAN:
      case ZABORT:
      case ZFIN:
      case LinkTimeout:
      case LinkCarrierLost:
        return -1;
    }
  }
  PostStatus("Timeout");
  return -1;
}
