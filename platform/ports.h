// The PC's I/O ports, interrupt vectors and interrupt flag, as the serial
// driver sees them.
//
// Behind the ports sit an emulated 8250 UART at each COM base address and the
// master 8259's mask (21h) and command (20h) registers. Accesses to the UART
// last used are inline; every ServiceInterval accesses the emulated hardware
// also moves bytes between its UARTs and their host lines, so a driver that
// only ever touches registers still sends and receives. A run of status reads
// with nothing sent or received in between (a CTS, XOFF or carrier wait) waits
// a millisecond for the line instead of spinning.
//
// A received byte reaches the installed handler of vector IRQ + 8 only while
// interrupts are enabled, IER bit 0 and OUT2 are set, DLAB is clear, the
// 8259 mask bit is clear and the IRQ is not awaiting its end-of-interrupt.
#pragma once
#include <cstdint>

#include "platform/uart.h"

using InterruptHandler = void (*)();

constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint8_t PicNonSpecificEoi = 0x20;

constexpr int UartCount = 8;
constexpr uint32_t ServiceInterval = 4096;
constexpr uint32_t IdleStatusReadLimit = 512;

struct PicState {
  uint8_t Mask = 0xB8;     // timer, keyboard, cascade and IRQ 6 enabled, as a BIOS leaves it
  uint8_t InService = 0;
};

struct MachineState {
  // COM1 to COM8: COM1 and COM3 are wired to IRQ 4, the others to IRQ 3.
  UartState Uarts[UartCount] = {
      {.Base = 0x3F8, .Irq = 4},  {.Base = 0x2F8, .Irq = 3},  {.Base = 0x3E8, .Irq = 4},
      {.Base = 0x2E8, .Irq = 3},  {.Base = 0x4220, .Irq = 3}, {.Base = 0x4228, .Irq = 3},
      {.Base = 0x5220, .Irq = 3}, {.Base = 0x5228, .Irq = 3}};
  PicState Pic;
  InterruptHandler Vectors[256] = {};
  bool InterruptsEnabled = true;
  bool Servicing = false;          // the handler is running or lines are being served
  UartState* LastUart = nullptr;   // the UART whose base is LastBase
  uint16_t LastBase = 0xFFFF;
  uint32_t AccessCountdown = ServiceInterval;
  uint32_t IdleStatusReads = 0;
  uint64_t Activity = 0;           // bytes written to THR or handed to a handler
  uint64_t ActivityAtTickRead = ~0ull;
};
extern MachineState Machine;

// Out of line: the ports that are not the last UART's, and the moving of bytes.
UartState* FindUart(uint16_t Port);
uint8_t ReadOtherPort(uint16_t Port);
void WriteOtherPort(uint16_t Port, uint8_t Value);
void ServiceUarts();
void WaitAfterIdleStatusReads();

inline void CountPortAccess() {
  if (--Machine.AccessCountdown == 0) [[unlikely]]
    ServiceUarts();
}

inline uint8_t inb(uint16_t Port) {
  CountPortAccess();
  if ((Port & 0xFFF8) != Machine.LastBase) [[unlikely]]
    return ReadOtherPort(Port);
  uint16_t Offset = Port & 7;
  if (Offset == UartLineStatus || Offset == UartModemStatus) {
    if (++Machine.IdleStatusReads > IdleStatusReadLimit) [[unlikely]]
      WaitAfterIdleStatusReads();
  }
  return ReadUartRegister(*Machine.LastUart, Offset);
}

inline void outb(uint16_t Port, uint8_t Value) {
  CountPortAccess();
  if ((Port & 0xFFF8) != Machine.LastBase) [[unlikely]]
    return WriteOtherPort(Port, Value);
  uint16_t Offset = Port & 7;
  if (Offset == UartData) {
    ++Machine.Activity;
    Machine.IdleStatusReads = 0;
  }
  WriteUartRegister(*Machine.LastUart, Offset, Value);
}

inline void DisableInterrupts() { Machine.InterruptsEnabled = false; }
inline void EnableInterrupts() { Machine.InterruptsEnabled = true; }

InterruptHandler GetInterruptVector(uint8_t Vector);
void SetInterruptVector(uint8_t Vector, InterruptHandler Handler);
