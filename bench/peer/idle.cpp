// The door alone on a line that stays silent: what waiting costs it.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/peer/peer_runs.h"

namespace bench {

// The door's own time and memory are read while a silent socket stays open; all figures stay 0
// when the socket pair cannot be made.
IdleFigures MeasureIdle(const Side& Door, const std::string& File) {
  IdleFigures Idle;
  Transfer T;
  T.Sender = T.Receiver = Door;
  T.Files = {File};
  std::string Dir = Settings.Work + "/idle";
  fs::create_directories(Dir + "/in");
  LineEnd End;
  if (!OpenLineEnd(LinkKind::Socket, End)) return Idle;
  double Started = Now();
  pid_t Pid = Start(LaunchFor(Door, T, Dir, End), End, Dir + "/door.err");
  close(End.ProgramFd);
  ProcessFigures Figures;
  while (!Figures.Reaped && Now() - Started < Settings.IdleSeconds) {
    usleep(20000);
    // The sample comes before Reap because a reaped process has no status file left to read.
    SamplePeakRss(Pid, Figures);
    Reap(Pid, Figures, false);
  }
  Idle.Lived = Now() - Started;
  if (!Figures.Reaped) kill(Pid, SIGKILL);
  Reap(Pid, Figures, true);
  close(End.RelayFd);
  // For example, 0.05 CPU seconds over a life of 10 seconds give 0.5 percent.
  Idle.CorePercent = 100.0 * Figures.CpuSeconds / Idle.Lived;
  Idle.PeakRssMb = Figures.PeakRssKb / 1024.0;
  fs::remove_all(Dir);
  return Idle;
}

}  // namespace bench
