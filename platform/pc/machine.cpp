// The one emulated PC, and finding its UARTs by address.
#include "platform/pc/machine.h"

MachineState Machine;

UartState* FindUart(uint16_t Port) {
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Base == (Port & 0xFFF8)) return &Uart;
  return nullptr;
}
