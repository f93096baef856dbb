// Hang-ups seen with poll, and the bounded wait of a blocked write.
#include "platform/lines/line_watch.h"

#include <poll.h>

#include "platform/pc/clock.h"
#include "platform/pc/host.h"

namespace {

constexpr uint32_t RoomSliceMs = 100;  // of the simulated clock
constexpr short GoneEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

}  // namespace

bool InputHungUp(int InFd) {
  pollfd In{InFd, POLLRDHUP, 0};
  return poll(&In, 1, 0) > 0 && (In.revents & GoneEvents);
}

WriteWait AwaitRoom(int InFd, int OutFd, uint64_t StuckSinceNs) {
  if (HangUpSignalled()) return WriteWait::HungUp;
  if (ClockNanoseconds() - StuckSinceNs >= LineStallNs) return WriteWait::Stalled;
  pollfd Ends[2] = {{OutFd, POLLOUT, 0}, {InFd, POLLRDHUP, 0}};
  nfds_t Count = InFd == OutFd ? 1 : 2;
  // A descriptor serving both ways has one entry, which must watch for the hang-up too.
  if (Count == 1) Ends[0].events |= POLLRDHUP;
  bool Simulated = SimulatedClockInUse();
  if (Simulated) {
    poll(Ends, Count, 0);
    // The poll above does not wait, so this alone moves time on: 60 s of stall take 600 slices.
    AdvanceSimulatedClock(RoomSliceMs);
  } else {
    PollOrHangUpSignal(Ends, Count, LineStallNs - (ClockNanoseconds() - StuckSinceNs));
  }
  for (nfds_t I = 0; I < Count; ++I)
    if (Ends[I].revents & GoneEvents) return WriteWait::HungUp;
  // Also the answer when nothing became writable: the caller's write then gets EAGAIN and returns
  // here with the same StuckSinceNs.
  return WriteWait::Room;
}
