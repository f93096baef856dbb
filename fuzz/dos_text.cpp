// Fuzzes DOS text-file reading: the input as a file, read line by line to its
// end. No line may exceed 255 characters or hold a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_line.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Path = FuzzDirectory() + "/TEXT.TXT";
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  DosTextFile File;
  if (!DosTextOpen(File, Path)) abort();
  std::string Line;
  size_t Lines = 0;
  while (DosTextReadLine(File, Line)) {
    if (Line.size() > 255 || Line.find_first_of("\r\n") != std::string::npos) abort();
    if (++Lines > Size + 1) abort();
  }
  DosTextClose(File);
  return 0;
}
