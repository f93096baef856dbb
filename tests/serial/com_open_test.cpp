// Opening and closing the port: divisors, line format, port tables and
// overrides, and what the close puts back.
#include "tests/serial/com_fixture.h"

using ComOpenTest = ComFixture;

struct DivisorCase { uint16_t Speed; uint8_t Dll, Dlm; };
// The divisor is 115200 / Speed, rounded down and split into two bytes: 300 gives 384, which is
// 0x01 and 0x80, and 50 gives 2304, or 0x09 and 0x00. 57601 falls just short of 2 and so gets 1.
const DivisorCase Divisors[] = {
    {300, 0x80, 0x01}, {2400, 48, 0}, {9600, 12, 0}, {19200, 6, 0},  {38400, 3, 0},
    {57600, 2, 0},     {57601, 1, 0}, {65535, 1, 0}, {1200, 96, 0},  {50, 0x00, 0x09},
};

TEST_F(ComOpenTest, ProgramsTheDivisorForEachSpeed) {
  for (const auto& C : Divisors) {
    ComOpen(1, C.Speed, 0, 0, 0, 8, 'N', 1, true);
    const UartState& Uart = Machine.Uarts[0];
    EXPECT_EQ(Uart.Dll, C.Dll) << "speed " << C.Speed;
    EXPECT_EQ(Uart.Dlm, C.Dlm) << "speed " << C.Speed;
    // With DLAB still set, data reads and writes would reach the divisor instead of the line.
    EXPECT_EQ(Uart.Lcr & LcrDlab, 0) << "DLAB left set at speed " << C.Speed;
    ComClose(true);
  }
}

struct FormatCase { uint8_t DataBits; char Parity; uint8_t StopBits; uint8_t Lcr; };
// Bits 0 and 1 hold the data bits less 5, bit 2 a second stop bit, bit 3 parity and bit 4 even
// parity: 7E1 is 0x02 + 0x08 + 0x10 = 0x1A. Small parity letters and X give no parity, 5 or 6 data
// bits are programmed as 8, and 3 or 0 stop bits as one.
const FormatCase Formats[] = {
    {8, 'N', 1, 0x03}, {7, 'E', 1, 0x1A}, {7, 'O', 1, 0x0A}, {8, 'N', 2, 0x07},
    {7, 'e', 1, 0x02}, {7, 'o', 1, 0x02}, {5, 'E', 3, 0x1B}, {6, 'X', 0, 0x03},
};

TEST_F(ComOpenTest, BuildsTheLineFormatFromCapitalParityLetters) {
  for (const auto& C : Formats) {
    ComOpen(1, 2400, 0, 0, 0, C.DataBits, C.Parity, C.StopBits, true);
    EXPECT_EQ(Machine.Uarts[0].Lcr, C.Lcr)
        << int(C.DataBits) << C.Parity << int(C.StopBits);
    ComClose(true);
  }
}

struct PortCase { uint16_t Port; uint16_t Base; uint16_t Irq; };
const PortCase Ports[] = {
    {1, 0x3F8, 4},  {2, 0x2F8, 3},  {3, 0x3E8, 4},  {4, 0x2E8, 3},
    {5, 0x4220, 3}, {6, 0x4228, 3}, {7, 0x5220, 3}, {8, 0x5228, 3},
};

TEST_F(ComOpenTest, TakesBaseIrqAndVectorFromThePortTables) {
  for (const auto& C : Ports) {
    // Starts with every IRQ masked, so the check below proves that the open clears one bit and no
    // other: for IRQ 4, 0xFF becomes 0xEF.
    Machine.Pic.Mask = 0xFF;
    // The IRQ argument is 0, so the base 0x1234 and the vector 0x77 passed beside it must be
    // ignored in favour of the tables.
    ComOpen(C.Port, 9600, 0x1234, 0, 0x77, 8, 'N', 1, true);
    const UartState& Uart = Machine.Uarts[C.Port - 1];
    EXPECT_EQ(Serial.BasePort, C.Base) << "COM" << C.Port;
    EXPECT_EQ(Serial.IrqLine, C.Irq) << "COM" << C.Port;
    EXPECT_EQ(Serial.VectorNumber, C.Irq + 8) << "COM" << C.Port;
    EXPECT_NE(GetInterruptVector(uint8_t(C.Irq + 8)), nullptr) << "COM" << C.Port;
    EXPECT_EQ(Machine.Pic.Mask, 0xFF & ~(1 << C.Irq)) << "COM" << C.Port;
    EXPECT_EQ(Uart.Ier, 0x01) << "COM" << C.Port;
    EXPECT_EQ(Uart.Mcr & McrOut2, McrOut2) << "COM" << C.Port;
    EXPECT_EQ(Uart.Dll, 12) << "COM" << C.Port;
    ComClose(true);
  }
}

// A nonzero IRQ argument switches all three values to the caller's, and a zero base or vector is
// then taken literally rather than looked up. IRQ 5 clears bit 5 of the mask, 0xFF to 0xDF.
TEST_F(ComOpenTest, IrqOverrideTakesBaseAndVectorEvenWhenZero) {
  Machine.Pic.Mask = 0xFF;
  ComOpen(1, 9600, 0, 5, 0, 8, 'N', 1, true);
  EXPECT_EQ(Serial.BasePort, 0);
  EXPECT_EQ(Serial.IrqLine, 5);
  EXPECT_EQ(Serial.VectorNumber, 0);
  EXPECT_NE(GetInterruptVector(0), nullptr);
  EXPECT_EQ(GetInterruptVector(12), nullptr);
  EXPECT_EQ(Machine.Pic.Mask, 0xDF);
  EXPECT_EQ(Machine.Uarts[0].Ier, 0) << "COM1's UART was not the one programmed";
  ComClose(true);
  EXPECT_EQ(GetInterruptVector(0), nullptr);
  EXPECT_EQ(Machine.Pic.Mask, 0xFF);
}

TEST_F(ComOpenTest, IrqOverrideWithABaseUsesThatUart) {
  // The port number is 1, but the base belongs to the second UART, which must get the divisor
  // 115200 / 19200 = 6 while the first stays untouched.
  ComOpen(1, 19200, 0x2F8, 3, 0x0B, 8, 'N', 1, true);
  EXPECT_EQ(Machine.Uarts[1].Dll, 6);
  EXPECT_EQ(Machine.Uarts[1].Ier, 0x01);
  EXPECT_EQ(Machine.Uarts[0].Ier, 0);
}

// The tables cover ports 1 to 8, and a speed of 0 has no divisor. A refused open leaves the port
// closed and does not hinder a valid one after it.
TEST_F(ComOpenTest, RefusesPortsOutsideTheTablesAndSpeedZero) {
  EXPECT_FALSE(ComOpen(0, 9600, 0, 0, 0, 8, 'N', 1, true));
  EXPECT_FALSE(ComOpen(9, 9600, 0, 0, 0, 8, 'N', 1, true));
  EXPECT_FALSE(ComOpen(1, 0, 0, 0, 0, 8, 'N', 1, true));
  EXPECT_FALSE(Serial.PortOpen);
  EXPECT_TRUE(ComOpen(1, 9600, 0, 0, 0, 8, 'N', 1, true));
}

static int ForeignInterrupts = 0;
static void ForeignHandler() { ++ForeignInterrupts; }

// The state a UART and the 8259 had before the door: another program's.
static void SetForeignState() {
  outb(Com1 + UartLineControl, 0x80 | 0x1A);
  outb(Com1 + UartData, 0x30);          // divisor 48 behind DLAB
  outb(Com1 + UartLineControl, 0x1A);
  // Must follow the write that clears DLAB, or 0x05 would go into the high divisor byte instead of
  // IER.
  outb(Com1 + UartInterruptEnable, 0x05);
  outb(Com1 + UartModemControl, 0x01);
  // Leaves IRQ 3 to 7 masked, so opening COM1 has to change the mask and the close has something
  // to put back.
  outb(PicMaskPort, 0xF8);
  SetInterruptVector(12, ForeignHandler);
}

TEST_F(ComOpenTest, CloseRestoresWhatOpenFoundAndLeavesMcrAndDivisor) {
  for (bool SaveAll : {true, false}) {
    // Set up again in each round, because the close leaves MCR and the divisor changed.
    SetForeignState();
    ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, SaveAll);
    EXPECT_NE(GetInterruptVector(12), ForeignHandler);
    ComClose(SaveAll);
    const UartState& Uart = Machine.Uarts[0];
    EXPECT_EQ(Uart.Ier, 0x05) << "save-all " << SaveAll;
    EXPECT_EQ(Uart.Lcr, 0x1A) << "save-all " << SaveAll;
    EXPECT_EQ(Machine.Pic.Mask, 0xF8) << "save-all " << SaveAll;
    EXPECT_EQ(GetInterruptVector(12), ForeignHandler) << "save-all " << SaveAll;
    // 0x09 is DTR (1) plus OUT2 (8), where the foreign state had DTR alone.
    EXPECT_EQ(Uart.Mcr, 0x09) << "DTR and OUT2 stay as the driver left them";
    // 115200 / 57600 is 2, not the foreign 48.
    EXPECT_EQ(Uart.Dll, 2) << "the divisor stays programmed";
    EXPECT_FALSE(Serial.PortOpen);
  }
}

TEST_F(ComOpenTest, OpeningAnOpenPortClosesItFirst) {
  SetForeignState();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  ComOpen(2, 9600, 0, 0, 0, 8, 'N', 1, true);
  EXPECT_EQ(Machine.Uarts[0].Ier, 0x05);
  EXPECT_EQ(GetInterruptVector(12), ForeignHandler);
  EXPECT_EQ(Machine.Uarts[1].Ier, 0x01);
  // Gives 0xF0. Had the first port's mask not been restored before the second open, bit 4 for IRQ
  // 4 would be clear too.
  EXPECT_EQ(Machine.Pic.Mask, 0xF8 & ~0x08) << "COM2's IRQ 3 unmasked over the restored mask";
}

TEST_F(ComOpenTest, CloseWithoutAnOpenPortChangesNothing) {
  SetForeignState();
  // No open has saved anything here, so a close that wrote its saved values anyway would overwrite
  // the other program's settings.
  ComClose(true);
  EXPECT_EQ(Machine.Uarts[0].Ier, 0x05);
  EXPECT_EQ(GetInterruptVector(12), ForeignHandler);
}

TEST_F(ComOpenTest, OpenKeepsBytesAlreadyInTheRing) {
  OpenCom1();
  FeedMemoryLine("abc");
  LetBytesArrive();
  // This closes and reopens the port at another speed; the ring lies outside what that resets, so
  // a caller that wants it empty must purge.
  ComOpen(1, 9600, 0, 0, 0, 8, 'N', 1, true);
  LetBytesArrive();
  EXPECT_EQ(ReadRing(), "abc");
}
