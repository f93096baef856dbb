// The close of a batch: ZFIN at the last file's final offset, answered by
// ZFIN, then the two "O" of over-and-out.
//
// A cancel, carrier loss, ZFERR or a time-out ends it silently; any other
// answer brings another ZFIN, at most RepeatLimit more.
#include "zmodem/send/finish_batch.h"

#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/pauses.h"
#include "zmodem/link/state.h"
#include "zmodem/send/sender_state.h"

void FinishBatch() {
  for (int Tries = 0; Tries <= RepeatLimit; ++Tries) {
    StorePosition(Engine.TxPosition);
    SendBinHeader(ZFIN, Engine.TxHeader);
    switch (GetHeader(Engine.RxHeader)) {
      case ZFIN:
        SendRawByte(OverAndOut);
        SendRawByte(OverAndOut);
        PauseBeforeListening(500);
        return;
      case ZCAN:
      case LinkCarrierLost:
      case ZFERR:
      case LinkTimeout:
        return;
    }
  }
}
