// The serial driver: one interrupt-driven 8250/16450 UART port.
//
// Reception is interrupt-driven into a 4097-slot ring; transmission is polled
// one byte at a time, waiting for CTS, for the transmitter and while the remote
// holds an XOFF pause. All state lives in Serial; only one port is open at a
// time, and the port is opened once and closed once by the door.
#pragma once
#include <cstdint>

#include "platform/ports.h"

constexpr uint16_t RingSlots = 4097;
constexpr uint16_t RingLimit = 4096;   // bytes the ring holds at most

struct UartSettings {        // as found at open, low bytes significant
  uint16_t Ier = 0;
  uint16_t Lcr = 0;
  uint16_t Mask = 0;
  InterruptHandler Vector = nullptr;
};

struct SavedUartState {
  UartSettings First;        // always saved
  UartSettings Second;       // saved only when the open asks for it
};

struct SerialState {
  bool PortOpen = false;
  uint16_t PortIndex = 0;
  uint16_t BasePort = 0;
  uint16_t IrqLine = 0;
  uint16_t VectorNumber = 0;
  uint8_t ReceiveRing[RingSlots] = {};
  uint16_t RingCount = 0;
  uint16_t RingHead = 0;     // written by the interrupt handler (and by purge)
  uint16_t RingTail = 0;     // written by the foreground
  uint8_t XoffPaused = 0;
  uint8_t CtsWait = 1;
  SavedUartState SavedUart;
};
extern SerialState Serial;

void ComInit();
// Programs and opens the port. A non-zero Irq overrides the port tables with
// Irq, Base and Vector (zeros included). Always true for ports 1 to 8 and a
// speed that is not 0; false, with nothing touched, otherwise.
bool ComOpen(uint16_t Port, uint16_t Speed, uint16_t Base, uint16_t Irq, uint16_t Vector,
             uint8_t DataBits, char Parity, uint8_t StopBits, bool SaveAll);
// Restores IER, LCR, the 8259 mask and the vector; leaves MCR and the divisor.
// RestoreAll must equal the SaveAll of the open.
void ComClose(bool RestoreAll);

bool ComCharReady();
// The oldest byte of the ring; only after ComCharReady said true.
uint8_t ComReadChar();
void ComWriteChar(uint8_t Byte);
bool ComCarrier();
// Empties the ring (and what the line has received), ends the pause.
void ComPurge();
void ComLowerRts(uint16_t Port);
void ComRaiseRts(uint16_t Port);
