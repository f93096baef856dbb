// Flipped bits on a line with latency: the door against lrzsz, beside sz -> rz on the same
// relayed line (tests/support/line_relay), as whole programs.
//
// The single-bit table inverts one bit at six places of the sender's stream of a 200 KB
// random file, at 0, 10 and 50 ms one-way latency, for uploads (sz -> door), downloads
// (door -> rz, also in fast mode, which leaves out the fixed pauses such as the 500 ms after
// ZEOF) and sz -> rz; every case runs Repeats times and its median data-phase time (first
// ZDATA to last ZEOF on the line) is shown, with how many repeats completed. The random table
// flips bits at 1e-5 and 5e-5 per byte in both directions at 10 ms, several seeds, and
// counts the completed runs. Runs go in parallel a few at a time; a noisy neighbour makes
// all pairings alike slower.
//
//   bench_noise_latency                 the full tables (some minutes)
//   BENCH_QUICK=1 bench_noise_latency   one repeat and fewer seeds
// QVRZ_BINARY names the door (default: the build's), sz and rz come from PATH.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/noisy_runs.h"

namespace {

// The columns of both tables: who sends to whom, and whether the door is in fast mode.
struct Column {
  Pairing Who;
  bool Fast;
  const char* Name;
};
const Column Columns[] = {{Pairing::UploadFromSz, false, "sz -> door"},
                          {Pairing::DownloadToRz, false, "door -> rz"},
                          {Pairing::DownloadToRz, true, "door -> rz, fast"},
                          {Pairing::SzToRz, false, "sz -> rz"}};
constexpr int Reference = 3;  // sz -> rz
const double Latencies[] = {0, 10, 50};
const int64_t FlipOffsets[] = {5000, 40000, 80000, 120000, 160000, 200000};
const double FlipRates[] = {1e-5, 5e-5};
constexpr double RandomLatencyMs = 10;
constexpr int Parallel = 4;

struct Job {
  NoisyCase Case;
  NoisyRun Run;
};

void RunAll(std::vector<Job>& Jobs) {
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Workers;
  for (int W = 0; W < Parallel; ++W)
    Workers.emplace_back([&] {
      for (size_t I; (I = Next++) < Jobs.size();) Jobs[I].Run = RunNoisyCase(Jobs[I].Case);
    });
  for (std::thread& T : Workers) T.join();
}

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  size_t N = Values.size();
  return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

bool Completed(const NoisyRun& R) { return R.Verdict.Outcome == FileOutcome::Complete; }

// The runs of one case: completed count and the median data seconds of the completed ones.
struct CaseFigures {
  int Complete = 0, Runs = 0, Defects = 0;
  double Seconds = 0;
};

CaseFigures Figures(const std::vector<Job>& Jobs, const Column& Col, double Latency, int64_t Offset,
                    double Rate) {
  CaseFigures F;
  std::vector<double> Times;
  for (const Job& J : Jobs) {
    const NoisyCase& C = J.Case;
    if (C.Who != Col.Who || C.FastDoor != Col.Fast || C.LatencyMs != Latency ||
        C.FlipByteAt != Offset || C.FlipRate != Rate)
      continue;
    ++F.Runs;
    F.Defects += J.Run.Verdict.Outcome == FileOutcome::Defect;
    if (Completed(J.Run)) {
      ++F.Complete;
      Times.push_back(J.Run.DataSeconds);
    }
  }
  F.Seconds = Median(Times);
  return F;
}

std::string Cell(const CaseFigures& F) {
  char Text[48];
  if (F.Complete == 0) std::snprintf(Text, sizeof Text, "failed");
  else std::snprintf(Text, sizeof Text, "%.3f s", F.Seconds);
  std::string S = Text;
  if (F.Complete != F.Runs) S += " (" + std::to_string(F.Complete) + "/" + std::to_string(F.Runs) + ")";
  if (F.Defects) S += " DEFECT";
  return S;
}

// The header row and its rule: First, then one cell per column.
void PrintHeader(const char* First) {
  std::printf("| %s |", First);
  for (const Column& Col : Columns) std::printf(" %s |", Col.Name);
  std::printf("\n|---|");
  for (size_t I = 0; I < std::size(Columns); ++I) std::printf("---|");
  std::printf("\n");
}

void SingleBitTable(int Repeats) {
  std::vector<Job> Jobs;
  for (int R = 0; R < Repeats; ++R)
    for (double Latency : Latencies)
      for (int64_t Offset : FlipOffsets)
        for (const Column& Col : Columns) {
          Job J;
          J.Case.Who = Col.Who;
          J.Case.FastDoor = Col.Fast;
          J.Case.LatencyMs = Latency;
          J.Case.FlipByteAt = Offset;
          J.Case.Seed = uint64_t(R + 1);
          Jobs.push_back(J);
        }
  RunAll(Jobs);
  std::printf("One flipped bit in a 200 KB file: data phase (first ZDATA to last ZEOF), median of %d\n\n",
              Repeats);
  PrintHeader("latency, flipped byte");
  for (double Latency : Latencies)
    for (int64_t Offset : FlipOffsets) {
      std::printf("| %g ms, %lld |", Latency, (long long)Offset);
      for (const Column& Col : Columns)
        std::printf(" %s |", Cell(Figures(Jobs, Col, Latency, Offset, 0)).c_str());
      std::printf("\n");
    }
  std::printf("\nPer latency: cases completed in every repeat, and in brackets the largest ratio of a\n"
              "case's median time to sz -> rz's\n\n");
  PrintHeader("latency");
  for (double Latency : Latencies) {
    std::printf("| %g ms |", Latency);
    for (const Column& Col : Columns) {
      int Whole = 0;
      double Worst = 0;
      for (int64_t Offset : FlipOffsets) {
        CaseFigures Ref = Figures(Jobs, Columns[Reference], Latency, Offset, 0);
        CaseFigures F = Figures(Jobs, Col, Latency, Offset, 0);
        Whole += F.Complete == F.Runs;
        if (F.Complete && Ref.Complete && Ref.Seconds > 0) Worst = std::max(Worst, F.Seconds / Ref.Seconds);
      }
      std::printf(" %d of %zu (%.2f) |", Whole, std::size(FlipOffsets), Worst);
    }
    std::printf("\n");
  }
}

void RandomFlipTable(int Seeds) {
  std::vector<Job> Jobs;
  for (double Rate : FlipRates)
    for (int Seed = 1; Seed <= Seeds; ++Seed)
      for (const Column& Col : Columns) {
        Job J;
        J.Case.Who = Col.Who;
        J.Case.FastDoor = Col.Fast;
        J.Case.LatencyMs = RandomLatencyMs;
        J.Case.FlipRate = Rate;
        J.Case.Seed = uint64_t(Seed);
        Jobs.push_back(J);
      }
  RunAll(Jobs);
  std::printf("\nRandom flipped bits, both ways, 200 KB file, %g ms latency: runs completed of %d seeds, "
              "median data phase of those\n\n",
              RandomLatencyMs, Seeds);
  PrintHeader("flips per byte");
  for (double Rate : FlipRates) {
    std::printf("| %g |", Rate);
    for (const Column& Col : Columns) {
      CaseFigures F = Figures(Jobs, Col, RandomLatencyMs, -1, Rate);
      std::printf(" %d of %d, %.3f s%s |", F.Complete, F.Runs, F.Seconds, F.Defects ? " DEFECT" : "");
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  bool Quick = std::getenv("BENCH_QUICK") != nullptr;
  SingleBitTable(Quick ? 1 : 3);
  RandomFlipTable(Quick ? 4 : 8);
  return 0;
}
