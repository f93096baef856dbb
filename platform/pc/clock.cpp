// The BIOS tick count on CLOCK_MONOTONIC, or on a simulated clock that only
// tests and waits move forward.
#include "platform/pc/clock.h"

#include <time.h>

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

// 1193182 / 65536 ticks per second; the 128-bit products cannot overflow.
static uint32_t TicksAt(uint64_t Nanoseconds) {
  return uint32_t((unsigned __int128)Nanoseconds * 1193182u / (65536ull * 1'000'000'000ull));
}

uint32_t StampTickCount() { return TicksAt(ClockNanoseconds()); }

uint64_t TickStartNanoseconds(uint32_t Tick) {
  constexpr unsigned __int128 Scale = 65536ull * 1'000'000'000ull;
  return uint64_t((Tick * Scale + 1193181u) / 1193182u);
}

void UseSimulatedClock() {
  Clock.Simulated = true;
  Clock.SimulatedNs = 0;
}

void UseRealClock() { Clock.Simulated = false; }

void AdvanceSimulatedClock(uint32_t Ms) { Clock.SimulatedNs += uint64_t(Ms) * 1'000'000u; }

bool SimulatedClockInUse() { return Clock.Simulated; }
