// Timed input, ZDLE and hex decoding, and the raw senders.
//
// Deadlines are tick counts compared by signed difference (now - deadline > 0),
// so they stay right however long the program runs and wherever the 32-bit
// count happens to be.
#include "zmodem/link/input.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "serial/com.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/state.h"

namespace {

constexpr uint8_t EscKey = 27;

uint32_t DeadlineAfter(int16_t Ticks) { return ReadTickCount() + uint32_t(int32_t(Ticks)); }

bool Passed(uint32_t Deadline) { return int32_t(ReadTickCount() - Deadline) > 0; }

// The digit's value, or LinkError: "0" to "9" and "a" to "f" (and, by the same
// arithmetic, 57h to 60h as 0 to 9).
int16_t HexDigitValue(int16_t C) {
  int16_t V = int16_t(C - 0x30);
  if (V > 9) V = int16_t(V - 0x27);
  if (V < 0 || V > 15) return LinkError;
  return V;
}

int16_t ReadHexDigit() {
  int16_t C = ReadByte();
  if (C < 0) return C;
  return HexDigitValue(C);
}

}  // namespace

int16_t ReadByteTimed(int16_t Ticks) {
  if (ComCharReady()) return ComReadChar();
  uint32_t Deadline = DeadlineAfter(Ticks);
  for (;;) {
    if (!ComCarrier()) return LinkCarrierLost;
    if (ComCharReady()) return ComReadChar();
    if (Passed(Deadline)) return LinkTimeout;
  }
}

int16_t ReadByteWaiting() {
  uint32_t Deadline = DeadlineAfter(Engine.RxTimeout);
  for (;;) {
    if (ComCharReady()) break;
    if (Passed(Deadline)) return LinkTimeout;
    if (!ComCarrier()) return LinkCarrierLost;
  }
  uint8_t Byte = ComReadChar();
  if (!ComCarrier()) return LinkCarrierLost;
  return Byte;
}

int16_t ReadEscapedByte() {
  int16_t C = ReadByte();
  for (int Read = 1; C == CAN && Read < 4; ++Read) C = ReadByte();
  switch (C) {
    case CAN: return LinkCancelled;
    case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW: return int16_t(C + FrameEndFlag);
    case ZRUB0: return 0x7F;
    case ZRUB1: return 0xFF;
  }
  if (C < 0) return C;
  if ((C & 0x60) == 0x40) return int16_t(C ^ 0x40);
  return LinkError;
}

int16_t ReadHexByte() {
  int16_t High = ReadHexDigit();
  if (High < 0) return High;
  int16_t Low = ReadHexDigit();
  if (Low < 0) return Low;
  return int16_t(High * 16 + Low);
}

bool EscapeKeyPressed() { return ConsoleKeyPressed() && ConsoleReadKey() == EscKey; }

void SendCancel() {
  ComPurge();
  for (int I = 0; I < 8; ++I) {
    SendRawByte(CAN);
    DelayMs(100);
  }
  for (int I = 0; I < 10; ++I) SendRawByte(BS);
}

void SendAttention(const uint8_t* Buffer) {
  for (int I = 0; I < 1024 && Buffer[I] != 0; ++I) {
    if (Buffer[I] == AttentionPause)
      DelayMs(2000);
    else
      SendRawByte(Buffer[I]);
  }
}
