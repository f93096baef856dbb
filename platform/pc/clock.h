// The PC's time base: the BIOS tick count as a time stamp, and the simulated
// clock of the tests.
//
// The tick count runs at 1193182/65536 (about 18.2065) ticks per second from
// close to 0 at program start, so it never wraps at midnight and deadlines made
// by adding a few hundred ticks cannot overflow in any realistic run.
//
// The clock only tells the time: the tick reads of the waiting loops and the
// delays, which also move the emulated hardware's bytes, are the waits'
// (wait.h). With the simulated clock, time moves only when a test advances it
// or when the door waits, so a ten-second time-out passes at once.
#pragma once
#include <cstdint>

// The tick count for a time stamp (when a file began, the time shown, the
// seconds of a record): it is no part of a wait, so it neither takes in the
// line's bytes nor waits for them, as the waits' ReadTickCount does.
uint32_t StampTickCount();

// Tests: time starts at 0 and moves only by AdvanceSimulatedClock and by waits.
void UseSimulatedClock();
void UseRealClock();
void AdvanceSimulatedClock(uint32_t Ms);
bool SimulatedClockInUse();

// Nanoseconds since program start (or since UseSimulatedClock) on the clock in use.
uint64_t ClockNanoseconds();
// The first nanosecond on that clock at which the tick count is Tick.
uint64_t TickStartNanoseconds(uint32_t Tick);
