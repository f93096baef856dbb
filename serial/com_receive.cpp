// Reception: the receive interrupt fills the ring, the foreground empties it.
//
// 4097 slots hold at most 4096 bytes; both indices run 0 to 4096 and wrap to 0.
// XON and XOFF from the remote only steer the transmitter's pause and never
// reach the ring; any other byte also ends the pause. When the ring is full the
// handler leaves the byte in the UART and only acknowledges the interrupt: the
// byte is delivered again once the foreground has made room. The foreground's
// ComCharReady and ComReadChar are inline in com.h.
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

void ComPurge() {
  DisableInterrupts();
  Serial.RingHead = Serial.RingTail = Serial.RingCount = 0;
  Serial.XoffPaused = 0;
  Serial.CtsWait = 1;
  DiscardLineInput(Serial.BasePort);
  EnableInterrupts();
}
