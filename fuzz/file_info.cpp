// Fuzzes the reader of the ZFILE information block and the time conversions.
// A block built from what was read must read back as the same size, and a
// sound DOS time must come back unchanged through its octal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zmodem/link/file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  uint16_t Count = uint16_t(Size > 1024 ? 1024 : Size);
  IncomingFileInfo Info = ReadFileInfo(Data, Count);
  if (Info.Name.size() > 255 || Info.Name.find_first_of(":\\/") != std::string::npos) abort();
  if (!Info.SizeInRange && Info.Size != 0) abort();
  uint8_t Block[1024];
  int16_t Length = BuildFileInfo({"fuzz.dat", Info.Size, Info.Time}, Block);
  IncomingFileInfo Again = ReadFileInfo(Block, uint16_t(Length));
  if (Again.Size != Info.Size) abort();
  DosDateTime F = UnpackDosTime(Info.Time);
  bool Sound = F.Year < 2038 && F.Month >= 1 && F.Month <= 12 && F.Day >= 1 && F.Day <= 28 &&
               F.Hour < 24 && F.Minute < 60 && F.Second < 60;
  if (Sound && Again.Time != Info.Time) abort();
  return 0;
}
