// ZModem frame headers: sending hex and binary headers, escaping, and searching
// the input for the next header of any form.
#pragma once
#include <cstdint>

#include "zmodem/link/state.h"

// Two lower-case hex digits, high nibble first.
void SendHexByte(uint8_t Byte);

// Hex header with CRC-16, CR, 8Ah, and XON unless Type is ZFIN or ZACK.
void SendHexHeader(uint8_t Type, const ZHeader& Header);

// Sends Byte, escaped when the line could take it for a control code; keeps
// Engine.LastSentByte.
void SendEscapedByte(uint8_t Byte);

// Binary header, CRC-32 when Engine.TxCrc32, else CRC-16; every type other than
// ZDATA is followed by a 500 ms pause.
void SendBinHeader(uint8_t Type, const ZHeader& Header);

// Engine.TxHeader := Value, least significant byte first.
void StorePosition(uint32_t Value);

// The header as a little-endian 32-bit value; 2^31 and above read as negative.
int32_t HeaderPosition(const ZHeader& Header);

// Reads the next header into Header: its frame type, ZCAN (six CAN or ESC),
// LinkError, LinkTimeout, LinkCarrierLost, or a frame-end code / LinkCancelled
// met inside a binary header. Sets Engine.RxPosition and Engine.RxHeaderFormat.
// Engine.TxCrc32 is left as the last ZRINIT set it.
int16_t GetHeader(ZHeader& Header);

// True when a GetHeader result is a header that arrived whole (its frame type),
// not a failure, a time-out or a frame-end code: the peer is still talking ZModem.
constexpr bool IsFrameType(int16_t Result) { return Result >= 0 && Result < FrameEndFlag; }

// As GetHeader, for a receiver that has asked for a resend: every byte before
// the next header is taken for data sent before the request and skipped, not
// counted as noise, until the tick count passes UntilTick; then LinkTimeout.
int16_t GetHeaderAfterStale(ZHeader& Header, uint32_t UntilTick);
