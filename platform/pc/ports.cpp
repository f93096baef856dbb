// The port accesses that are not inline: the UART registers that the driver
// touches rarely, the 8259's mask and command registers, and the interrupt
// vector table.
#include "platform/pc/ports.h"

// The UART at Port, which becomes the one reached inline.
static UartState* SelectUart(uint16_t Port) {
  UartState* Uart = FindUart(Port);
  if (Uart) {
    Machine.LastUart = Uart;
    Machine.LastBase = Uart->Base;
  }
  return Uart;
}

uint8_t ReadOtherPort(uint16_t Port) {
  if (UartState* Uart = SelectUart(Port)) {
    uint16_t Offset = Port & 7;
    return Offset == UartModemStatus ? ReadModemStatus(*Uart) : ReadUartRegister(*Uart, Offset);
  }
  if (Port == PicMaskPort) return Machine.Pic.Mask;
  if (Port == PicCommandPort) return Machine.Pic.InService;
  return 0xFF;  // nothing answers at this address
}

void WriteOtherPort(uint16_t Port, uint8_t Value) {
  ++Machine.RegisterWrites;
  if (UartState* Uart = SelectUart(Port)) return WriteUartRegister(*Uart, Port & 7, Value);
  if (Port == PicMaskPort) Machine.Pic.Mask = Value;
}

InterruptHandler GetInterruptVector(uint8_t Vector) { return Machine.Vectors[Vector]; }

void SetInterruptVector(uint8_t Vector, InterruptHandler Handler) {
  ++Machine.RegisterWrites;
  Machine.Vectors[Vector] = Handler;
}

void SetInterruptRunForm(InterruptHandler Handler, InterruptRunForm Run) {
  Machine.HandlerWithRunForm = Handler;
  Machine.RunForm = Run;
}
