// The PC's I/O ports, interrupt vectors and interrupt flag, as the serial
// driver sees them.
//
// Behind the ports sit an emulated 8250 UART at each COM base address and the
// master 8259's mask (21h) and command (20h) registers. The accesses that the
// driver makes for every byte (MSR, LSR, MCR, THR of the UART last used) are
// inline and touch only memory; the rest goes out of line. Bytes move between
// the UARTs and their host lines at tick reads, delays, when THR's buffer is
// full, and when a run of status reads sees nothing sent or received (a CTS,
// XOFF or carrier wait): such a run waits a millisecond for the line instead
// of spinning.
//
// A received byte reaches the installed handler of vector IRQ + 8 only while
// interrupts are enabled, IER bit 0 and OUT2 are set, DLAB is clear, the
// 8259 mask bit is clear and the IRQ is not awaiting its end-of-interrupt.
// Bytes that a service took from the line while interrupts were disabled are
// handed over when they are enabled again.
// A handler may come with a run form that takes a block of received bytes as
// that many interrupts in a row would; the hardware then hands it what the
// line brought in one call instead of raising an interrupt per byte.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/pc/uart.h"

using InterruptHandler = void (*)();
// A handler's run form: does what Count interrupts in a row would do, each
// finding the next byte of Data in RBR and ending with its end-of-interrupt,
// and returns how many bytes they took. It stops at the first byte that the
// handler would leave in RBR. Like the handler it touches no other port.
using InterruptRunForm = uint32_t (*)(const uint8_t* Data, uint32_t Count);

constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint8_t PicNonSpecificEoi = 0x20;

constexpr int UartCount = 8;
constexpr uint32_t IdleStatusReadLimit = 512;
constexpr uint32_t WaitSliceMs = 5;  // a wait returns at once when input arrives

struct PicState {
  uint8_t Mask = 0xB8;     // timer, keyboard, cascade and IRQ 6 enabled, as a BIOS leaves it
  uint8_t InService = 0;
};

struct MachineState;
extern MachineState Machine;

struct MachineState {
  // COM1 to COM8: COM1 and COM3 are wired to IRQ 4, the others to IRQ 3.
  UartState Uarts[UartCount] = {
      {.Base = 0x3F8, .Irq = 4},  {.Base = 0x2F8, .Irq = 3},  {.Base = 0x3E8, .Irq = 4},
      {.Base = 0x2E8, .Irq = 3},  {.Base = 0x4220, .Irq = 3}, {.Base = 0x4228, .Irq = 3},
      {.Base = 0x5220, .Irq = 3}, {.Base = 0x5228, .Irq = 3}};
  PicState Pic;
  InterruptHandler Vectors[256] = {};
  InterruptHandler HandlerWithRunForm = nullptr;  // delivered to through RunForm
  InterruptRunForm RunForm = nullptr;
  bool InterruptsEnabled = true;
  bool Servicing = false;          // lines are being served, the handler may be running
  bool InterruptPending = false;   // a line brought bytes while interrupts were disabled
  UartState* LastUart = Machine.Uarts;  // the UART at LastBase, reached inline; it
  uint16_t LastBase = 0x3F8;            // points into the one Machine, so Machine = {} keeps it valid
  uint32_t StatusReads = 0;        // MSR reads with nothing sent in between
  uint64_t Delivered = 0;          // bytes handed to interrupt handlers
  uint64_t RegisterWrites = 0;     // writes that may change the interrupt path
  uint64_t MovedAtStatusCheck = ~0ull;
  uint64_t MovedAtTickRead = ~0ull;
  bool SparingQuietLines = false;  // a busy tick read: quiet lines are not asked again at once
};

// Out of line: the other ports and registers, and the run of status reads.
[[gnu::cold]] uint8_t ReadOtherPort(uint16_t Port);
[[gnu::cold]] void WriteOtherPort(uint16_t Port, uint8_t Value);
UartState* FindUart(uint16_t Port);
[[gnu::cold]] void CheckIdleStatusReads();

// MSR is what every wait of the driver reads (CTS, XOFF with carrier, carrier).
// A read with nothing sent since the previous one counts towards a wait.
inline uint8_t ReadModemStatus(UartState& U) {
  if (U.TxLen != U.TxLenAtStatusRead) [[likely]] {
    U.TxLenAtStatusRead = U.TxLen;
  } else if (++Machine.StatusReads >= IdleStatusReadLimit) [[unlikely]] {
    CheckIdleStatusReads();
  }
  return U.Msr;
}

inline uint8_t inb(uint16_t Port) {
  uint16_t Offset = uint16_t(Port - Machine.LastBase);
  UartState& U = *Machine.LastUart;
  if (Offset == UartModemStatus) return ReadModemStatus(U);
  if (Offset == UartLineStatus)
    return LsrThrEmpty | LsrTransmitterEmpty | (U.RbrFull ? LsrDataReady : 0);
  if (Offset == UartData && !(U.Lcr & LcrDlab)) {
    U.RbrFull = false;
    return U.Rbr;
  }
  return ReadOtherPort(Port);
}

inline void outb(uint16_t Port, uint8_t Value) {
  // The receive handler's end-of-interrupt names its port and command as
  // constants: that case is settled while compiling and costs no look at the UART.
  if (__builtin_constant_p(Port) && __builtin_constant_p(Value) && Port == PicCommandPort &&
      Value == PicNonSpecificEoi) {
    Machine.Pic.InService &= uint8_t(Machine.Pic.InService - 1);  // ends the highest IRQ in service
    return;
  }
  uint16_t Offset = uint16_t(Port - Machine.LastBase);
  UartState& U = *Machine.LastUart;
  if (Offset == UartData) {
    if (U.TxLen < U.TxRoom) {
      U.TxData[U.TxLen++] = LineByte(Value);
      return;
    }
  } else if (Offset == UartModemControl) {
    if (U.Mcr == Value) return;
  } else if (Port == PicCommandPort && Value == PicNonSpecificEoi) {
    // ends the highest-priority IRQ in service
    Machine.Pic.InService &= uint8_t(Machine.Pic.InService - 1);
    return;
  }
  WriteOtherPort(Port, Value);
}

// THR writes that the UART at Base takes before it must move bytes to its line
// (a service, which may bring CTS, carrier or input): up to there a run of
// writes to THR changes nothing but the bytes gathered.
inline uint32_t UartTransmitRoom(uint16_t Base) {
  const UartState& U = *Machine.LastUart;
  if (Base != Machine.LastBase || U.TxLen >= U.TxRoom) return 0;
  return U.TxRoom - U.TxLen;
}

// Count writes of Data's bytes to Port, one after another, as the string
// output instruction makes them; what THR's buffer has room for is copied
// there at once.
inline void outsb(uint16_t Port, const uint8_t* Data, uint32_t Count) {
  while (Count) {
    uint32_t Fit = std::min(Count, UartTransmitRoom(Port));  // THR is at the base
    if (Fit == 0) {
      outb(Port, *Data++);
      --Count;
      continue;
    }
    UartState& U = *Machine.LastUart;
    std::memcpy(U.TxData.get() + U.TxLen, Data, Fit);
    U.TxLen += Fit;
    Data += Fit;
    Count -= Fit;
  }
}

// Hands the handlers what the lines brought while interrupts were disabled.
[[gnu::cold]] void DeliverPendingInterrupts();

inline void DisableInterrupts() { Machine.InterruptsEnabled = false; }
// As on the PC, an interrupt raised while they were disabled is taken as soon
// as they are enabled again: a run of THR writes that made the UART move bytes
// to its line sees the XOFF that came meanwhile before its next byte.
inline void EnableInterrupts() {
  Machine.InterruptsEnabled = true;
  if (Machine.InterruptPending) [[unlikely]] DeliverPendingInterrupts();
}

InterruptHandler GetInterruptVector(uint8_t Vector);
void SetInterruptVector(uint8_t Vector, InterruptHandler Handler);
// Run is Handler's run form, used wherever Handler is installed (nullptr: none).
void SetInterruptRunForm(InterruptHandler Handler, InterruptRunForm Run);
