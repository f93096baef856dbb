// Reading the file being sent through the read-ahead buffer.
//
// A refill keeps the unsent tail, moves it to the front and fills the rest in
// one read. A short read marks the end of the file, so at the end no further
// read is made until the next seek.
#include "zmodem/send/file_reader.h"

#include <cstring>

#include "zmodem/link/state.h"
#include "zmodem/send/sender_state.h"

namespace {

bool RefillReadAhead() {
  uint32_t Kept = Sender.ReadAheadFill - Sender.ReadAheadNext;
  std::memmove(Sender.ReadAhead, Sender.ReadAhead + Sender.ReadAheadNext, Kept);
  Sender.ReadAheadNext = 0;
  Sender.ReadAheadFill = Kept;
  uint16_t Want = uint16_t(ReadAheadSize - Kept);
  uint16_t Got = 0;
  if (!ReadTransferBlock(Sender.File, Sender.ReadAhead + Kept, Want, Got)) return false;
  Sender.ReadAheadFill += Got;
  Sender.ReadAheadAtEnd = Got < Want;
  return true;
}

}  // namespace

bool SeekSentFile(int32_t Offset) {
  Sender.ReadAheadFill = Sender.ReadAheadNext = 0;
  Sender.ReadAheadAtEnd = false;
  return Offset >= 0 && Offset <= Engine.CurrentFileSize &&
         SeekTransferFile(Sender.File, uint32_t(Offset));
}

bool ReadSentBlock(uint16_t Want, const uint8_t*& Data, uint16_t& Got) {
  if (Sender.ReadAheadFill - Sender.ReadAheadNext < Want && !Sender.ReadAheadAtEnd &&
      !RefillReadAhead())
    return false;
  uint32_t Held = Sender.ReadAheadFill - Sender.ReadAheadNext;
  Got = uint16_t(Held < Want ? Held : Want);
  Data = Sender.ReadAhead + Sender.ReadAheadNext;
  Sender.ReadAheadNext += Got;
  return true;
}
