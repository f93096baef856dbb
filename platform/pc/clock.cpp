// The BIOS tick count and delays on CLOCK_MONOTONIC, or on a simulated clock
// that only tests and waits move forward.
#include "platform/pc/clock.h"

#include <time.h>

#include "platform/pc/uart.h"

static uint64_t MonotonicNanoseconds() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return uint64_t(Now.tv_sec) * 1'000'000'000u + uint64_t(Now.tv_nsec);
}

struct ClockState {
  uint64_t StartNs = MonotonicNanoseconds();
  bool Simulated = false;
  uint64_t SimulatedNs = 0;
};
static ClockState Clock;

uint64_t ClockNanoseconds() {
  return Clock.Simulated ? Clock.SimulatedNs : MonotonicNanoseconds() - Clock.StartNs;
}

// 1193182 / 65536 ticks per second; the 128-bit product cannot overflow.
static uint32_t TicksAt(uint64_t Nanoseconds) {
  return uint32_t((unsigned __int128)Nanoseconds * 1193182u / (65536ull * 1'000'000'000ull));
}

uint32_t ReadTickCount() {
  ServiceAtTickRead();
  return TicksAt(ClockNanoseconds());
}

uint32_t StampTickCount() { return TicksAt(ClockNanoseconds()); }

void DelayMs(uint32_t Ms) {
  FlushUarts();
  uint64_t End = ClockNanoseconds() + uint64_t(Ms) * 1'000'000u;
  for (uint64_t Now = ClockNanoseconds(); Now < End; Now = ClockNanoseconds()) {
    uint64_t LeftMs = (End - Now + 999'999) / 1'000'000;
    WaitForLines(Clock.Simulated ? 1 : uint32_t(LeftMs));
  }
}

void UseSimulatedClock() {
  Clock.Simulated = true;
  Clock.SimulatedNs = 0;
}

void UseRealClock() { Clock.Simulated = false; }

void AdvanceSimulatedClock(uint32_t Ms) { Clock.SimulatedNs += uint64_t(Ms) * 1'000'000u; }

bool SimulatedClockInUse() { return Clock.Simulated; }
