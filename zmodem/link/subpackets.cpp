// Data subpackets: receiving one into a buffer, sending one from a buffer.
//
// The receive loop takes one decoded byte per pass and updates the CRC as it
// goes; the first value that is not data ends the data (a frame end, a failure
// or a cancel). Both directions pick CRC-16 or CRC-32 once per subpacket and
// run a loop compiled for that kind.
#include "zmodem/link/subpackets.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "serial/com.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/escape.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"

namespace {

constexpr uint8_t EscKey = 27;

template <bool Crc32>
struct CrcKindOf {
  static constexpr int Bytes = Crc32 ? 4 : 2;
  static constexpr uint32_t Start = Crc32 ? Crc32Start : Crc16Start;
  static uint32_t Feed(uint8_t Byte, uint32_t Crc) {
    if constexpr (Crc32) return UpdateCrc32(Byte, Crc);
    else return UpdateCrc16(Byte, uint16_t(Crc));
  }
  static bool Good(uint32_t Crc) {
    if constexpr (Crc32) return Crc32Good(Crc);
    else return Crc16Good(uint16_t(Crc));
  }
};

bool IsFrameEnd(int16_t C) { return C >= FrameEndFlag + ZCRCE && C <= FrameEndFlag + ZCRCW; }

bool EscapePressed() { return ConsoleKeyPressed() && ConsoleReadKey() == EscKey; }

// A value that ended the subpacket without a good end.
int16_t Failure(int16_t C) {
  switch (C) {
    case LinkCancelled: PostStatus("Transfer Cancelled"); return ZCAN;
    case LinkTimeout: PostStatus("Timeout"); return LinkTimeout;
    case LinkCarrierLost: PostStatus("Lost carrier"); return LinkCarrierLost;
  }
  PostStatus("Incorrect Data");
  ComPurge();
  return C;
}

// From the first value that is not data: the end, its CRC bytes and the check.
// A non-data value among the CRC bytes is dealt with in its turn, the register
// running on.
template <bool Crc32>
int16_t FinishSubpacket(int16_t C, uint32_t Crc) {
  using Kind = CrcKindOf<Crc32>;
  while (IsFrameEnd(C)) {
    int16_t End = C;
    Crc = Kind::Feed(uint8_t(End & 0xFF), Crc);
    int Read = 0;
    for (; Read < Kind::Bytes; ++Read) {
      C = ReadZdleByte();
      if (!IsDataByte(C)) break;
      Crc = Kind::Feed(uint8_t(C), Crc);
    }
    if (Read < Kind::Bytes) continue;
    if (Kind::Good(Crc)) return End;
    ++Transfer.ErrorCount;
    return LinkError;
  }
  return Failure(C);
}

template <bool Crc32>
int16_t ReceiveSubpacket(uint8_t* Buffer, int16_t Limit) {
  using Kind = CrcKindOf<Crc32>;
  uint32_t Crc = Kind::Start;
  uint16_t Count = 0;
  int16_t C;
  while (IsDataByte(C = ReadZdleByte())) {
    if (--Limit < 0) {
      Engine.RxCount = Count;
      PostStatus("Long packet");
      return LinkError;
    }
    Buffer[Count++] = uint8_t(C);
    Crc = Kind::Feed(uint8_t(C), Crc);
  }
  Engine.RxCount = Count;
  if (EscapePressed()) {
    SendCancel();
    Transfer.StatusText = "Cancelled from keyboard";
    DelayMs(500);
    return ZCAN;
  }
  return FinishSubpacket<Crc32>(C, Crc);
}

template <bool Crc32>
void SendSubpacket(const uint8_t* Buffer, int16_t Length, uint8_t End) {
  using Kind = CrcKindOf<Crc32>;
  uint32_t Crc = Kind::Start;
  uint8_t Last = Engine.LastSentByte;
  for (int16_t I = 0; I < Length; ++I) {
    Last = SendEscaped(Buffer[I], Last);
    Crc = Kind::Feed(Buffer[I], Crc);
  }
  Crc = Kind::Feed(End, Crc);
  SendRawByte(ZDLE);
  SendRawByte(End);
  if constexpr (Crc32) {
    Crc = FinishCrc32(Crc);
    for (int I = 0; I < 4; ++I, Crc >>= 8) Last = SendEscaped(uint8_t(Crc), Last);
  } else {
    Crc = FinishCrc16(uint16_t(Crc));
    Last = SendEscaped(uint8_t(Crc >> 8), Last);
    Last = SendEscaped(uint8_t(Crc), Last);
  }
  Engine.LastSentByte = Last;
}

}  // namespace

int16_t ReceiveData(uint8_t* Buffer, int16_t Limit) {
  Engine.RxCount = 0;
  if (Engine.RxHeaderFormat == ZBIN32) {
    Transfer.CrcKind = "CRC-32";
    return ReceiveSubpacket<true>(Buffer, Limit);
  }
  Transfer.CrcKind = "CRC-16";
  return ReceiveSubpacket<false>(Buffer, Limit);
}

void SendData(const uint8_t* Buffer, int16_t Length, uint8_t End) {
  if (Engine.TxCrc32)
    SendSubpacket<true>(Buffer, Length, End);
  else
    SendSubpacket<false>(Buffer, Length, End);
  if (End == ZCRCW) {
    SendRawByte(XON);
    DelayMs(500);
  }
}
