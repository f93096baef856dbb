// Opening and closing the port: the port tables, the UART's line format and
// divisor, the interrupt vector and the 8259 mask.
//
// What the open changes (IER, LCR, the 8259 mask, the vector) is saved as
// found and put back by the close, in a first copy always and a second copy
// when asked. MCR and the divisor are left as programmed, so closing neither
// drops DTR on the caller nor changes the line speed.
#include "serial/com.h"
#include "serial/receive_interrupt.h"

SerialState Serial;

// Indexed by port number 1 to 8.
constexpr uint16_t ComBasePorts[9] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint16_t ComIrqLines[9] = {0, 4, 3, 4, 3, 3, 3, 3, 3};

static uint16_t Register(uint16_t Offset) { return Serial.BasePort + Offset; }

void ComInit() {
  Serial.PortOpen = false;
  Serial.RingHead = Serial.RingTail = Serial.RingCount = 0;
  Serial.XoffPaused = 0;
  Serial.CtsWait = 1;
  Serial.LineStalled = false;
}

static void ChoosePort(uint16_t Port, uint16_t Base, uint16_t Irq, uint16_t Vector) {
  Serial.PortIndex = Port;
  Serial.BasePort = ComBasePorts[Port];
  Serial.IrqLine = ComIrqLines[Port];
  Serial.VectorNumber = Serial.IrqLine + 8;
  if (Irq == 0) return;
  Serial.IrqLine = Irq;
  Serial.BasePort = Base;
  Serial.VectorNumber = Vector;
}

// Parity E or O (capitals only), 2 stop bits, 7 or else 8 data bits.
static uint8_t LineFormat(uint8_t DataBits, char Parity, uint8_t StopBits) {
  uint8_t Format = 0;
  if (Parity == 'E') Format += 0x18;
  if (Parity == 'O') Format += 0x08;
  if (StopBits == 2) Format += 0x04;
  Format += DataBits == 7 ? 0x02 : 0x03;
  return Format;
}

static uint16_t IrqMaskBit(uint16_t IrqLine) { return IrqLine < 16 ? 1u << IrqLine : 0; }

// 115200 / speed, truncated: 57601 to 65535 bit/s all give 1.
static void WriteDivisor(uint16_t Speed) {
  uint16_t Divisor = uint16_t(115200.0 / Speed);
  outb(Register(UartLineControl), inb(Register(UartLineControl)) | LcrDlab);
  outb(Register(UartData), Divisor & 0xFF);
  outb(Register(UartInterruptEnable), Divisor >> 8);
  outb(Register(UartLineControl), inb(Register(UartLineControl)) & 0x7F);
}

bool ComOpen(uint16_t Port, uint16_t Speed, uint16_t Base, uint16_t Irq, uint16_t Vector,
             uint8_t DataBits, char Parity, uint8_t StopBits, bool SaveAll) {
  if (Port < 1 || Port > 8 || Speed == 0) return false;
  if (Serial.PortOpen) ComClose(false);
  ChoosePort(Port, Base, Irq, Vector);
  UartSettings& First = Serial.SavedUart.First;
  UartSettings& Second = Serial.SavedUart.Second;

  First.Lcr = inb(Register(UartLineControl));
  if (SaveAll) Second.Lcr = First.Lcr;
  outb(Register(UartLineControl), LineFormat(DataBits, Parity, StopBits));

  uint8_t VectorByte = Serial.VectorNumber & 0xFF;
  First.Vector = GetInterruptVector(VectorByte);
  if (SaveAll) Second.Vector = First.Vector;
  SetInterruptVector(VectorByte, ComReceiveInterrupt);
  SetInterruptRunForm(ComReceiveInterrupt, ComReceiveRun);

  DisableInterrupts();
  outb(Register(UartLineControl), inb(Register(UartLineControl)) & 0x7F);
  inb(Register(UartLineStatus));
  inb(Register(UartData));
  First.Mask = inb(PicMaskPort);
  if (SaveAll) Second.Mask = First.Mask;
  outb(PicMaskPort, First.Mask & ~IrqMaskBit(Serial.IrqLine) & 0xFF);

  First.Ier = inb(Register(UartInterruptEnable));
  if (SaveAll) Second.Ier = First.Ier;
  outb(Register(UartInterruptEnable), 0x01);
  outb(Register(UartModemControl), inb(Register(UartModemControl)) | McrOut2);
  EnableInterrupts();

  WriteDivisor(Speed);
  Serial.PortOpen = true;
  return true;
}

void ComClose(bool RestoreAll) {
  if (!Serial.PortOpen) return;
  const UartSettings& First = Serial.SavedUart.First;
  const UartSettings& Second = Serial.SavedUart.Second;
  DisableInterrupts();
  outb(Register(UartInterruptEnable), First.Ier & 0xFF);
  if (RestoreAll) outb(Register(UartInterruptEnable), Second.Ier & 0xFF);
  outb(Register(UartLineControl), First.Lcr & 0xFF);
  if (RestoreAll) outb(Register(UartLineControl), Second.Lcr & 0xFF);
  outb(PicMaskPort, First.Mask & 0xFF);
  if (RestoreAll) outb(PicMaskPort, Second.Mask & 0xFF);
  EnableInterrupts();
  uint8_t VectorByte = Serial.VectorNumber & 0xFF;
  SetInterruptVector(VectorByte, First.Vector);
  if (RestoreAll) SetInterruptVector(VectorByte, Second.Vector);
  Serial.PortOpen = false;
}
