// The CRC-32 of the start of a file, the sender's answer to ZCRC.
#pragma once
#include <cstdint>

struct TransferFile;

// The standard CRC-32 (final complement included) of the first Count bytes of
// File, or of the whole file when Count is 0 or reaches past its end; the file
// is left at offset 0. A failed read ends the sum early.
uint32_t FileCrc32(TransferFile& File, uint32_t Count);
