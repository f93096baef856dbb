// Transmission, carrier detect and RTS.
//
// Every byte first writes MCR 0Bh (DTR, RTS, OUT2), so a transmission raises
// an RTS that the receiver dropped around a disk write. The waits for CTS and
// for an empty transmitter have no time-out; the XOFF pause lasts only while
// the modem reports carrier.
#include "serial/com.h"

static uint16_t Register(uint16_t Offset) { return Serial.BasePort + Offset; }

void ComWriteChar(uint8_t Byte) {
  outb(Register(UartModemControl), McrDtr | McrRts | McrOut2);
  if (Serial.CtsWait)
    while (!(inb(Register(UartModemStatus)) & MsrCts)) {
    }
  while (!(inb(Register(UartLineStatus)) & LsrThrEmpty)) {
  }
  while (Serial.XoffPaused && ComCarrier()) {
  }
  DisableInterrupts();
  outb(Register(UartData), Byte);
  EnableInterrupts();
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
