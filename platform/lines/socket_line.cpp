// TCP sockets as host lines: a bound on unsent bytes, waits by the kernel's readiness.
//
// For the wait, TCP_NOTSENT_LOWAT is set to twice the bound that DrainTo is
// asked for: the kernel reports POLLOUT, and wakes a poller, only once less than
// half the mark is unsent. A write stops at the mark, so after a wait that
// ended in time the next buffer of the UART (at most the bound) fits at once.
// What still has to leave the door before a frame answering a resend request
// is thus at most the bound, as on a tty, while the window of bytes in flight
// is the congestion window's alone.
//
// A wait that ends with more than the bound unsent (a caller who reads slowly
// or not at all, a zero window) raises the mark by one buffer, so that the
// write that follows returns at once rather than waiting for the caller: the
// door keeps looking at its keyboard and its time-outs, and the UART, seeing
// the write's wait, gathers less for the next one (as on a slow tty).
#include "platform/lines/socket_line.h"

#include <errno.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>

#include "platform/pc/host.h"

namespace {

bool IsTcpSocket(int Fd) {
  int Type = 0, Protocol = 0;
  socklen_t Size = sizeof Type;
  if (getsockopt(Fd, SOL_SOCKET, SO_TYPE, &Type, &Size) != 0 || Type != SOCK_STREAM) return false;
  Size = sizeof Protocol;
  return getsockopt(Fd, SOL_SOCKET, SO_PROTOCOL, &Protocol, &Size) == 0 && Protocol == IPPROTO_TCP;
}

long long MonotonicMs() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return (long long)Now.tv_sec * 1000 + Now.tv_nsec / 1'000'000;
}

void SetMark(int Fd, TcpLine& Line, size_t Mark) {
  Mark = std::min<size_t>(Mark, 1u << 30);
  if (Line.Mark == Mark) return;
  int Value = int(Mark);
  setsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Value, sizeof Value);
  Line.Mark = Mark;
}

int UnsentBytes(int Fd) {
  int Unsent = 0;
  return ioctl(Fd, SIOCOUTQNSD, &Unsent) == 0 ? Unsent : 0;
}

}  // namespace

TcpLine PrepareTcpLine(int Fd) {
  TcpLine Line;
  if (!IsTcpSocket(Fd)) return Line;
  Line.IsTcp = true;
  socklen_t Size = sizeof Line.SavedNoDelay;
  getsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &Line.SavedNoDelay, &Size);
  Size = sizeof Line.SavedLowAt;
  if (getsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Line.SavedLowAt, &Size) != 0) Line.SavedLowAt = -1;
  int On = 1;
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  return Line;
}

void RestoreTcpLine(int Fd, const TcpLine& Line) {
  if (!Line.IsTcp) return;
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &Line.SavedNoDelay, sizeof Line.SavedNoDelay);
  if (Line.SavedLowAt >= 0 && Line.Mark)
    setsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Line.SavedLowAt, sizeof Line.SavedLowAt);
}

void DrainTcpTo(int Fd, TcpLine& Line, size_t Limit, uint32_t Ms, bool& HungUp) {
  SetMark(Fd, Line, 2 * Limit);
  long long Deadline = MonotonicMs() + Ms;
  size_t Unsent;
  while ((Unsent = size_t(UnsentBytes(Fd))) > Limit && !HungUp && !HangUpSignalled()) {
    long long Left = Deadline - MonotonicMs();
    if (Left <= 0) break;
    pollfd Out{Fd, POLLOUT, 0};
    int Ready = poll(&Out, 1, int(Left));
    if (Ready < 0 && errno != EINTR) break;
    if (Ready > 0 && (Out.revents & (POLLHUP | POLLERR))) HungUp = true;
  }
  if (Unsent > Limit) SetMark(Fd, Line, Unsent + Limit + 1);
}
