// What the door's waits cost, side by side with lrzsz in the same run: CPU as a share of a
// core and wake-ups a second (voluntary and involuntary context switches of all threads,
// from wait4), of programs that wait for a caller who stays silent, of a sender on a slow
// line, and of a board's full 255 nodes waiting at once.
//
//   bench_waiting                    20 s waits, the slow line's rows in 5 rounds
//   BENCH_QUICK=1 bench_waiting      5 s waits, 2 rounds
//   BENCH_ONLY=silent|slow|nodes     one table
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/peer_runs.h"

using namespace bench;

namespace {

constexpr uint32_t SlowLineRate = 50000;  // bit/s: 5000 bytes a second each way
constexpr int BoardNodes = 255;

double WaitSeconds() { return Settings.Quick ? 5 : 20; }

// The door and lrzsz, each in both roles, waiting for a caller that sends nothing, all at once.
void SilentTable(const std::string& File) {
  std::printf("\nWaiting %.0f s for a silent caller, all four at once\n\n"
              "| program | waiting to  | lived s | CPU, %% of a core | wake-ups a second |\n"
              "|---------|-------------|---------|------------------|-------------------|\n",
              WaitSeconds());
  std::vector<Side> Programs = {Door(false), Lrzsz(false), Door(true), Lrzsz(true)};
  std::vector<IdleFigures> Figures = MeasureIdleTogether(Programs, File, WaitSeconds());
  for (size_t I = 0; I < Programs.size(); ++I)
    std::printf("| %-7s | %-11s | %7.1f | %16.4f | %17.1f |\n", Label(Programs[I]).c_str(),
                Programs[I].Sending ? "send" : "receive", Figures[I].Lived, Figures[I].CorePercent,
                Figures[I].WakeUpsPerSecond);
  std::fflush(stdout);
}

// A download through a paced line into rz: the sender mostly waits for the line to take more.
void SlowLineTable() {
  size_t Size = size_t(WaitSeconds() * SlowLineRate / 10);
  std::string File = MakeFile("SLOW.BIN", RandomBytes(Size, 7));
  std::printf("\nSending %zu KiB into rz at %u bytes a second, %d rounds in parallel: the sender's whole run\n\n"
              "| sender | wall s | CPU, %% of a core | wake-ups a second |\n"
              "|--------|--------|------------------|-------------------|\n",
              Size / 1024, SlowLineRate / 10, Settings.Runs);
  std::vector<Series> Table = {MakeSeries(Door(true), Lrzsz(false), LinkKind::Socket, SlowLineRate, {File}),
                               MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, SlowLineRate, {File})};
  RunParallelRounds(Table);
  for (const Series& S : Table) {
    double Cpu = S.MedianOf([](const Outcome& O) { return 100.0 * O.Sender.CpuSeconds / O.WallSeconds; });
    double WakeUps = S.MedianOf([](const Outcome& O) { return O.Sender.ContextSwitches / O.WallSeconds; });
    std::printf("| %-6s | %6.1f | %16.4f | %17.1f |%s\n", Label(S.What.Sender).c_str(), S.Wall(), Cpu, WakeUps,
                FailureNote(S).c_str());
  }
  std::fflush(stdout);
}

// Every node of a board waiting for its caller's upload at the same time.
void NodesTable(const std::string& File) {
  std::vector<IdleFigures> Figures = MeasureIdleTogether(std::vector<Side>(BoardNodes, Door(false)), File, WaitSeconds());
  double Cpu = 0, WakeUps = 0;
  for (const IdleFigures& F : Figures) {
    Cpu += F.CorePercent;
    WakeUps += F.WakeUpsPerSecond;
  }
  std::printf("\n%d doors waiting %.0f s at once for silent callers' uploads, all together\n\n"
              "| doors | CPU, %% of a core | wake-ups a second |\n|-------|------------------|-------------------|\n"
              "| %5d | %16.3f | %17.1f |\n",
              BoardNodes, WaitSeconds(), BoardNodes, Cpu, WakeUps);
  std::fflush(stdout);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  ConfigureSettings();
  std::printf("waiting: door %s%s\n", Settings.Door.c_str(), Settings.Quick ? " (quick)" : "");
  std::string Small = MakeFile("WAIT.BIN", RandomBytes(4096, 5));
  if (Wanted("silent")) SilentTable(Small);
  if (Wanted("slow")) SlowLineTable();
  if (Wanted("nodes")) NodesTable(Small);
  if (!Settings.AnyFailed) fs::remove_all(Settings.Work);
  return 0;
}
