// The host under the emulated PC: sleeping in real time, and the hang-up
// signals, which the handler only notes and which end a wait in poll.
#include "platform/pc/host.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <initializer_list>

namespace {
volatile sig_atomic_t HangUpSignal = 0;

void NoteHangUpSignal(int) { HangUpSignal = 1; }
}  // namespace

void CatchHangUpSignals() {
  for (int Signal : {SIGHUP, SIGTERM}) {
    struct sigaction Old {};
    sigaction(Signal, nullptr, &Old);
    if (Old.sa_handler == SIG_IGN) continue;
    struct sigaction New {};
    New.sa_handler = NoteHangUpSignal;  // no SA_RESTART: a blocked wait returns at once
    sigemptyset(&New.sa_mask);
    sigaction(Signal, &New, nullptr);
  }
}

bool HangUpSignalled() { return HangUpSignal != 0; }

void PollOrHangUpSignal(pollfd* Fds, nfds_t Count, uint64_t Ns) {
  Ns = std::min<uint64_t>(Ns, uint64_t(INT32_MAX) * 1'000'000'000);
  timespec Interval{time_t(Ns / 1'000'000'000), long(Ns % 1'000'000'000)};
  sigset_t Block, Old;
  sigemptyset(&Block);
  sigaddset(&Block, SIGHUP);
  sigaddset(&Block, SIGTERM);
  sigprocmask(SIG_BLOCK, &Block, &Old);
  if (!HangUpSignalled()) ppoll(Fds, Count, &Interval, &Old);
  sigprocmask(SIG_SETMASK, &Old, nullptr);
}

void SleepUs(uint32_t Us) {
  timespec Interval{time_t(Us / 1'000'000), long(Us % 1'000'000) * 1000L};
  while (nanosleep(&Interval, &Interval) != 0 && errno == EINTR) {
  }
}

void SleepMs(uint32_t Ms) { SleepUs(Ms * 1000); }

