// What a host line does differently when its descriptor is a TCP socket.
//
// On a TCP socket the kernel's output queue holds the bytes sent and not yet
// acknowledged as well as those not yet sent; over a path with a round trip of
// 100 ms the first part alone is megabytes. So the line bounds only what the
// kernel has not yet sent (SIOCOUTQNSD), and lets what is in flight grow to
// what the path carries. TCP_NOTSENT_LOWAT makes the kernel itself report the
// socket writable only once less than the bound is unsent, so a wait for room
// is one poll for POLLOUT. Small frames leave at once (TCP_NODELAY).
// A socket the door borrowed (stdio, fd:N) gets its options back at the end.
#pragma once
#include <cstddef>
#include <cstdint>

struct TcpLine {
  bool IsTcp = false;
  int SavedNoDelay = 0;
  int SavedLowAt = -1;  // the socket's TCP_NOTSENT_LOWAT before the door; -1: not read
  size_t Mark = 0;      // the TCP_NOTSENT_LOWAT the door set last; 0: none yet
};

// Looks at Fd: for a TCP socket notes its options and turns TCP_NODELAY on.
TcpLine PrepareTcpLine(int Fd);

// Gives a borrowed socket the options it had before PrepareTcpLine.
void RestoreTcpLine(int Fd, const TcpLine& Line);

// Returns once at most Limit bytes written to the socket are not yet sent, the
// line has hung up (HungUp is then set), a signal arrived or Ms milliseconds
// have passed. Waits in poll, never in steps of sleep. Afterwards the kernel
// takes a write of up to Limit bytes without waiting, however much is unsent.
void DrainTcpTo(int Fd, TcpLine& Line, size_t Limit, uint32_t Ms, bool& HungUp);
