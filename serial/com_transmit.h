// Sending on the port: a byte or a block, each after raising RTS and the
// waits for CTS, the transmitter and the end of an XOFF pause. The per-byte
// steps are inline, the waits out of line in com_transmit.cpp.
#pragma once
#include <cstdint>

#include "serial/com.h"

// ComWriteChar's waits for CTS, the transmitter and the end of an XOFF pause,
// entered when the first look at them finds one to wait for. Each ends with
// the carrier, and after 60 s without a byte written: the pause then ends as
// on XON, a wait for CTS or the transmitter marks the line stalled.
void ComWaitToSend();

// What ComWriteChar does before it writes THR: raise RTS (MCR 0Bh) and wait
// for CTS, the transmitter and the end of a pause.
inline void ComPrepareToSend() {
  uint16_t Base = Serial.BasePort;
  outb(uint16_t(Base + UartModemControl), McrDtr | McrRts | McrOut2);
  if ((Serial.CtsWait && !(inb(uint16_t(Base + UartModemStatus)) & MsrCts)) ||
      !(inb(uint16_t(Base + UartLineStatus)) & LsrThrEmpty) || Serial.XoffPaused) [[unlikely]]
    ComWaitToSend();
}

inline void ComWriteChar(uint8_t Byte) {
  ComPrepareToSend();
  DisableInterrupts();
  outb(Serial.BasePort, Byte);
  EnableInterrupts();
}

// ComWriteChar for each of Count bytes, in runs: what it looks at before a
// byte can change only when the UART moves bytes to its line, so it is looked
// at before each run, and a run ends where the UART will have to do that.
void ComWriteBlock(const uint8_t* Data, uint32_t Count);
