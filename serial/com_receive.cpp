// Reception: the receive interrupt fills the ring, the foreground empties it.
//
// 4097 slots hold at most 4096 bytes; both indices run 0 to 4096 and wrap to 0.
// XON and XOFF from the remote only steer the transmitter's pause and never
// reach the ring; any other byte also ends the pause. When the ring is full the
// handler leaves the byte in the UART and only acknowledges the interrupt: the
// byte is delivered again once the foreground has made room. The foreground's
// ComCharReady and ComReadChar are inline in com.h.
//
// Both sides also have a block form for the data path. The handler's run form
// takes what the line brought as that many interrupts would: it looks for
// XON and XOFF with memchr and copies the bytes between them into the ring.
// The foreground's block form (ComHeldRun, ComTakeHeld) is inline in com.h.
#include <algorithm>
#include <cstring>

#include "serial/com.h"
#include "serial/receive_interrupt.h"

constexpr uint8_t XonByte = 0x11;   // the remote resumes our transmission
constexpr uint8_t XoffByte = 0x13;  // the remote pauses it

static void StoreReceivedByte(uint8_t Byte, uint16_t Count) {
  Serial.XoffPaused = 0;
  uint16_t Head = Serial.RingHead;
  Serial.ReceiveRing[Head] = RingByte(Byte);
  Serial.RingHead = Head < RingLimit ? Head + 1 : 0;
  Serial.RingCount = Count + 1;
}

// The count is read once: nothing else runs while the handler does.
void ComReceiveInterrupt() {
  EnableInterrupts();
  uint16_t Count = Serial.RingCount;
  if (Count < RingLimit) {
    uint8_t Byte = inb(Serial.BasePort);
    if (Byte == XoffByte)
      Serial.XoffPaused = 1;
    else if (Byte == XonByte)
      Serial.XoffPaused = 0;
    else
      StoreReceivedByte(Byte, Count);
  }
  DisableInterrupts();
  outb(PicCommandPort, PicNonSpecificEoi);
}

// Bytes at the start of Data, at most Count, before the first XON or XOFF.
static uint32_t LengthBeforeFlowControl(const uint8_t* Data, uint32_t Count) {
  if (const void* Xon = std::memchr(Data, XonByte, Count))
    Count = uint32_t(static_cast<const uint8_t*>(Xon) - Data);
  if (const void* Xoff = std::memchr(Data, XoffByte, Count))
    Count = uint32_t(static_cast<const uint8_t*>(Xoff) - Data);
  return Count;
}

// Stores Count bytes (no XON or XOFF among them) that fit in the ring.
static void StoreReceivedBlock(const uint8_t* Data, uint32_t Count) {
  Serial.XoffPaused = 0;
  uint16_t Head = Serial.RingHead;
  uint32_t First = std::min<uint32_t>(Count, RingSlots - Head);
  std::memcpy(Serial.ReceiveRing + Head, Data, First);
  std::memcpy(Serial.ReceiveRing, Data + First, Count - First);
  Head = uint16_t(Head + Count);
  Serial.RingHead = Head >= RingSlots ? uint16_t(Head - RingSlots) : Head;
  Serial.RingCount = uint16_t(Serial.RingCount + Count);
}

uint32_t ComReceiveRun(const uint8_t* Data, uint32_t Count) {
  uint32_t Taken = 0;
  while (Taken < Count && Serial.RingCount < RingLimit) {
    const uint8_t* Block = Data + Taken;
    uint32_t Length = std::min<uint32_t>(Count - Taken, RingLimit - Serial.RingCount);
    uint32_t Plain = LengthBeforeFlowControl(Block, Length);
    if (Plain) StoreReceivedBlock(Block, Plain);
    Taken += Plain;
    if (Plain == Length) continue;
    Serial.XoffPaused = Block[Plain] == XoffByte;
    ++Taken;
  }
  return Taken;
}

void ComPurge() {
  DisableInterrupts();
  Serial.RingHead = Serial.RingTail = Serial.RingCount = 0;
  Serial.XoffPaused = 0;
  Serial.CtsWait = 1;
  DiscardLineInput(Serial.BasePort);
  EnableInterrupts();
}
