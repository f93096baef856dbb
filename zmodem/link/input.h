// Timed input from the serial driver, ZDLE and hex decoding, and the single-byte
// senders: raw bytes, the cancel sequence and the attention string.
//
// Waits are deadlines on the tick count; the clock and the carrier are looked at
// only while the receive ring is empty, so a byte already held costs one
// ComCharReady and one ComReadChar. Those per-byte paths (and the raw sender)
// are inline here, so the subpacket loops reach the driver without a call of
// their own per byte; the waiting and the escape decoding stay out of line.
#pragma once
#include <cstdint>

#include "serial/com.h"
#include "serial/com_transmit.h"
#include "zmodem/link/constants.h"

// A byte, LinkTimeout or LinkCarrierLost; waits Ticks (negative: no wait).
int16_t ReadByteTimed(int16_t Ticks);

// ReadByte's wait, once the receive ring is empty.
int16_t ReadByteWaiting();

// A byte, LinkTimeout or LinkCarrierLost; waits Engine.RxTimeout ticks.
inline int16_t ReadByte() {
  if (ComCharReady()) return ComReadChar();
  return ReadByteWaiting();
}

// What follows a ZDLE: the escaped byte, a frame end, a cancel or a failure.
int16_t ReadEscapedByte();

// A decoded byte, FrameEndFlag + ZCRCE..ZCRCW, LinkCancelled (ZDLE and four CAN),
// LinkError (bad escape), LinkTimeout or LinkCarrierLost.
inline int16_t ReadZdleByte() {
  int16_t C = ReadByte();
  if (C != ZDLE) return C;
  return ReadEscapedByte();
}

// A byte from two lower-case hex digits, LinkError, LinkTimeout or LinkCarrierLost.
int16_t ReadHexByte();

// Looks at the local keyboard without waiting: true when the key waiting was
// ESC. Any other key is taken and dropped.
bool EscapeKeyPressed();

inline void SendRawByte(uint8_t Byte) { ComWriteChar(Byte); }

// Purges the input, then eight CAN 100 ms apart and ten BS.
void SendCancel();

// Sends Buffer up to its 0 byte, at most 1024 bytes; DEh waits 2 seconds instead.
// A caller's string cannot hold the line: the whole string ends after about
// 10 seconds, and at once on a hang-up (carrier loss, SIGHUP or SIGTERM) or
// when ESC is pressed (the key is left for the reader that cancels on it).
void SendAttention(const uint8_t* Buffer);
