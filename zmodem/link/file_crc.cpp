// The CRC-32 of the start of a file, read from offset 0 in blocks.
//
// A receiver that holds part of an offered file asks with ZCRC for the CRC of
// as many bytes as it holds and compares the answer with the standard CRC-32
// of its own copy: equal means it may resume there (or skip, when it holds the
// whole file). So the count in the request is honoured, 0 meaning the whole
// file, and the value is finished as every CRC-32 is, with the complement. The
// file is left at offset 0 for whatever the sender does next.
#include "zmodem/link/file_crc.h"

#include "zmodem/link/crc.h"
#include "zmodem/link/transfer_file.h"

uint32_t FileCrc32(TransferFile& File, uint32_t Count) {
  constexpr uint16_t BlockSize = 8192;
  uint8_t Block[BlockSize];
  uint32_t Crc = Crc32Start;
  uint64_t Left = Count == 0 ? UINT64_MAX : Count;
  SeekTransferFile(File, 0);
  while (Left > 0) {
    uint16_t Want = Left < BlockSize ? uint16_t(Left) : BlockSize;
    uint16_t Got = 0;
    if (!ReadTransferBlock(File, Block, Want, Got)) break;
    Crc = UpdateCrc32Block(Block, Got, Crc);
    Left -= Got;
    if (Got != Want) break;
  }
  SeekTransferFile(File, 0);
  return FinishCrc32(Crc);
}
