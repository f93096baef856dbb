// Transmission, carrier detect and RTS.
//
// Every byte first writes MCR 0Bh (DTR, RTS, OUT2), so a transmission raises
// an RTS that the receiver dropped around a disk write. The waits for CTS and
// for an empty transmitter have no time-out; the XOFF pause lasts only while
// the modem reports carrier. ComWriteChar itself is inline in com.h and
// comes here only when it has to wait. A block goes out in runs that the UART
// takes without moving bytes to its line, each after the same steps as a byte:
// within such a run neither CTS nor the carrier nor the pause can change.
#include <algorithm>

#include "serial/com.h"

static uint16_t Register(uint16_t Offset) { return Serial.BasePort + Offset; }

void ComWaitToSend() {
  if (Serial.CtsWait)
    while (!(inb(Register(UartModemStatus)) & MsrCts)) {
    }
  while (!(inb(Register(UartLineStatus)) & LsrThrEmpty)) {
  }
  while (Serial.XoffPaused && ComCarrier()) {
  }
}

void ComWriteBlock(const uint8_t* Data, uint32_t Count) {
  while (Count) {
    ComPrepareToSend();
    // at least one byte: THR's write then moves the gathered bytes first
    uint32_t Run = std::clamp(UartTransmitRoom(Serial.BasePort), 1u, Count);
    DisableInterrupts();
    outsb(Serial.BasePort, Data, Run);
    EnableInterrupts();
    Data += Run;
    Count -= Run;
  }
}

bool ComCarrier() {
  for (int Read = 0; Read < 1000; ++Read)
    if (inb(Register(UartModemStatus)) & MsrDcd) return true;
  return false;
}

void ComLowerRts(uint16_t) {
  outb(Register(UartModemControl), inb(Register(UartModemControl)) & ~McrRts);
}

void ComRaiseRts(uint16_t) {
  outb(Register(UartModemControl), inb(Register(UartModemControl)) | McrRts);
}
