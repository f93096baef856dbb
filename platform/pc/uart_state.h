// An 8250 UART as data: its register offsets and bits, and the state of one
// UART with the host line behind it. The emulated machine holds eight of them
// (machine.h); the UART's behaviour, moving bytes between them and the line,
// is uart.h's.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/pc/host.h"

// Register offsets from the base address.
constexpr uint8_t UartData = 0;          // RBR / THR, DLL while DLAB is set
constexpr uint8_t UartInterruptEnable = 1;  // IER, DLM while DLAB is set
constexpr uint8_t UartInterruptId = 2;
constexpr uint8_t UartLineControl = 3;
constexpr uint8_t UartModemControl = 4;
constexpr uint8_t UartLineStatus = 5;
constexpr uint8_t UartModemStatus = 6;
constexpr uint8_t UartScratch = 7;

constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08;
constexpr uint8_t LsrDataReady = 0x01, LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrDcd = 0x80;

// A byte gathered for the line: a type of its own rather than a character
// type, so the compiler knows that storing one changes no register, ring or
// count, and keeps those in registers across a run of transmitted bytes.
enum class LineByte : uint8_t {};

struct UartState {
  uint16_t Base = 0;
  uint8_t Irq = 0;
  uint8_t Rbr = 0, Ier = 0, Lcr = 0, Mcr = 0, Dll = 0, Dlm = 0, Scr = 0;
  bool RbrFull = false;
  uint8_t Msr = 0;        // CTS, DSR and DCD as the line last reported them
  bool FormatChanged = false;
  bool ModemControlChanged = false;

  std::unique_ptr<HostLine> Line{};
  bool HungUp = false;
  bool Stalled = false;     // the line went because its writes took nothing for 60 s
  // A hung-up line shows carrier while bytes received before the hang-up are
  // held, and until this time: HangUpNoticeDelay after the first modem-line
  // read that follows the last delivery (DeliveredSinceModemRead until then).
  uint64_t CarrierKeptUntil = 0;
  // When the hang-up was first seen (a signal, the line's end, or the line
  // telling of it while the caller's last bytes still wait): the carrier goes
  // HangUpCarrierLimit after it, whatever is still held.
  bool HangUpSeen = false;
  uint64_t HangUpSeenAt = 0;
  std::unique_ptr<uint8_t[]> RxData{};
  uint32_t RxPos = 0, RxLen = 0;
  std::unique_ptr<LineByte[]> TxData{};
  uint32_t TxLen = 0, TxCapacity = 0;
  uint32_t TxLimit = 0;     // bytes gathered before a write: what the line takes in TxGatherTime
  uint32_t TxRoom = 0;      // TxLimit while DLAB is clear, else 0: THR is the divisor latch
  uint64_t TxFlushed = 0;   // bytes written out so far
  uint32_t TxLenAtStatusRead = ~0u;
  uint64_t ModemSignalsReadAt = 0;
  uint64_t FoundQuietAt = 0;  // when a read of the line last found nothing
  uint64_t FoundDataAt = 0;   // when a read last found bytes,
  uint32_t FoundCount = 0;    // and how many
  uint64_t WroteAt = 0;       // when bytes were last written to the line
  bool Gathering = false;     // the next read was put off to let bytes gather
  uint64_t GatherAgainAt = 0;  // no putting off before this time
};
