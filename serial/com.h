// The serial driver: one interrupt-driven 8250/16450 UART port.
//
// Reception is interrupt-driven into a 4097-slot ring; transmission is polled
// one byte at a time, waiting for CTS, for the transmitter and while the remote
// holds an XOFF pause, none of them for longer than 60 s. All state lives in
// Serial; only one port is open at a time, and the port is opened once and
// closed once by the door.
#pragma once
#include <cstdint>

#include "platform/pc/ports.h"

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

// A byte in the receive ring: a type of its own rather than a character type,
// so that storing one is known to change no index, count or register.
enum class RingByte : uint8_t {};

struct SerialState {
  bool PortOpen = false;
  uint16_t PortIndex = 0;
  uint16_t BasePort = 0;
  uint16_t IrqLine = 0;
  uint16_t VectorNumber = 0;
  RingByte ReceiveRing[RingSlots] = {};
  uint16_t RingCount = 0;
  uint16_t RingHead = 0;     // written by the interrupt handler (and by purge)
  uint16_t RingTail = 0;     // written by the foreground
  uint8_t XoffPaused = 0;
  uint8_t CtsWait = 1;
  bool LineStalled = false;  // a wait to send ran out: the line counts as gone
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

// The per-byte operations are inline below (and those of sending in
// com_transmit.h), so the link layer's loops reach the ring and the registers
// without a call per byte.
inline bool ComCharReady() { return Serial.RingCount != 0; }

// The oldest byte of the ring; only after ComCharReady said true.
inline uint8_t ComReadChar() {
  uint8_t Byte = uint8_t(Serial.ReceiveRing[Serial.RingTail]);
  Serial.RingTail = Serial.RingTail < RingLimit ? Serial.RingTail + 1 : 0;
  --Serial.RingCount;
  return Byte;
}

// The held bytes that lie one after another in the ring from the oldest on
// (up to where the ring wraps): Held points at them, the result counts them.
// A reader that looks at many bytes at once takes them from there and then
// removes those it used with ComTakeHeld, as that many ComReadChar would.
inline uint16_t ComHeldRun(const uint8_t*& Held) {
  uint16_t Tail = Serial.RingTail, Count = Serial.RingCount;
  Held = reinterpret_cast<const uint8_t*>(Serial.ReceiveRing) + Tail;
  return Count < RingSlots - Tail ? Count : uint16_t(RingSlots - Tail);
}

// Removes the Count oldest held bytes, at most what ComHeldRun counted.
inline void ComTakeHeld(uint16_t Count) {
  uint16_t Tail = uint16_t(Serial.RingTail + Count);
  Serial.RingTail = Tail == RingSlots ? 0 : Tail;
  Serial.RingCount = uint16_t(Serial.RingCount - Count);
}

// The modem reports carrier and the line has not stalled.
bool ComCarrier();
// The line went because it took nothing for 60 s (a wait to send here, or
// the host's write), not because the caller hung up.
bool ComLineStalled();
// Empties the ring (and what the line has received), ends the pause.
void ComPurge();
void ComLowerRts(uint16_t Port);
void ComRaiseRts(uint16_t Port);
