// The PC's time base: the BIOS tick counter and a millisecond delay.
//
// The tick count runs at 1193182/65536 (about 18.2065) ticks per second from
// close to 0 at program start, so it never wraps at midnight and deadlines made
// by adding a few hundred ticks cannot overflow in any realistic run.
//
// Reading the clock and waiting also let the emulated serial hardware move
// bytes: a tick read takes what the line has received, and a tick read that
// finds nothing new since the previous one waits up to a millisecond for input
// instead of spinning. With the simulated clock, time moves only when a test
// advances it or when the door waits, so a ten-second time-out passes at once.
#pragma once
#include <cstdint>

// The BIOS tick count.
uint32_t ReadTickCount();

// The same count for a time stamp (when a file began, the time shown, the
// seconds of a record): it is no part of a wait, so it neither takes in the
// line's bytes nor waits for them when nothing has moved since the last read,
// as ReadTickCount does for the polling loops.
uint32_t StampTickCount();

// Sends what is waiting for the line, then waits Ms milliseconds while still
// taking in received bytes.
void DelayMs(uint32_t Ms);

// Tests: time starts at 0 and moves only by AdvanceSimulatedClock and by waits.
void UseSimulatedClock();
void UseRealClock();
void AdvanceSimulatedClock(uint32_t Ms);
bool SimulatedClockInUse();

// Nanoseconds since program start (or since UseSimulatedClock) on the clock in use.
uint64_t ClockNanoseconds();
