// The waits, on the UARTs' lines, the keyboard and the clock.
//
// A wait first sends what THR gathered and moves what the lines brought; only
// when that delivered nothing does it sleep. The sleep is one ppoll() on the
// descriptor of the line whose handler waits for bytes (the others for a
// hang-up only) and on the keyboard's terminal, which a hang-up signal ends
// too (see line.h). It lasts until the
// wait's end, and no longer than the lines allow: a line whose carrier and CTS
// come from modem lines is looked at again after a tick, a line that hung up
// while still showing carrier after HungUpLookNs, since its carrier then goes
// on a timer (see uart.cpp), and a line without a descriptor (the tests'
// in-memory line) after a slice. After the sleep the modem lines are read and
// what came is delivered.
#include "platform/pc/wait.h"

#include <poll.h>

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/host.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"

WaitState Waits;

namespace {

constexpr uint32_t WaitSliceMs = 5;  // a slice ends at once when input arrives
constexpr uint64_t WaitSliceNs = WaitSliceMs * 1'000'000ull;
constexpr uint64_t TickNs = 54'925'439;        // 65536 / 1193182 s, rounded up
constexpr uint64_t HungUpLookNs = 10'000'000;

// What a waiting loop acts on, as the hardware shows it now.
WaitState::Seen SeenNow() {
  WaitState::Seen Now{.Delivered = Machine.Delivered};
  for (int I = 0; I < UartCount; ++I) Now.Msr[I] = Machine.Uarts[I].Msr;
  return Now;
}

// Sleeps out the gathering time of a line that the door waits for.
void LetLinesGather() {
  if (SimulatedClockInUse()) return;
  UartState* Starved = StarvedUart();
  if (!Starved) return;
  if (uint64_t Left = GatheringLeft(*Starved)) {
    Starved->Gathering = true;
    SleepUs(uint32_t(Left / 1000) + 1);
  }
}

// How long a sleep may last before the lines must be looked at again.
uint64_t LookAgainNs() {
  uint64_t Ns = UINT64_MAX;
  for (UartState& Uart : Machine.Uarts) {
    if (!Uart.Line) continue;
    if ((Uart.HungUp || Uart.HangUpSeen) && (Uart.Msr & MsrDcd)) Ns = std::min(Ns, HungUpLookNs);
    if (!Uart.HungUp && Uart.Line->HasModemLines()) Ns = std::min(Ns, TickNs);
    if (Uart.Line->PollDescriptor() < 0) Ns = std::min(Ns, WaitSliceNs);
  }
  return Ns;
}

// What the sleep watches on Uart's line: input where its handler waits for
// bytes, else only a hang-up (so that one is seen while the UART still holds
// bytes, as when the ring is full); nothing once the hang-up is known.
short LineEvents(const UartState& Uart, const UartState* Starved) {
  if (!Uart.Line || Uart.HungUp || Uart.HangUpSeen) return 0;
  return &Uart == Starved ? POLLIN | POLLRDHUP : POLLRDHUP;
}

// Sleeps Ns of real time or until a watched line or the keyboard becomes
// readable or a signal comes; a key that came is queued.
void SleepOnLines(UartState* Starved, uint64_t Ns) {
  if (Starved && Starved->Line->PollDescriptor() < 0)
    return Starved->Line->WaitForInput(uint32_t((Ns + 999'999) / 1'000'000));
  pollfd Ends[UartCount + 1];
  nfds_t Count = 0;
  for (const UartState& Uart : Machine.Uarts)
    if (short Events = LineEvents(Uart, Starved); Events && Uart.Line->PollDescriptor() >= 0)
      Ends[Count++] = {Uart.Line->PollDescriptor(), Events, 0};
  bool WatchKeys = Waits.KeyboardFd >= 0 && !Waits.KeyboardGone;
  if (WatchKeys) Ends[Count++] = {Waits.KeyboardFd, POLLIN, 0};
  PollOrHangUpSignal(Ends, Count, Ns);
  if (!WatchKeys) return;
  short Keys = Ends[Count - 1].revents;
  if (Keys & (POLLHUP | POLLERR | POLLNVAL)) Waits.KeyboardGone = true;
  else if (Keys & POLLIN) Waits.ReadKeys();
}

// Waits until EndNs for input, as described at the top. On the simulated
// clock the time moves to EndNs at once and the line is asked once.
void WaitForLinesUntil(uint64_t EndNs) {
  if (Machine.Servicing) return;
  FlushUarts();
  LetLinesGather();
  uint64_t DeliveredBefore = Machine.Delivered;
  ServiceUarts();
  uint64_t Now = ClockNanoseconds();
  bool Simulated = SimulatedClockInUse();
  uint32_t SimulatedMs = Simulated && EndNs > Now ? uint32_t((EndNs - Now) / 1'000'000) : 0;
  if (Simulated) AdvanceSimulatedClock(SimulatedMs);
  if (Machine.Delivered != DeliveredBefore) return;
  UartState* Starved = StarvedUart();
  if (Simulated) {
    if (Starved) Starved->Line->WaitForInput(SimulatedMs);  // a descriptor line still waits that long
  } else if (EndNs > Now) {
    SleepOnLines(Starved, std::min(EndNs - Now, LookAgainNs()));
  }
  for (UartState& Uart : Machine.Uarts)
    if (Uart.Line) RefreshModemSignals(Uart);
  ServiceUarts();
}

// A millisecond of simulated time, so that tests see waits in fine steps; a
// few of real time, which a byte's arrival cuts short.
void WaitSlice() {
  uint64_t SliceMs = SimulatedClockInUse() ? 1 : WaitSliceMs;
  WaitForLinesUntil(ClockNanoseconds() + SliceMs * 1'000'000);
}

// Moves bytes at a tick read; waits a slice when nothing moved since the last one.
void ServiceAtTickRead() {
  if (BytesMoved() == Machine.MovedAtTickRead) {
    WaitSlice();
  } else {
    Machine.SparingQuietLines = !SimulatedClockInUse();
    ServiceUarts();
    Machine.SparingQuietLines = false;
  }
  Machine.MovedAtTickRead = BytesMoved();
}

}  // namespace

uint32_t ReadTickCount() {
  ServiceAtTickRead();
  return StampTickCount();
}

void DelayMs(uint32_t Ms) {
  FlushUarts();
  uint64_t End = ClockNanoseconds() + uint64_t(Ms) * 1'000'000u;
  for (uint64_t Now = ClockNanoseconds(); Now < End; Now = ClockNanoseconds())
    WaitForLinesUntil(SimulatedClockInUse() ? Now + 1'000'000 : End);
}

// The loop calls this after finding nothing to act on; but its own looks at
// the clock and the carrier move bytes too. So it sleeps only when nothing
// that it looks at has changed since its previous call returned: then the
// ring is still as empty as it found it.
void AwaitTickOrInput(uint32_t Tick) {
  if (SimulatedClockInUse() || Machine.Servicing) return;
  if (SeenNow() == Waits.SeenAtLastAwait) WaitForLinesUntil(TickStartNanoseconds(Tick));
  Waits.SeenAtLastAwait = SeenNow();
  Machine.MovedAtTickRead = ~0ull;  // the loop's next tick read follows a wait: it does not wait again
}

void CheckIdleStatusReads() {
  Machine.StatusReads = 0;
  if (BytesMoved() == Machine.MovedAtStatusCheck) WaitSlice();
  Machine.MovedAtStatusCheck = BytesMoved();
}

void WatchKeyboard(int Fd, void (*ReadKeys)()) {
  Waits.KeyboardFd = ReadKeys ? Fd : -1;
  Waits.ReadKeys = ReadKeys;
  Waits.KeyboardGone = false;
}
