// TCP sockets as host lines: a bound on unsent bytes, waits by the kernel's readiness.
//
// TCP_NOTSENT_LOWAT is set to twice the bound that DrainTo is asked for: the
// kernel then reports POLLOUT once less than the bound is unsent (it wakes a
// poller only below half the mark) and a write stops at the mark, so after the
// wait the next buffer of the UART (at most the bound) fits at once. What still
// has to leave the door before a frame answering a resend request is thus at
// most the bound, as on a tty, while the window of bytes in flight is the
// congestion window's alone.
#include "platform/socket_line.h"

#include <errno.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>

#include "platform/line.h"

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

void SetLowAt(int Fd, TcpLine& Line, size_t Limit) {
  if (Line.LowAtBound == Limit) return;
  int Mark = int(std::min<size_t>(2 * Limit, 1u << 30));
  setsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Mark, sizeof Mark);
  Line.LowAtBound = Limit;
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
  if (Line.SavedLowAt >= 0 && Line.LowAtBound)
    setsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Line.SavedLowAt, sizeof Line.SavedLowAt);
}

void DrainTcpTo(int Fd, TcpLine& Line, size_t Limit, uint32_t Ms, bool& HungUp) {
  SetLowAt(Fd, Line, Limit);
  long long Deadline = MonotonicMs() + Ms;
  int Unsent = 0;
  while (!HungUp && !HangUpSignalled() && ioctl(Fd, SIOCOUTQNSD, &Unsent) == 0 && size_t(Unsent) > Limit) {
    long long Left = Deadline - MonotonicMs();
    if (Left <= 0) return;
    pollfd Out{Fd, POLLOUT, 0};
    int Ready = poll(&Out, 1, int(Left));
    if (Ready < 0 && errno != EINTR) return;
    if (Ready > 0 && (Out.revents & (POLLHUP | POLLERR))) HungUp = true;
  }
}
