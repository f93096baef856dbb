// The sender's wait for the receiver's word.
//
// Time-outs have a budget of seven: the eighth in one wait fails. A frame that
// means nothing here is answered with a binary ZNAK and the wait goes on, but
// only RepeatLimit times, so a receiver that keeps talking nonsense cannot hold
// the line for ever.
#include "zmodem/send/resync.h"

#include <string>

#include "zmodem/link/headers.h"
#include "zmodem/link/state.h"
#include "zmodem/send/file_reader.h"
#include "zmodem/send/sender_state.h"

namespace {

// ZRPOS: go back (or forward) to the offset the receiver asks for.
int16_t Reposition() {
  if (!SeekSentFile(Engine.RxPosition)) {
    Transfer.StatusText = "File seek error";
    return -1;
  }
  Transfer.StatusText = std::to_string(Engine.RxPosition) + " : Bad CRC";
  Engine.TxPosition = Engine.RxPosition;
  return ZRPOS;
}

}  // namespace

int16_t AwaitResync() {
  int TimeoutsLeft = 7;
  int Unexpected = 0;
  for (;;) {
    int16_t Received = GetHeader(Engine.RxHeader);
    switch (Received) {
      case LinkTimeout:
        if (--TimeoutsLeft >= 0) continue;
        Transfer.StatusText = "Timeout";
        return -1;
      case ZCAN:
      case ZABORT:
      case ZFIN:
      case LinkCarrierLost:
        Transfer.StatusText = "Aborted";
        return -1;
      case ZRPOS:
        return Reposition();
      case ZSKIP:
      case ZRINIT:
      case ZACK:
        Transfer.StatusText = "Wait for file";
        return Received;
    }
    if (++Unexpected > RepeatLimit) {
      Transfer.StatusText = "Timeout";
      return -1;
    }
    Transfer.StatusText = "I dunno what happened";
    SendBinHeader(ZNAK, Engine.TxHeader);
  }
}
