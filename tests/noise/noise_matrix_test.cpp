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
constexpr double LineTimeLimit = 120;
constexpr uint32_t LineRate = 2'000'000;  // bit/s

enum class Kind { UploadFromSz, DownloadToRz, DoorToDoor };
const char* KindName(Kind K) {
  switch (K) {
    case Kind::UploadFromSz: return "upload from sz";
    case Kind::DownloadToRz: return "download to rz";
    case Kind::DoorToDoor: return "door to door";
  }
  return "";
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

class NoiseMatrix : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseMatrix, EveryRunEndsByteExactOrLoggedAsFailed) {
  const NoiseCase& C = GetParam();
  std::vector<RunResult> Results(Seeds);
  std::vector<std::thread> Runs;
  for (int Seed = 0; Seed < Seeds; ++Seed)
    Runs.emplace_back([&, Seed] { Results[Seed] = RunOnce(C, uint64_t(Seed) + 1); });
  for (std::thread& Run : Runs) Run.join();
  int Complete = 0;
  for (int Seed = 0; Seed < Seeds; ++Seed) {
    const RunResult& R = Results[Seed];
    Complete += R.Verdict.Outcome == FileOutcome::Complete;
    EXPECT_NE(R.Verdict.Outcome, FileOutcome::Defect) << "seed " << Seed + 1 << ": " << R.Verdict.Why;
    std::printf("[ noise   ] %g flips/byte, %s, seed %d: %s in %.1f s\n", C.FlipRate, KindName(C.What),
                Seed + 1,
                R.Verdict.Outcome == FileOutcome::Complete ? "complete"
                : R.Verdict.Outcome == FileOutcome::Failed ? "failed"
                                                           : "DEFECT",
                R.Seconds);
  }
  std::printf("[ noise   ] %g flips/byte, %s: %d of %d runs complete\n", C.FlipRate, KindName(C.What),
              Complete, Seeds);
}

std::vector<NoiseCase> AllCases() {
  std::vector<NoiseCase> Cases;
  for (double Rate : {1e-5, 1e-4, 1e-3})
    for (Kind What : {Kind::UploadFromSz, Kind::DownloadToRz, Kind::DoorToDoor}) Cases.push_back({Rate, What});
  return Cases;
}

std::string CaseName(const ::testing::TestParamInfo<NoiseCase>& Info) {
  const char* Rates[] = {"1e5", "1e4", "1e3"};
  int Index = Info.param.FlipRate > 5e-4 ? 2 : Info.param.FlipRate > 5e-5 ? 1 : 0;
  const char* Kinds[] = {"UploadFromSz", "DownloadToRz", "DoorToDoor"};
  return std::string("Flips") + Rates[Index] + "_" + Kinds[int(Info.param.What)];
}

INSTANTIATE_TEST_SUITE_P(Rates, NoiseMatrix, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
