// The emulated PC's state: its UARTs, the master 8259, the interrupt vector
// table and the interrupt flag, with the counts that tell the waits whether
// anything moved. Plain data: the UARTs (uart.h) move bytes through it, the
// ports (ports.h) give the driver its view of it, and the waits (wait.h) look
// at it to know when the door is idle.
#pragma once
#include <cstdint>

#include "platform/pc/uart_state.h"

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

// The UART whose registers sit at Port (any of its eight), or nullptr.
UartState* FindUart(uint16_t Port);
