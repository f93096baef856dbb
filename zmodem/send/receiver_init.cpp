// The receiver's ZRINIT: its buffer length, whether binary frames go out
// with CRC-32 and whether they escape every control character.
//
// TxCrc32 and TxEscapeControls are set here and nowhere else, so every binary
// header and data subpacket of the file (and the ZFIN after it) uses the CRC
// and the escapes that this ZRINIT asked for. A challenge is echoed, a command
// is answered with ZRQINIT, and other frames with ZNAK; each costs one of the
// 10 headers.
#include "zmodem/send/receiver_init.h"

#include "zmodem/link/file_outcome.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/state.h"

namespace {

constexpr int HeaderBudget = 10;

void TakeReceiverInit() {
  Engine.ReceiverBufferLength = int16_t(Engine.RxHeader[ZP0] | Engine.RxHeader[ZP1] << 8);
  Engine.TxCrc32 = Engine.AllowCrc32 && (Engine.RxHeader[ZF0] & CANFC32);
  Engine.TxEscapeControls = Engine.RxHeader[ZF0] & ESCCTL;
  ShowAgreedCrc();
}

}  // namespace

void ShowAgreedCrc() { Transfer.CrcKind = Engine.TxCrc32 ? "CRC-32" : "CRC-16"; }

int16_t AwaitReceiverInit() {
  for (int Headers = 0; Headers < HeaderBudget; ++Headers) {
    switch (GetHeader(Engine.RxHeader)) {
      case ZRINIT:
        TakeReceiverInit();
        return 0;
      case ZCHALLENGE:
        StorePosition(Engine.RxPosition);
        SendHexHeader(ZACK, Engine.TxHeader);
        break;
      case ZCOMMAND:
        StorePosition(0);
        SendHexHeader(ZRQINIT, Engine.TxHeader);
        break;
      case ZCAN:
        NameFailure(FileReason::Cancelled);
        return -1;
      case LinkCarrierLost:
      case LinkTimeout:
        return -1;
      case ZRQINIT:
        if (Engine.RxHeader[ZF0] == ZCOMMAND) break;
        [[fallthrough]];
      default:
        SendHexHeader(ZNAK, Engine.TxHeader);
    }
  }
  return -1;
}
