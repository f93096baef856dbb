// The internet line: the door against lrzsz over kernel TCP with a real round trip.
//
// A latency lab (tests/support/latency_lab.sh) joins two network namespaces of this machine
// through a delayed VDE link, once for each round trip of the table (about 0, 50 and 100 ms).
// Every run gets a fresh TCP connection across it; the sender has one end (the door as fd:3,
// sz as standard input and output, as a board hands a caller's connection on) and the
// receiver the other, with nothing between them but the path. In each round every transfer
// runs once, one after the other, so a noisy neighbour slows all pairings alike; the three
// rows run at once, each in a process with a lab of its own, since their runs mostly wait
// for the path. The table shows medians of wall time from start to both programs' end,
// every file compared whole, and how much the sender kept in flight at most (read from the
// sender's socket while it ran): a door in classic mode has the fixed pauses of the protocol
// in its wall time, and should have the same bytes in flight as in fast mode.
//
//   20 MB download:    door (fast mode and classic) -> rz, beside sz -> rz
//   20 MB upload:      sz -> door (fast mode and classic), beside sz -> rz
//   50 files of 4 KiB: door (fast) -> rz, beside sz -> rz
//
// The round trip shown is the least that the connections of the row saw (TCP_INFO).
// Needs root and vde2; otherwise the table says why it was skipped.
//
//   bench_internet_line               3 rounds, 20 MB (a few minutes)
//   BENCH_QUICK=1 bench_internet_line 3 rounds, 4 MB
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/peer/peer_runs.h"
#include "support/latency_lab.h"

using namespace bench;

namespace {

constexpr int Rounds = 3;
const int OneWayDelaysMs[] = {0, 25, 50};
constexpr int BatchFiles = 50;
constexpr size_t BatchFileSize = 4096;

enum Column { FastDown, ClassicDown, SzDown, FastUp, ClassicUp, BatchFast, BatchSz, Columns };

std::vector<Series> Transfers(const std::vector<std::string>& Big, const std::vector<std::string>& Batch) {
  return {MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, Big),
          MakeSeries(Door(true), Lrzsz(false), LinkKind::Socket, 0, Big),
          MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Big),
          MakeSeries(Lrzsz(true), FastDoor(false), LinkKind::Socket, 0, Big),
          MakeSeries(Lrzsz(true), Door(false), LinkKind::Socket, 0, Big),
          MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, Batch),
          MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Batch)};
}

// What one row hands back from the process that measured it.
struct RowFigures {
  Outcome Runs[Columns][Rounds];
  double MostInFlight[Columns][Rounds];  // bytes, on the sender's socket
  double RttMs[Columns][Rounds];         // the least the connection saw
  char Skipped[160];
};

// One run on a fresh connection, with the sender's socket watched from here.
void MeasureRun(const LatencyLab& Lab, const Transfer& What, int Number, RowFigures& F, int Col, int Round) {
  Transfer T = What;
  if (!ConnectAcrossLab(Lab, T.GivenEnds[0], T.GivenEnds[1])) {
    std::snprintf(F.Skipped, sizeof F.Skipped, "no connection across the lab");
    return;
  }
  int Watched = dup(T.GivenEnds[0]);
  std::atomic<bool> Done{false};
  long Most = 0;
  std::thread Watcher([&] {
    for (; !Done; usleep(2000)) Most = std::max(Most, BytesInFlight(Watched));
  });
  F.Runs[Col][Round] = RunTransfer(T, Number);
  Done = true;
  Watcher.join();
  F.MostInFlight[Col][Round] = double(Most);
  F.RttMs[Col][Round] = LeastRoundTripMs(Watched);
  close(Watched);
}

void MeasureRow(int DelayMs, const std::vector<Series>& Template, int Number, RowFigures& F) {
  LatencyLab Lab;
  std::string Reason;
  if (!OpenLatencyLab(Lab, DelayMs, Reason)) {
    std::snprintf(F.Skipped, sizeof F.Skipped, "%s", Reason.c_str());
    return;
  }
  for (int Round = 0; Round < Rounds && !F.Skipped[0]; ++Round)
    for (int Col = 0; Col < Columns && !F.Skipped[0]; ++Col)
      MeasureRun(Lab, Template[Col].What, Number++, F, Col, Round);
  CloseLatencyLab(Lab);
}

// The rows at once, each in a process of its own: their runs mostly wait for the path, and
// within a row the pairings still alternate.
std::vector<RowFigures> MeasureRows(const std::vector<Series>& Template) {
  std::vector<std::pair<pid_t, int>> Children;
  int Row = 0;
  for (int Delay : OneWayDelaysMs) {
    int Pipe[2];
    if (pipe(Pipe) != 0) break;
    pid_t Pid = fork();
    if (Pid == 0) {
      close(Pipe[0]);
      auto F = std::make_unique<RowFigures>();
      MeasureRow(Delay, Template, 1000 * Row, *F);
      (void)!write(Pipe[1], F.get(), sizeof *F);
      _exit(0);
    }
    close(Pipe[1]);
    Children.push_back({Pid, Pipe[0]});
    ++Row;
  }
  std::vector<RowFigures> Rows(Children.size());
  for (size_t I = 0; I < Children.size(); ++I) {
    size_t Got = 0;
    auto* Bytes = reinterpret_cast<char*>(&Rows[I]);
    for (ssize_t N; Got < sizeof(RowFigures) && (N = read(Children[I].second, Bytes + Got, sizeof(RowFigures) - Got)) > 0;)
      Got += size_t(N);
    if (Got != sizeof(RowFigures)) std::snprintf(Rows[I].Skipped, sizeof Rows[I].Skipped, "the row's process failed");
    close(Children[I].second);
    waitpid(Children[I].first, nullptr, 0);
  }
  return Rows;
}

Series Filled(const Series& Template, const RowFigures& F, int Col) {
  Series S = Template;
  S.Runs.assign(F.Runs[Col], F.Runs[Col] + Rounds);
  return S;
}

double MBps(const Series& S) {
  double Wall = S.Wall();
  return Wall > 0 ? S.What.TotalBytes / Wall / 1e6 : 0;
}

double MedianKiB(const double (&Values)[Rounds]) { return Median({Values, Values + Rounds}) / 1024; }

void Print(const std::vector<RowFigures>& Rows, const std::vector<Series>& Template, size_t BigSize) {
  std::printf("Internet line: kernel TCP through a delayed link, %zu MB random file, MB/s of wall time"
              " (start to both programs' end), median of %d rounds; most in flight: KiB sent and not"
              " yet acknowledged at the sender, median of the rounds' peaks\n\n", BigSize >> 20, Rounds);
  std::printf("| RTT | door:fast->rz | door->rz | sz->rz | fast/sz | classic/sz | in flight fast / classic / sz |"
              " sz->door:fast | sz->door | fast/rz | classic/rz | %dx4K door:fast->rz | sz->rz | time ratio |\n",
              BatchFiles);
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const RowFigures& F : Rows) {
    if (F.Skipped[0]) {
      std::printf("| - | skipped: %s |\n", F.Skipped);
      continue;
    }
    std::vector<Series> T;
    std::string Notes;
    for (int Col = 0; Col < Columns; ++Col) {
      T.push_back(Filled(Template[Col], F, Col));
      if (std::string Note = FailureNote(T.back()); !Note.empty()) Notes += " " + T.back().Name + Note;
    }
    double Rtt = Median({&F.RttMs[0][0], &F.RttMs[0][0] + Columns * Rounds});
    double Sz = MBps(T[SzDown]);
    std::printf("| %.1f ms | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f / %.0f / %.0f | %.2f | %.2f | %.2f | %.2f |"
                " %.2f s | %.2f s | %.2f |%s\n",
                Rtt, MBps(T[FastDown]), MBps(T[ClassicDown]), Sz, Ratio(MBps(T[FastDown]), Sz),
                Ratio(MBps(T[ClassicDown]), Sz), MedianKiB(F.MostInFlight[FastDown]),
                MedianKiB(F.MostInFlight[ClassicDown]), MedianKiB(F.MostInFlight[SzDown]), MBps(T[FastUp]),
                MBps(T[ClassicUp]), Ratio(MBps(T[FastUp]), Sz), Ratio(MBps(T[ClassicUp]), Sz),
                T[BatchFast].Wall(), T[BatchSz].Wall(), Ratio(T[BatchFast].Wall(), T[BatchSz].Wall()),
                Notes.c_str());
  }
  std::printf("\n(RTT: the least round trip the connections saw; fast/rz and classic/rz: the upload"
              " beside sz->rz; time ratio: the door's batch time over sz's)\n");
}

}  // namespace

int main() {
  ConfigureSettings();
  if (!Wanted("internet")) return 0;
  std::string Unavailable = LatencyLabUnavailable();
  if (!Unavailable.empty()) {
    std::printf("Internet line: skipped: %s\n", Unavailable.c_str());
    return 0;
  }
  size_t BigSize = Settings.Quick ? 4u << 20 : 20u << 20;
  std::vector<std::string> Big = {MakeFile("internet.bin", RandomBytes(BigSize, 20))};
  std::vector<std::string> Batch;
  for (int I = 0; I < BatchFiles; ++I)
    Batch.push_back(MakeFile("batch/f" + std::to_string(I) + ".bin", RandomBytes(BatchFileSize, 100 + I)));
  std::vector<Series> Template = Transfers(Big, Batch);
  std::vector<RowFigures> Rows = MeasureRows(Template);
  Print(Rows, Template, BigSize);
  bool Failed = false;
  for (const RowFigures& F : Rows)
    for (int Col = 0; Col < Columns; ++Col)
      for (const Outcome& O : F.Runs[Col]) Failed |= !F.Skipped[0] && !O.Good;
  if (!Failed) fs::remove_all(Settings.Work);
  return 0;
}
