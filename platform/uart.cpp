// Moving bytes between the emulated UARTs and their host lines.
//
// Everything here runs in the door's own thread, when the door touches the
// hardware: every few thousand port accesses, at tick reads, in delays and in
// waits. Received bytes go through the installed interrupt handler one at a
// time, exactly as the receive interrupt would bring them; transmitted bytes
// leave in one write per buffer. So nothing runs concurrently with the driver.
#include "platform/uart.h"

#include "platform/clock.h"
#include "platform/ports.h"

constexpr uint32_t RxCapacity = 64 * 1024;
constexpr uint32_t TxCapacity = 64 * 1024;
constexpr uint64_t ModemSignalsInterval = 2'000'000;  // ns between modem-line reads

static uint8_t IrqBit(const UartState& Uart) { return uint8_t(1u << (Uart.Irq & 7)); }

static bool CanInterrupt(const UartState& Uart) {
  uint8_t Bit = IrqBit(Uart);
  return Machine.InterruptsEnabled && (Uart.Ier & 0x01) && (Uart.Mcr & McrOut2) &&
         !(Uart.Lcr & LcrDlab) && !(Machine.Pic.Mask & Bit) && !(Machine.Pic.InService & Bit) &&
         Machine.Vectors[Uart.Irq + 8];
}

static void SetModemStatus(UartState& Uart, uint8_t Status) {
  uint8_t Changed = Uart.Msr ^ Status;
  Uart.MsrDelta |= ((Changed & MsrCts) ? 0x01 : 0) | ((Changed & MsrDsr) ? 0x02 : 0) |
                   ((Changed & MsrDcd) ? 0x08 : 0);
  Uart.Msr = Status;
}

void RefreshModemSignals(UartState& Uart) {
  if (!Uart.Line) return SetModemStatus(Uart, 0);
  ModemSignals Signals = Uart.Line->ReadModemSignals();
  bool Carrier = Signals.Dcd && !Uart.HungUp;
  SetModemStatus(Uart, (Signals.Cts ? MsrCts : 0) | (Carrier ? MsrDcd | MsrDsr : 0));
  Uart.ModemSignalsReadAt = ClockNanoseconds();
}

static void MarkHungUp(UartState& Uart) {
  Uart.HungUp = true;
  Uart.TxLen = 0;
  RefreshModemSignals(Uart);
}

void FlushUart(UartState& Uart) {
  if (Uart.TxLen && Uart.Line && !Uart.HungUp && !Uart.Line->Write(Uart.TxData.get(), Uart.TxLen))
    MarkHungUp(Uart);
  Uart.TxLen = 0;
}

void FlushUarts() {
  for (UartState& Uart : Machine.Uarts) FlushUart(Uart);
}

static void ReadFromLine(UartState& Uart) {
  if (!Uart.Line || Uart.HungUp || Uart.RxPos < Uart.RxLen) return;
  long Count = Uart.Line->Read(Uart.RxData.get(), RxCapacity);
  Uart.RxPos = 0;
  Uart.RxLen = Count > 0 ? uint32_t(Count) : 0;
  if (Count == LineHungUp) MarkHungUp(Uart);
}

// Offers RBR and then the buffered bytes to the handler until it leaves one in
// RBR (its ring is full) or the interrupt path closes.
static void DeliverReceivedBytes(UartState& Uart) {
  while (CanInterrupt(Uart)) {
    if (!Uart.RbrFull) {
      if (Uart.RxPos == Uart.RxLen) return;
      Uart.Rbr = Uart.RxData[Uart.RxPos++];
      Uart.RbrFull = true;
    }
    Machine.Pic.InService |= IrqBit(Uart);
    Machine.InterruptsEnabled = false;
    Machine.Vectors[Uart.Irq + 8]();
    Machine.InterruptsEnabled = true;
    if (Uart.RbrFull) return;
    ++Machine.Activity;
    Machine.IdleStatusReads = 0;
  }
}

static void ApplyRegisterChanges(UartState& Uart) {
  if (Uart.FormatChanged && !(Uart.Lcr & LcrDlab)) {
    uint32_t Divisor = Uart.Dll | (Uart.Dlm << 8);
    if (Divisor) Uart.Line->SetFormat(115200 / Divisor, Uart.Lcr);
    Uart.FormatChanged = false;
  }
  if (Uart.ModemControlChanged) {
    Uart.Line->SetModemControl(Uart.Mcr & McrDtr, Uart.Mcr & McrRts);
    Uart.ModemControlChanged = false;
  }
}

static void ServiceUart(UartState& Uart) {
  ApplyRegisterChanges(Uart);
  for (int Round = 0; Round < 2; ++Round) {
    ReadFromLine(Uart);
    DeliverReceivedBytes(Uart);
  }
  if (ClockNanoseconds() - Uart.ModemSignalsReadAt >= ModemSignalsInterval)
    RefreshModemSignals(Uart);
}

void ServiceUarts() {
  Machine.AccessCountdown = ServiceInterval;
  if (Machine.Servicing) return;
  Machine.Servicing = true;
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line) ServiceUart(Uart);
  Machine.Servicing = false;
}

// The UART whose handler is waiting for bytes that its line has not brought yet.
static UartState* StarvedUart() {
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line && !Uart.HungUp && !Uart.RbrFull && Uart.RxPos == Uart.RxLen &&
        CanInterrupt(Uart))
      return &Uart;
  return nullptr;
}

void WaitForLines(uint32_t Ms) {
  if (Machine.Servicing) return;
  FlushUarts();
  uint64_t ActivityBefore = Machine.Activity;
  ServiceUarts();
  if (SimulatedClockInUse()) AdvanceSimulatedClock(Ms);
  if (Machine.Activity != ActivityBefore) return;
  UartState* Starved = StarvedUart();
  if (Starved)
    Starved->Line->WaitForInput(Ms);
  else if (!SimulatedClockInUse())
    SleepMs(Ms);
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line) RefreshModemSignals(Uart);
  ServiceUarts();
}

void WaitAfterIdleStatusReads() {
  Machine.IdleStatusReads = 0;
  WaitForLines(1);
}

void ServiceAtTickRead() {
  if (Machine.Activity == Machine.ActivityAtTickRead)
    WaitForLines(1);
  else
    ServiceUarts();
  Machine.ActivityAtTickRead = Machine.Activity;
}

void DiscardLineInput(uint16_t Base) {
  UartState* Uart = FindUart(Base);
  if (!Uart || !Uart->Line) return;
  Uart->RbrFull = false;
  Uart->RxPos = Uart->RxLen = 0;
  Uart->Line->DiscardInput();
}

void AttachUartLine(UartState& Uart, std::unique_ptr<HostLine> Line) {
  DetachUartLine(Uart);
  Uart.Line = std::move(Line);
  Uart.RxData = std::make_unique<uint8_t[]>(RxCapacity);
  Uart.TxData = std::make_unique<uint8_t[]>(TxCapacity);
  Uart.TxCapacity = TxCapacity;
  Uart.FormatChanged = Uart.ModemControlChanged = true;
  ApplyRegisterChanges(Uart);
  RefreshModemSignals(Uart);
}

void DetachUartLine(UartState& Uart) {
  FlushUart(Uart);
  Uart.Line.reset();
  Uart.HungUp = false;
  Uart.RbrFull = false;
  Uart.RxData.reset();
  Uart.TxData.reset();
  Uart.RxPos = Uart.RxLen = Uart.TxLen = Uart.TxCapacity = 0;
  RefreshModemSignals(Uart);
}
