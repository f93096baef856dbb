// The CRC-32 of a whole file, the sender's answer to ZCRC.
#pragma once
#include <cstdint>

struct TransferFile;

// The CRC-32 register over every byte of File, not complemented; the file is
// left at offset 0. A failed read ends the sum early.
uint32_t FileCrc32(TransferFile& File);
