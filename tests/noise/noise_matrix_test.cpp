// A 1 MB random file through a noisy line at 2 Mbit/s, uploads and downloads
// against lrzsz and from door to door, with 1e-5, 1e-4 and 1e-3 flipped bits
// per byte in each direction, several seeds each. The line is paced, as a modem
// line is, so that little is in flight when a receiver asks for a resend. Every run must end in one of two ways: a
// byte-exact file logged as moved, or a file logged as failed (with a correct
// beginning on disk for an upload). A file logged as moved that differs is a
// defect. How many runs completed is printed per rate and kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

constexpr size_t FileSize = 1 << 20;
constexpr int Seeds = 3;
constexpr double LineTimeLimit = 100;  // then the line is cut: the run counts as failed
constexpr uint32_t LineRate = 2'000'000;  // bit/s

enum class Kind { UploadFromSz, DownloadToRz, DoorToDoor };
const char* KindName(Kind K) {
  const char* Names[] = {"upload from sz", "download to rz", "door to door"};
  return Names[int(K)];
}

struct NoiseCase {
  double FlipRate;  // per byte
  Kind What;
};

struct RunResult {
  Judgement Verdict;
  double Seconds = 0;
};

// One seeded run; the door (node 1) is program A.
RunResult RunOnce(const NoiseCase& C, uint64_t Seed) {
  FaultBoard Board(2);
  LineBytes Bytes = RandomBytes(FileSize, Seed);
  std::string Data(Bytes.begin(), Bytes.end());
  Board.Board.WriteFile("SRC/NOISE.BIN", Data);
  RelayOptions Line;
  Line.Seed = Seed;
  Line.AtoB.FlipRate = Line.BtoA.FlipRate = C.FlipRate / 8;  // the relay's rate is per bit
  Line.AtoB.RateBitsPerSecond = Line.BtoA.RateBitsPerSecond = LineRate;
  Line.TimeLimitSeconds = LineTimeLimit;
  std::string List = WriteList(Board, "LIST.TXT", {Board.Path("SRC/NOISE.BIN")});
  RunResult Result;
  switch (C.What) {
    case Kind::UploadFromSz: {
      RelayedRun Run = RunRelayedPair(DoorProgram(Board, 1, "U", Board.Path("UP")),
                                      PeerProgram({"sz", "-q", "NOISE.BIN"}, Board.Path("SRC")), Line);
      Result.Verdict = JudgeReceived(Run.A, Board.Log(1), Board.Path("UP/NOISE.BIN"), Data);
      Result.Seconds = Run.Stats.ElapsedSeconds;
      break;
    }
    case Kind::DownloadToRz: {
      RelayedRun Run = RunRelayedPair(DoorProgram(Board, 1, "D", List),
                                      PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN")), Line);
      Result.Verdict = JudgeSent(Run.A, Board.Log(1), Board.Path("DOWN/noise.bin"), Data);
      Result.Seconds = Run.Stats.ElapsedSeconds;
      break;
    }
    case Kind::DoorToDoor: {
      RelayedRun Run = RunRelayedPair(DoorProgram(Board, 1, "D", List),
                                      DoorProgram(Board, 2, "U", Board.Path("UP")), Line);
      Judgement Sent = JudgeSent(Run.A, Board.Log(1), Board.Path("UP/NOISE.BIN"), Data);
      Judgement Received = JudgeReceived(Run.B, Board.Log(2), Board.Path("UP/NOISE.BIN"), Data);
      Result.Verdict = Sent.Outcome == FileOutcome::Defect ? Sent : Received;
      if (Sent.Outcome == FileOutcome::Complete && Received.Outcome == FileOutcome::Complete)
        Result.Verdict = Received;
      else if (Result.Verdict.Outcome != FileOutcome::Defect)
        Result.Verdict.Outcome = FileOutcome::Failed;
      Result.Seconds = Run.Stats.ElapsedSeconds;
      break;
    }
  }
  return Result;
}

const Kind Kinds[] = {Kind::UploadFromSz, Kind::DownloadToRz, Kind::DoorToDoor};

const char* Verdict(FileOutcome Outcome) {
  const char* Names[] = {"complete", "failed", "DEFECT"};
  return Names[int(Outcome)];
}

// Every kind and seed of one rate runs at once: the line is paced, so the runs
// mostly wait, and the rate takes as long as its slowest run.
class NoiseMatrix : public ::testing::TestWithParam<double> {};

TEST_P(NoiseMatrix, EveryRunEndsByteExactOrLoggedAsFailed) {
  double Rate = GetParam();
  std::vector<NoiseCase> Cases;
  std::vector<uint64_t> CaseSeeds;
  for (Kind What : Kinds)
    for (int Seed = 1; Seed <= Seeds; ++Seed) {
      Cases.push_back({Rate, What});
      CaseSeeds.push_back(uint64_t(Seed));
    }
  std::vector<RunResult> Results(Cases.size());
  std::vector<std::thread> Runs;
  for (size_t I = 0; I < Cases.size(); ++I)
    Runs.emplace_back([&, I] { Results[I] = RunOnce(Cases[I], CaseSeeds[I]); });
  for (std::thread& Run : Runs) Run.join();
  for (Kind What : Kinds) {
    int Complete = 0;
    for (size_t I = 0; I < Cases.size(); ++I) {
      if (Cases[I].What != What) continue;
      const RunResult& R = Results[I];
      Complete += R.Verdict.Outcome == FileOutcome::Complete;
      EXPECT_NE(R.Verdict.Outcome, FileOutcome::Defect)
          << KindName(What) << ", seed " << CaseSeeds[I] << ": " << R.Verdict.Why;
      std::printf("[ noise   ] %g flips/byte, %s, seed %d: %s in %.1f s\n", Rate, KindName(What),
                  int(CaseSeeds[I]), Verdict(R.Verdict.Outcome), R.Seconds);
    }
    std::printf("[ noise   ] %g flips/byte, %s: %d of %d runs complete\n", Rate, KindName(What),
                Complete, Seeds);
  }
}

std::string RateName(const ::testing::TestParamInfo<double>& Info) {
  return Info.param > 5e-4 ? "Flips1e3" : Info.param > 5e-5 ? "Flips1e4" : "Flips1e5";
}

INSTANTIATE_TEST_SUITE_P(Rates, NoiseMatrix, ::testing::Values(1e-5, 1e-4, 1e-3), RateName);

}  // namespace
