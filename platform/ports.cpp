// The ports outside the UART last used: the other UARTs, the 8259's mask and
// command registers, and the interrupt vector table.
#include "platform/ports.h"

MachineState Machine;

UartState* FindUart(uint16_t Port) {
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Base == (Port & 0xFFF8)) return &Uart;
  return nullptr;
}

// Makes Uart the one that the inline accesses reach.
static bool SelectUart(uint16_t Port) {
  UartState* Uart = FindUart(Port);
  if (!Uart) return false;
  Machine.LastUart = Uart;
  Machine.LastBase = Uart->Base;
  return true;
}

// A non-specific end-of-interrupt ends the highest-priority IRQ in service.
static void EndInterrupt() {
  uint8_t& InService = Machine.Pic.InService;
  InService &= InService - 1;
}

uint8_t ReadOtherPort(uint16_t Port) {
  if (SelectUart(Port)) return inb(Port);
  if (Port == PicMaskPort) return Machine.Pic.Mask;
  if (Port == PicCommandPort) return Machine.Pic.InService;
  return 0xFF;  // nothing answers at this address
}

void WriteOtherPort(uint16_t Port, uint8_t Value) {
  if (SelectUart(Port)) return outb(Port, Value);
  if (Port == PicMaskPort) Machine.Pic.Mask = Value;
  if (Port == PicCommandPort && Value == PicNonSpecificEoi) EndInterrupt();
}

InterruptHandler GetInterruptVector(uint8_t Vector) { return Machine.Vectors[Vector]; }

void SetInterruptVector(uint8_t Vector, InterruptHandler Handler) {
  Machine.Vectors[Vector] = Handler;
}
