// Programs alone on lines that stay silent: what waiting costs them.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/peer/peer_runs.h"

namespace bench {

namespace {

// One waiting program: its line, its process and what it cost.
struct Waiter {
  LineEnd End;
  pid_t Pid = -1;
  ProcessFigures Figures;
  double StartedAt = 0, EndedAt = 0;
};

constexpr double RssSampleSeconds = 0.5;  // VmHWM is a peak: a late sample still finds it

void SampleAll(std::vector<Waiter>& Waiters) {
  for (Waiter& W : Waiters)
    if (W.Pid > 0) SamplePeakRss(W.Pid, W.Figures);
}

bool AnyAlive(std::vector<Waiter>& Waiters) {
  bool Alive = false;
  for (Waiter& W : Waiters) {
    if (W.Pid < 0 || W.Figures.Reaped) continue;
    Reap(W.Pid, W.Figures, false);
    if (W.Figures.Reaped) W.EndedAt = Now();
    Alive |= !W.Figures.Reaped;
  }
  return Alive;
}

}  // namespace

std::vector<IdleFigures> MeasureIdleTogether(const std::vector<Side>& Programs, const std::string& File,
                                             double Seconds) {
  std::vector<Waiter> Waiters(Programs.size());
  std::string Root = Settings.Work + "/idle";
  for (size_t I = 0; I < Programs.size(); ++I) {
    Transfer T;
    T.Sender = T.Receiver = Programs[I];
    T.Files = {File};
    std::string Dir = Root + "/" + std::to_string(I);
    fs::create_directories(Dir + "/in");
    if (!OpenLineEnd(LinkKind::Socket, Waiters[I].End)) continue;
    Waiters[I].StartedAt = Now();
    Waiters[I].Pid = Start(LaunchFor(Programs[I], T, Dir, Waiters[I].End), Waiters[I].End, Dir + "/err");
    close(Waiters[I].End.ProgramFd);
  }
  double Started = Now(), Sampled = Started;  // every program waits Seconds at least
  while (AnyAlive(Waiters) && Now() - Started < Seconds) {
    usleep(20000);
    if (Now() - Sampled < RssSampleSeconds) continue;
    SampleAll(Waiters);
    Sampled = Now();
  }
  double Ended = Now();
  SampleAll(Waiters);
  for (Waiter& W : Waiters)
    if (W.Pid > 0 && !W.Figures.Reaped) kill(W.Pid, SIGKILL);
  std::vector<IdleFigures> Figures;
  for (Waiter& W : Waiters) {
    if (W.Pid > 0) Reap(W.Pid, W.Figures, true);
    if (W.End.RelayFd >= 0) close(W.End.RelayFd);
    double Lived = (W.EndedAt > 0 ? W.EndedAt : Ended) - W.StartedAt;
    if (W.Pid < 0 || Lived <= 0) Lived = 1;  // a program that could not start: zeros
    Figures.push_back({Lived, 100.0 * W.Figures.CpuSeconds / Lived, W.Figures.PeakRssKb / 1024.0,
                       W.Figures.ContextSwitches / Lived});
  }
  fs::remove_all(Root);
  return Figures;
}

IdleFigures MeasureIdle(const Side& Door, const std::string& File) {
  return MeasureIdleTogether({Door}, File, Settings.IdleSeconds)[0];
}

}  // namespace bench
