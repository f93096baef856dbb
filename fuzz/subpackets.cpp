// Fuzzes the subpacket reader: arbitrary bytes read as data subpackets of
// either CRC kind into the 1024-byte receive buffer, one after another until the
// carrier goes. The first byte chooses the CRC kind, the limit and the piece size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_line.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  OpenFuzzLine(Data + 1, Size - 1, (Data[0] & 0x1F) * 16);
  Engine.RxHeaderFormat = (Data[0] & 0x80) ? ZBIN32 : ZBIN;
  Engine.RxTimeout = 18;
  int16_t Limit = (Data[0] & 0x40) ? RxBufferSize : 64;
  for (int Packets = 0; Packets < 100000; ++Packets) {
    int16_t End = ReceiveData(Engine.RxBuffer, Limit);
    if (Engine.RxCount > Limit) abort();
    if (End == LinkCarrierLost) break;
  }
  CloseFuzzLine();
  return 0;
}
