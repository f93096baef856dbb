// Timed input from the serial driver, ZDLE and hex decoding, and the single-byte
// senders: raw bytes, the cancel sequence and the attention string.
//
// Waits are deadlines on the tick count; the clock and the carrier are looked at
// only while the receive ring is empty, so a byte already held costs one
// ComCharReady and one ComReadChar.
#pragma once
#include <cstdint>

// A byte, LinkTimeout or LinkCarrierLost; waits Ticks (negative: no wait).
int16_t ReadByteTimed(int16_t Ticks);

// A byte, LinkTimeout or LinkCarrierLost; waits Engine.RxTimeout ticks.
int16_t ReadByte();

// A decoded byte, FrameEndFlag + ZCRCE..ZCRCW, LinkCancelled (ZDLE and four CAN),
// LinkError (bad escape), LinkTimeout or LinkCarrierLost.
int16_t ReadZdleByte();

// A byte from two lower-case hex digits, LinkError, LinkTimeout or LinkCarrierLost.
int16_t ReadHexByte();

// Looks at the local keyboard without waiting: true when the key waiting was
// ESC. Any other key is taken and dropped.
bool EscapeKeyPressed();

void SendRawByte(uint8_t Byte);

// Purges the input, then eight CAN 100 ms apart and ten BS.
void SendCancel();

// Sends Buffer up to its 0 byte, at most 1024 bytes; DEh waits 2 seconds instead.
void SendAttention(const uint8_t* Buffer);
