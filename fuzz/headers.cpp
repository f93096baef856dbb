// Fuzzes the header search: arbitrary bytes from the line, read header after
// header until the carrier goes. The first byte chooses the piece size and the
// line speed, which sets how much noise a search tolerates.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_line.h"
#include "zmodem/link/headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  OpenFuzzLine(Data + 1, Size - 1, Data[0] & 0x3F);
  Engine.LineSpeed = (Data[0] & 0x80) ? 300 : 57600;
  Engine.RxTimeout = 18;
  for (int Headers = 0; Headers < 100000; ++Headers) {
    ZHeader Header{};
    if (GetHeader(Header) == LinkCarrierLost) break;
  }
  CloseFuzzLine();
  return 0;
}
