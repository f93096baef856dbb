// The data phase of a file: ZDATA frames of subpackets, resynchronisation on
// ZRPOS, and ZEOF.
#pragma once
#include <cstdint>

// Starts at TxPosition with the file positioned there. Returns 0 (sent, or the
// receiver ended it with ZRINIT), 5 (skipped by the receiver) or -1 (failure).
int16_t StreamData();

// The first subpacket length for a line speed and the receiver's buffer
// length (0: no limit).
uint16_t StartingBlockLength(int32_t LineSpeed, uint16_t ReceiverBufferLength);

// The subpacket length after a ZRPOS: a quarter, not below 32 (nor above the
// file's maximum).
uint16_t ShrunkBlockLength(uint16_t BlockLength, uint16_t MaxBlockLength);
