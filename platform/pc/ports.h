// The PC's I/O ports, interrupt vectors and interrupt flag, as the serial
// driver sees them.
//
// Behind the ports sit an emulated 8250 UART at each COM base address and the
// master 8259's mask (21h) and command (20h) registers. The accesses that the
// driver makes for every byte (MSR, LSR, MCR, THR of the UART last used) are
// inline and touch only memory; the rest goes out of line. Bytes move between
// the UARTs and their host lines when THR's buffer is full, in the waits
// (wait.h), and when a run of status reads sees nothing sent or received (a
// CTS, XOFF or carrier wait): such a run is handed to the waits, so that it
// sleeps a slice instead of spinning.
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
#include "platform/pc/machine.h"
#include "platform/pc/wait.h"

constexpr uint32_t IdleStatusReadLimit = 512;

// Out of line: the other ports and registers.
[[gnu::cold]] uint8_t ReadOtherPort(uint16_t Port);
[[gnu::cold]] void WriteOtherPort(uint16_t Port, uint8_t Value);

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
