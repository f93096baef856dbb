// The door's waits: the tick count as its waiting loops read it, the
// millisecond delay, and the wait for a tick.
//
// Every wait of the door is a loop over the receive ring, the carrier and the
// tick count. Here such a loop sleeps in the kernel, in one poll() on the line
// that the door waits for and on the console's keyboard, until something can
// change its answer: bytes or a hang-up on the line, a key, a hang-up signal,
// or the tick it waits for. Before sleeping a wait sends what the UARTs have
// gathered; after it, it moves what came to the interrupt handlers.
//
// On the simulated clock a wait moves time in steps of a millisecond, so that
// tests see the waits in fine steps and bytes that a test's line brings on
// the way end them where they would on the real clock.
#pragma once
#include <cstdint>

#include "platform/pc/machine.h"

// The tick count for the polling loops: it takes in what the lines brought,
// and a read that finds nothing moved since the previous one waits a slice
// (5 ms, cut short by input) instead of letting the loop spin.
uint32_t ReadTickCount();

// Sends what is waiting for the line, then waits Ms milliseconds while still
// taking in received bytes.
void DelayMs(uint32_t Ms);

// Sleeps until the tick count reaches Tick, or until something the waiting
// loop looks at may have changed: bytes came (and were delivered), the line
// hung up, a key was pressed, a hang-up signal arrived. Returns at once when
// bytes were delivered or a modem status changed since its previous call (the
// loop's own looks at the clock and the carrier move bytes too), or when
// moving the waiting bytes changes something. On the simulated clock it does
// nothing: there the loop's own tick reads move the time.
void AwaitTickOrInput(uint32_t Tick);

// A run of status reads that saw nothing sent (see ports.h): when nothing
// moved since the last run either, it waits a slice as a tick read does.
void CheckIdleStatusReads();

// The console's keyboard, for every wait to watch beside the lines: its
// descriptor, and what takes the keys that came on it. The console calls this
// when it starts reading a terminal, and with -1 and null when it stops; the
// waits know nothing else of the console.
void WatchKeyboard(int Fd, void (*ReadKeys)());

struct WaitState {
  // Bytes handed to the interrupt handlers, and the modem status of each UART.
  struct Seen {
    uint64_t Delivered = ~0ull;
    uint8_t Msr[UartCount] = {};
    bool operator==(const Seen&) const = default;
  };
  Seen SeenAtLastAwait;         // when AwaitTickOrInput last returned
  int KeyboardFd = -1;          // the console's keyboard, watched beside the lines; -1: none
  void (*ReadKeys)() = nullptr; // takes the keys that came on KeyboardFd
  bool KeyboardGone = false;    // the keyboard's terminal hung up: no wait watches it again
};
extern WaitState Waits;
