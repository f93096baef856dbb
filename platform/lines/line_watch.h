// Looking at a descriptor line's two ends without reading or writing them:
// whether the caller has hung up, and the wait of a write that the host
// cannot take now.
//
// A hang-up shows while the caller's last bytes still wait unread: poll
// reports POLLHUP (a pipe without writers, a pty whose master closed) or
// POLLRDHUP (a socket whose other side shut down or closed) with them. So a
// door whose output is held, and which therefore reads nothing, still learns
// that the caller has gone.
#pragma once
#include <cstdint>

// A write may wait this long without a byte taken; then the line counts as stalled.
constexpr uint64_t LineStallNs = 60'000'000'000;

// True when the caller on InFd has hung up (or the descriptor failed).
bool InputHungUp(int InFd);

enum class WriteWait : uint8_t { Room, HungUp, Stalled };

// Waits for OutFd to take bytes again, the write having taken none since
// StuckSinceNs: Room when it may (or the time ran out), HungUp when either end
// has hung up or a hang-up signal came, Stalled once LineStallNs have passed.
// On the real clock it sleeps until one of them; on the simulated clock a
// slice of 100 ms passes at once and moves it on.
WriteWait AwaitRoom(int InFd, int OutFd, uint64_t StuckSinceNs);
