// Reading the file being sent: large reads ahead, subpackets served from them.
#pragma once
#include <cstdint>

// Positions the file at Offset and drops what was read ahead. Offsets beyond
// the size announced for the file fail, 2^31 and more (negative here) too.
bool SeekSentFile(int32_t Offset);

// Points Data at up to Want bytes from the current position and moves past
// them; Got is fewer than Want only at the end of the file. False when a read
// failed.
bool ReadSentBlock(uint16_t Want, const uint8_t*& Data, uint16_t& Got);
