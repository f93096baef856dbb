// The in-memory line: a HostLine over MemoryLine, so that the emulated UART
// treats it like any other line.
#include "platform/lines/memory_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/pc/clock.h"
#include "platform/pc/ports.h"

MemoryLineState MemoryLine;

namespace {

class MemoryHostLine : public HostLine {
 public:
  long Read(uint8_t* Buffer, size_t Size) override {
    size_t Count = std::min(Size, MemoryLine.Incoming.size() - MemoryLine.IncomingPos);
    if (Count == 0) return MemoryLine.HungUp ? LineHungUp : LineNothing;
    std::memcpy(Buffer, MemoryLine.Incoming.data() + MemoryLine.IncomingPos, Count);
    MemoryLine.IncomingPos += Count;
    if (MemoryLine.IncomingPos == MemoryLine.Incoming.size()) {
      MemoryLine.Incoming.clear();
      MemoryLine.IncomingPos = 0;
    }
    return long(Count);
  }

  bool Write(const uint8_t* Data, size_t Size) override {
    if (MemoryLine.HungUp) return false;
    MemoryLine.Output.append(reinterpret_cast<const char*>(Data), Size);
    return true;
  }

  void WaitForInput(uint32_t Ms) override {
    if (Queued() == 0 && MemoryLine.Responder) MemoryLine.Responder();
    if (Queued() == 0 && !SimulatedClockInUse()) SleepMs(Ms);
  }

  void DiscardInput() override {
    MemoryLine.Incoming.clear();
    MemoryLine.IncomingPos = 0;
  }

  ModemSignals ReadModemSignals() override {
    return {MemoryLine.Dcd, MemoryLine.Cts, MemoryLine.HungUp};
  }

 private:
  static size_t Queued() { return MemoryLine.Incoming.size() - MemoryLine.IncomingPos; }
};

UartState* AttachedUart() {
  if (MemoryLine.Port < 1 || MemoryLine.Port > UartCount) return nullptr;
  return &Machine.Uarts[MemoryLine.Port - 1];
}

// Modem line changes reach MSR at once, so a test sees them on the next read.
void ShowModemSignals() {
  if (UartState* Uart = AttachedUart()) RefreshModemSignals(*Uart);
}

}  // namespace

void AttachMemoryLine(uint16_t Port) {
  ResetMemoryLine();
  if (Port < 1 || Port > UartCount) return;
  MemoryLine.Port = Port;
  AttachUartLine(Machine.Uarts[Port - 1], std::make_unique<MemoryHostLine>());
}

void ResetMemoryLine() {
  if (UartState* Uart = AttachedUart()) DetachUartLine(*Uart);
  MemoryLine = {};
}

void FeedMemoryLine(std::string_view Bytes) { MemoryLine.Incoming.append(Bytes); }

const std::string& MemoryLineOutput() {
  if (UartState* Uart = AttachedUart()) FlushUart(*Uart);
  return MemoryLine.Output;
}

std::string TakeMemoryLineOutput() {
  MemoryLineOutput();
  return std::exchange(MemoryLine.Output, {});
}

void SetMemoryLineCarrier(bool Dcd) {
  MemoryLine.Dcd = Dcd;
  ShowModemSignals();
}

void SetMemoryLineCts(bool Cts) {
  MemoryLine.Cts = Cts;
  ShowModemSignals();
}

// The UART takes what is still queued and then reads the hang-up, as from a
// host line whose other side has closed.
void HangUpMemoryLine() {
  MemoryLine.HungUp = true;
  ServiceUarts();
}

void SetMemoryLineResponder(std::function<void()> Responder) {
  MemoryLine.Responder = std::move(Responder);
}
