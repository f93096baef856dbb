// Transmission, carrier detect and RTS.
//
// Every byte first writes MCR 0Bh (DTR, RTS, OUT2), so a transmission raises
// an RTS that the receiver dropped around a disk write. ComWriteChar itself is
// inline in com.h and comes here only when it has to wait. A block goes out in
// runs that the UART takes without moving bytes to its line, each after the
// same steps as a byte: within such a run neither CTS nor the carrier nor the
// pause can change.
//
// No wait to send lasts for ever. Each ends when the carrier goes, and after
// SendStallTicks (60 s) in which nothing could be written: an XOFF held that
// long is taken as lost and transmission resumes, as an XON would make it; CTS
// or the transmitter held that long means the line takes nothing, and the
// driver reports it as gone (no carrier) from then on, as stalled.
#include <algorithm>

#include "serial/com_transmit.h"

#include "platform/pc/uart.h"
#include "platform/pc/wait.h"

static uint16_t Register(uint16_t Offset) { return Serial.BasePort + Offset; }

namespace {

// 60 s at 1193182/65536 ticks per second, rounded up.
constexpr uint32_t SendStallTicks = 1093;

// What the waits of one ComWaitToSend share: when they began.
struct SendWait {
  uint32_t Start = ReadTickCount();
  bool Over() const { return ReadTickCount() - Start >= SendStallTicks; }
};

// Waits while Blocked, sleeping until the time runs out or the line brings
// something (an XON, a hang-up) in between; false when the carrier went or
// the time ran out.
template <typename Condition>
bool WaitWhile(const SendWait& Wait, Condition Blocked) {
  while (Blocked()) {
    if (!ComCarrier() || Wait.Over()) return false;
    AwaitTickOrInput(Wait.Start + SendStallTicks);
  }
  return true;
}

}  // namespace

void ComWaitToSend() {
  SendWait Wait;
  auto CtsLow = [] { return !(inb(Register(UartModemStatus)) & MsrCts); };
  auto TransmitterBusy = [] { return !(inb(Register(UartLineStatus)) & LsrThrEmpty); };
  if ((Serial.CtsWait && !WaitWhile(Wait, CtsLow)) || !WaitWhile(Wait, TransmitterBusy)) {
    if (ComCarrier()) Serial.LineStalled = true;
    return;
  }
  if (!WaitWhile(Wait, [] { return Serial.XoffPaused != 0; }) && ComCarrier()) Serial.XoffPaused = 0;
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
  if (Serial.LineStalled) return false;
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

bool ComLineStalled() { return Serial.LineStalled || UartLineStalled(Serial.BasePort); }
