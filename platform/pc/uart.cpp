// Moving bytes between the emulated UARTs and their host lines.
//
// Everything here runs in the door's own thread, when the door touches the
// hardware: every few thousand port accesses, at tick reads, in delays and in
// waits. Received bytes go through the installed interrupt handler one at a
// time, exactly as the receive interrupt would bring them, or as a block
// through its run form; transmitted bytes leave in one write per buffer. So
// nothing runs concurrently with the driver.
#include "platform/pc/uart.h"

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/machine.h"

constexpr uint32_t RxCapacity = 64 * 1024;
constexpr uint32_t TxCapacity = 64 * 1024;
constexpr uint64_t ModemSignalsInterval = 2'000'000;  // ns between modem-line reads
// A caller who hangs up right after its last bytes: on a real port those bytes
// reach the ring before DCD drops, and the door takes them in between. A line's
// hang-up is read in the same service as its last bytes, so the carrier is kept
// this long after they were delivered; the door's timed reads, which look at
// the carrier before the ring, thus still find them.
constexpr uint64_t HangUpNoticeDelay = 10'000'000;  // ns
// However much the caller sent before hanging up, the carrier goes this long
// after the hang-up was seen, so that a door busy with those bytes (skipping
// stale data, pausing in an attention string) ends within two seconds of it:
// this, the pause after "Carrier lost" and the pause before exit.
constexpr uint64_t HangUpCarrierLimit = 500'000'000;  // ns
constexpr uint64_t DeliveredSinceModemRead = ~0ull;
// At a tick read while bytes keep moving, a line whose last read found nothing
// is asked again only after this many ns: a sender that shows its progress
// after every subpacket would otherwise make a system call for each. A wait
// still looks at the line at once.
constexpr uint64_t QuietLineRecheck = 200'000;
// A line slower than the door (a modem line) makes a write wait until the line
// has taken the bytes, and meanwhile the door hears nothing: not a resend
// request, not an XOFF, not CTS. So a write that waited at least SlowWrite
// sets the gathering limit to what the line took in TxGatherTime, at least
// TxGatherFloor bytes; a write that did not wait doubles it, up to TxCapacity.
// Before a write the host's own output queue is let drain to TxCapacity, for
// at most DrainWaitMs (that time counts as the write's), so that about twice
// the buffer, not a kernel buffer of megabytes, waits for the line: the frame
// that answers a resend request is not held behind that much stale data. The
// wait is bounded so that the door still looks at the keyboard and the
// caller's bytes on a line far slower than itself; each wait lets the line
// take more than the write that follows it adds, so the queue shrinks to the
// bound.
constexpr uint32_t DrainWaitMs = 200;
constexpr uint64_t SlowWrite = 10'000'000;     // ns
constexpr uint64_t TxGatherTime = 50'000'000;  // ns
constexpr uint32_t TxGatherFloor = 256;
// A sender that streams a subpacket per write to a door that keeps up with it
// would cost the door a read for each. So a line whose last read found a few
// bytes (under ShortRead) is read again only RxGatherTime later, while the
// door itself has written nothing for RxGatherQuiet (a remote that gets
// answers, such as one with a window, may be waiting for the next): a busy
// tick read leaves it, and a wait sleeps out the rest first, as a UART's
// receive FIFO waits for its trigger level. The next read then takes what a
// stream of subpackets brought meanwhile. A line that still brings a few bytes
// after such a wait (a pty holds only a few kilobytes, a slow sender sends
// only a few) only made the sender wait, so it is not put off again for
// RxGatherBackOff.
constexpr uint32_t ShortRead = RxCapacity / 4;
constexpr uint64_t RxGatherTime = 200'000;        // ns
constexpr uint64_t RxGatherQuiet = 2'000'000;     // ns
constexpr uint64_t RxGatherBackOff = 50'000'000;  // ns

uint8_t ReadUartRegister(UartState& U, uint16_t Offset) {
  switch (Offset) {
    case UartData:
      if (U.Lcr & LcrDlab) return U.Dll;
      U.RbrFull = false;
      return U.Rbr;
    case UartInterruptEnable:
      return (U.Lcr & LcrDlab) ? U.Dlm : U.Ier;
    case UartInterruptId:
      return 0x01;  // no interrupt pending: the driver never reads IIR
    case UartLineControl:
      return U.Lcr;
    case UartModemControl:
      return U.Mcr;
    case UartLineStatus:
      return LsrThrEmpty | LsrTransmitterEmpty | (U.RbrFull ? LsrDataReady : 0);
    case UartModemStatus:
      return U.Msr;  // no change bits: the driver only tests CTS and DCD
    default:
      return U.Scr;
  }
}

// THR takes gathered bytes only while DLAB is clear: otherwise it is the divisor latch.
static void UpdateTxRoom(UartState& U) { U.TxRoom = (U.Lcr & LcrDlab) ? 0 : U.TxLimit; }

static void WriteDivisorLatch(UartState& U, uint8_t& Latch, uint8_t Value) {
  Latch = Value;
  U.FormatChanged = true;
}

void WriteUartRegister(UartState& U, uint16_t Offset, uint8_t Value) {
  switch (Offset) {
    case UartData:
      if (U.Lcr & LcrDlab) return WriteDivisorLatch(U, U.Dll, Value);
      if (U.TxLen >= U.TxLimit) {
        FlushUart(U);
        ServiceUarts();
      }
      if (U.TxLen < U.TxLimit) U.TxData[U.TxLen++] = LineByte(Value);
      return;
    case UartInterruptEnable:
      if (U.Lcr & LcrDlab) return WriteDivisorLatch(U, U.Dlm, Value);
      U.Ier = Value & 0x0F;
      return;
    case UartLineControl:
      if (U.Lcr != Value) U.FormatChanged = true;
      U.Lcr = Value;
      UpdateTxRoom(U);
      return;
    case UartModemControl:
      Value &= 0x1F;
      if (U.Mcr != Value) U.ModemControlChanged = true;
      U.Mcr = Value;
      return;
    case UartScratch:
      U.Scr = Value;
      return;
    default:
      return;  // FCR, LSR and MSR take no writes on an 8250
  }
}

static uint8_t IrqBit(const UartState& Uart) { return uint8_t(1u << (Uart.Irq & 7)); }

static bool CanInterrupt(const UartState& Uart) {
  uint8_t Bit = IrqBit(Uart);
  return Machine.InterruptsEnabled && (Uart.Ier & 0x01) && (Uart.Mcr & McrOut2) &&
         !(Uart.Lcr & LcrDlab) && !(Machine.Pic.Mask & Bit) && !(Machine.Pic.InService & Bit) &&
         Machine.Vectors[Uart.Irq + 8];
}

// The line is gone: nothing more is written to it, and what was gathered for it is dropped.
static void DropLine(UartState& Uart) {
  Uart.HungUp = true;
  Uart.TxLen = 0;
}

// A hang-up that the line's input did not bring (a signal, a write that
// failed): no bytes came with it, so the carrier stays only while the UART
// holds bytes received before; those it has delivered wait in the ring, where
// the reads find them first. Bytes the door goes on writing are lost, and a
// door that streams could put megabytes into a dead line within the notice
// delay and count them as sent.
static void EndLine(UartState& Uart) {
  DropLine(Uart);
  Uart.CarrierKeptUntil = 0;
}

// Notes when the hang-up was first seen; true once HangUpCarrierLimit has
// passed since, when the line is taken as gone whatever it still holds.
static bool HangUpLimitPassed(UartState& Uart, bool HangingUp, uint64_t Now) {
  if (!HangingUp && !Uart.HungUp) return false;
  if (!Uart.HangUpSeen) {
    Uart.HangUpSeen = true;
    Uart.HangUpSeenAt = Now;
  }
  if (Now - Uart.HangUpSeenAt < HangUpCarrierLimit) return false;
  DropLine(Uart);
  return true;
}

void RefreshModemSignals(UartState& Uart) {
  if (!Uart.Line) {
    Uart.Msr = 0;
    return;
  }
  if (HangUpSignalled() && !Uart.HungUp) EndLine(Uart);  // SIGHUP or SIGTERM: as if the caller hung up
  ModemSignals Signals = Uart.Line->ReadModemSignals();
  uint64_t Now = ClockNanoseconds();
  if (Uart.CarrierKeptUntil == DeliveredSinceModemRead) Uart.CarrierKeptUntil = Now + HangUpNoticeDelay;
  bool Held = Uart.RbrFull || Uart.RxPos < Uart.RxLen;
  bool Shown = Uart.Msr & MsrDcd;  // a hang-up never brings the carrier back
  bool Carrier = Uart.HungUp ? Shown && (Held || Now < Uart.CarrierKeptUntil) : Signals.Dcd;
  if (HangUpLimitPassed(Uart, Signals.HangingUp, Now)) Carrier = false;
  Uart.Msr = (Signals.Cts ? MsrCts : 0) | (Carrier ? MsrDcd | MsrDsr : 0);
  Uart.ModemSignalsReadAt = Now;
}

static void MarkHungUp(UartState& Uart) {
  DropLine(Uart);
  RefreshModemSignals(Uart);
}

static void SetGatheringLimit(UartState& Uart, uint32_t Limit) {
  Uart.TxLimit = Limit;
  UpdateTxRoom(Uart);
}

// Follows the line's pace from how long a write of Count bytes waited.
static void AdaptGathering(UartState& Uart, uint32_t Count, uint64_t Waited) {
  if (Waited >= SlowWrite) {
    uint64_t Taken = uint64_t(Count) * TxGatherTime / Waited;
    SetGatheringLimit(Uart, uint32_t(std::clamp<uint64_t>(Taken, TxGatherFloor, Uart.TxCapacity)));
  } else if (Uart.TxLimit < Uart.TxCapacity) {
    SetGatheringLimit(Uart, std::min(Uart.TxCapacity, Uart.TxLimit * 2));
  }
}

void FlushUart(UartState& Uart) {
  if (Uart.TxLen && Uart.HungUp && Uart.CarrierKeptUntil) {
    Uart.CarrierKeptUntil = 0;  // the door writes on, not reading the last bytes: see EndLine
    RefreshModemSignals(Uart);
  }
  if (Uart.TxLen && Uart.Line && !Uart.HungUp) {
    uint64_t Start = ClockNanoseconds();
    Uart.Line->DrainTo(Uart.TxCapacity, DrainWaitMs);
    if (!Uart.Line->Write(reinterpret_cast<const uint8_t*>(Uart.TxData.get()), Uart.TxLen)) {
      Uart.Stalled = Uart.Line->WriteStalled();
      EndLine(Uart);
      RefreshModemSignals(Uart);
    } else {
      Uart.WroteAt = ClockNanoseconds();
      AdaptGathering(Uart, Uart.TxLen, Uart.WroteAt - Start);
    }
  }
  Uart.TxFlushed += Uart.TxLen;
  Uart.TxLen = 0;
}

uint64_t BytesMoved() {
  uint64_t Moved = Machine.Delivered;
  for (const UartState& Uart : Machine.Uarts) Moved += Uart.TxFlushed + Uart.TxLen;
  return Moved;
}

bool UartLineStalled(uint16_t Base) {
  const UartState* Uart = FindUart(Base);
  return Uart && Uart->Stalled;
}

void FlushUarts() {
  for (UartState& Uart : Machine.Uarts) FlushUart(Uart);
}

uint64_t GatheringLeft(const UartState& Uart) {
  uint64_t Now = ClockNanoseconds();
  if (Uart.FoundCount >= ShortRead || Uart.TxLen || Now - Uart.WroteAt < RxGatherQuiet ||
      Now < Uart.GatherAgainAt)
    return 0;
  uint64_t Since = Now - Uart.FoundDataAt;
  return Since < RxGatherTime ? RxGatherTime - Since : 0;
}

// Notes what a read found after it was put off to let bytes gather.
static void JudgeGathering(UartState& Uart, long Count) {
  if (!Uart.Gathering) return;
  Uart.Gathering = false;
  if (Count < long(ShortRead)) Uart.GatherAgainAt = ClockNanoseconds() + RxGatherBackOff;
}

// True when the line brought bytes (the buffer was empty and a read found some).
static bool ReadFromLine(UartState& Uart) {
  if (!Uart.Line || Uart.HungUp || Uart.RxPos < Uart.RxLen) return false;
  if (Machine.SparingQuietLines && ClockNanoseconds() - Uart.FoundQuietAt < QuietLineRecheck)
    return false;
  if (Machine.SparingQuietLines && GatheringLeft(Uart)) {
    Uart.Gathering = true;
    return false;
  }
  long Count = Uart.Line->Read(Uart.RxData.get(), RxCapacity);
  JudgeGathering(Uart, Count);
  Uart.RxPos = 0;
  Uart.RxLen = Count > 0 ? uint32_t(Count) : 0;
  if (Count == LineNothing) Uart.FoundQuietAt = ClockNanoseconds();
  if (Count == LineHungUp) MarkHungUp(Uart);
  if (Count > 0) {
    Uart.FoundDataAt = ClockNanoseconds();
    Uart.FoundCount = uint32_t(Count);
  }
  return Count > 0;
}

// Offers RBR and then the buffered bytes to the handler until it leaves one in
// RBR (its ring is full) or the interrupt path closes. The path is checked in
// full again only after a handler has written a port other than THR, MCR
// unchanged or the end-of-interrupt, or has not sent that end-of-interrupt.
// A handler with a run form gets the buffered bytes in one call of it, which
// leaves the path as it found it; the byte it stops at goes into RBR, where
// the handler would have left it.
//
// Within a run, every interrupt starts from the 8259 state the run began with
// (a handler that ended otherwise ends the run), so the in-service register is
// written, not read and changed, when an interrupt is raised; and the position
// in the buffer stays in a register, since nothing that a handler can reach
// reads it while the lines are being served (a discard of the input ends the
// run). Both keep the stores of one byte from waiting for those of the byte
// before.
static void DeliverReceivedBytes(UartState& Uart) {
  if (!Machine.InterruptsEnabled && (Uart.RbrFull || Uart.RxPos < Uart.RxLen))
    Machine.InterruptPending = true;
  while (CanInterrupt(Uart)) {
    const uint64_t Writes = Machine.RegisterWrites;
    const InterruptHandler Handler = Machine.Vectors[Uart.Irq + 8];
    const InterruptRunForm Run = Handler == Machine.HandlerWithRunForm ? Machine.RunForm : nullptr;
    const uint8_t Idle = Machine.Pic.InService, Raised = uint8_t(Idle | IrqBit(Uart));
    const uint8_t* const Data = Uart.RxData.get();
    const uint32_t End = Uart.RxLen;
    uint32_t Pos = Uart.RxPos;
    uint64_t Taken = 0;
    for (;;) {
      if (!Uart.RbrFull) {
        if (Pos == End) break;
        if (Run) {
          uint32_t Took = Run(Data + Pos, End - Pos);
          Pos += Took;
          Taken += Took;
          if (Pos == End) break;
          Uart.Rbr = Data[Pos++];
          Uart.RbrFull = true;
          break;
        }
        Uart.Rbr = Data[Pos++];
        Uart.RbrFull = true;
      }
      Machine.Pic.InService = Raised;
      Machine.InterruptsEnabled = false;
      Handler();
      Machine.InterruptsEnabled = true;
      if (Uart.RbrFull) break;
      ++Taken;
      if (Writes != Machine.RegisterWrites || Machine.Pic.InService != Idle) break;
    }
    Uart.RxPos = std::min(Pos, Uart.RxLen);  // a discard during the run leaves nothing
    Machine.Delivered += Taken;
    if (Taken) Uart.CarrierKeptUntil = DeliveredSinceModemRead;
    if (Uart.RbrFull || Uart.RxPos == Uart.RxLen) return;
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
    bool Came = ReadFromLine(Uart);
    if (!Came && !Uart.RbrFull && Uart.RxPos == Uart.RxLen) break;  // nothing held, nothing came
    DeliverReceivedBytes(Uart);
    if (Came && Uart.RxLen < RxCapacity) break;  // the read took all the line had
  }
  if (ClockNanoseconds() - Uart.ModemSignalsReadAt >= ModemSignalsInterval)
    RefreshModemSignals(Uart);
}

void DeliverPendingInterrupts() {
  if (Machine.Servicing) return;
  Machine.InterruptPending = false;
  Machine.Servicing = true;
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line) DeliverReceivedBytes(Uart);
  Machine.Servicing = false;
}

void ServiceUarts() {
  if (Machine.Servicing) return;
  Machine.Servicing = true;
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line) ServiceUart(Uart);
  Machine.Servicing = false;
}

UartState* StarvedUart() {
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line && !Uart.HungUp && !Uart.RbrFull && Uart.RxPos == Uart.RxLen &&
        CanInterrupt(Uart))
      return &Uart;
  return nullptr;
}

void DiscardLineInput(uint16_t Base) {
  UartState* Uart = FindUart(Base);
  if (!Uart || !Uart->Line) return;
  Uart->RbrFull = false;
  Uart->RxPos = Uart->RxLen = 0;
  ++Machine.RegisterWrites;  // ends a run of deliveries that was taking the dropped bytes
  Uart->Line->DiscardInput();
}

void AttachUartLine(UartState& Uart, std::unique_ptr<HostLine> Line) {
  DetachUartLine(Uart);
  Uart.Line = std::move(Line);
  Uart.RxData = std::make_unique<uint8_t[]>(RxCapacity);
  Uart.TxData = std::make_unique<LineByte[]>(TxCapacity);
  Uart.TxCapacity = TxCapacity;
  SetGatheringLimit(Uart, TxCapacity);
  Uart.FormatChanged = Uart.ModemControlChanged = true;
  ApplyRegisterChanges(Uart);
  RefreshModemSignals(Uart);
}

void DetachUartLine(UartState& Uart) {
  FlushUart(Uart);
  Uart.Line.reset();
  Uart.HungUp = Uart.Stalled = Uart.HangUpSeen = false;
  Uart.CarrierKeptUntil = Uart.HangUpSeenAt = 0;
  Uart.RbrFull = false;
  Uart.RxData.reset();
  Uart.TxData.reset();
  Uart.RxPos = Uart.RxLen = Uart.TxLen = Uart.TxCapacity = Uart.TxLimit = Uart.TxRoom = 0;
  RefreshModemSignals(Uart);
}
