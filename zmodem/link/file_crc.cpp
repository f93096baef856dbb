// The CRC-32 of a whole file, read from offset 0 in blocks of 1024 bytes.
//
// The register is returned as it stands, without the final complement, and the
// file is left at offset 0 for whatever the sender does next.
#include "zmodem/link/file_crc.h"

#include "zmodem/link/crc.h"
#include "zmodem/link/transfer_file.h"

uint32_t FileCrc32(TransferFile& File) {
  constexpr uint16_t BlockSize = 1024;
  uint8_t Block[BlockSize];
  uint32_t Crc = Crc32Start;
  SeekTransferFile(File, 0);
  for (;;) {
    uint16_t Got = 0;
    if (!ReadTransferBlock(File, Block, BlockSize, Got)) break;
    for (uint16_t I = 0; I < Got; ++I) Crc = UpdateCrc32(Block[I], Crc);
    if (Got != BlockSize) break;
  }
  SeekTransferFile(File, 0);
  return Crc;
}
