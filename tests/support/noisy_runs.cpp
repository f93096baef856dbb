// The runs of noisy_runs.h: the door is always program A, sz is program A of sz -> rz.
#include "support/noisy_runs.h"

namespace {

// Carries one file of seeded random bytes over a faulty relayed line for a chosen pairing of
// programs, then judges the copy and sums up the line's figures. A case becomes relay options
// first, with the single flipped bit placed in the direction the file travels. The pair then runs
// to its end, and only after that are the log and the arrived file examined. The same sender side
// picks which direction's statistics count as data and which as replies.
constexpr int FlippedBit = 3;  // of the byte chosen

RelayOptions LineFor(const NoisyCase& C, bool SenderIsA) {
  RelayOptions Line;
  Line.Seed = C.Seed;
  Line.TimeLimitSeconds = C.TimeLimitSeconds;
  for (DirectionFaults* F : {&Line.AtoB, &Line.BtoA}) {
    F->LatencyMs = C.LatencyMs;
    // A rate of 0.008 flipped bits per byte becomes 0.001 per bit.
    F->FlipRate = C.FlipRate / 8;  // the relay's rate is per bit
    F->RateBitsPerSecond = C.RateBitsPerSecond;
  }
  // Byte 10 of the sender's stream gives bit 10 x 8 + 3 = 83; the other direction keeps -1, no
  // chosen flip.
  if (C.FlipByteAt >= 0) (SenderIsA ? Line.AtoB : Line.BtoA).FlipBitAt = C.FlipByteAt * 8 + FlippedBit;
  return Line;
}

// Both programs ended with 0 and the copy is whole; a copy that differs after both reported
// success is a defect.
Judgement JudgePeers(const RelayedRun& Run, const std::string& ArrivedPath, const std::string& Sent) {
  bool Succeeded = Run.A.Exited && Run.A.ExitCode == 0 && Run.B.Exited && Run.B.ExitCode == 0;
  bool Whole = FileText(ArrivedPath) == Sent;
  if (Succeeded && !Whole) return {FileOutcome::Defect, "sz and rz ended well, but the copy differs"};
  // A whole copy still counts as Failed when either program did not exit with 0.
  return {Succeeded ? FileOutcome::Complete : FileOutcome::Failed, ""};
}

// The first header belongs to a normal transfer, so 3 headers mean 2 repeats. Zero stays 0, where
// a plain subtraction would wrap to 4294967295.
uint32_t Beyond1(uint32_t Count) { return Count > 0 ? Count - 1 : 0; }

LineProgram Door(const FaultBoard& Board, const NoisyCase& C, const std::string& Direction,
                 const std::string& Path) {
  LineProgram Program = DoorProgram(Board, 1, Direction, Path);
  if (C.FastDoor) Program.Env.push_back("QVRZ_FAST=1");
  return Program;
}

}  // namespace

const char* PairingName(Pairing Who) {
  // Indexed by the enum's value, so the order must match Pairing.
  const char* Names[] = {"sz -> door", "door -> rz", "sz -> rz"};
  return Names[int(Who)];
}

NoisyRun RunNoisyCase(const NoisyCase& C) {
  FaultBoard Board(1);
  LineBytes Bytes = RandomBytes(C.FileSize, C.Seed);
  std::string Data(Bytes.begin(), Bytes.end());
  Board.Board.WriteFile("SRC/NOISY.BIN", Data);
  LineProgram Sz = PeerProgram({"sz", "-q", "NOISY.BIN"}, Board.Path("SRC"));
  LineProgram Rz = PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN"));
  bool SenderIsA = C.Who != Pairing::UploadFromSz;
  RelayOptions Line = LineFor(C, SenderIsA);
  RelayedRun Run;
  NoisyRun Result;
  switch (C.Who) {
    case Pairing::UploadFromSz:
      Run = RunRelayedPair(Door(Board, C, "U", Board.Path("UP")), Sz, Line);
      Result.Verdict = JudgeReceived(Run.A, Board.Log(1), Board.Path("UP/NOISY.BIN"), Data);
      break;
    case Pairing::DownloadToRz: {
      std::string List = WriteList(Board, "LIST.TXT", {Board.Path("SRC/NOISY.BIN")});
      Run = RunRelayedPair(Door(Board, C, "D", List), Rz, Line);
      Result.Verdict = JudgeSent(Run.A, Board.Log(1), Board.Path("DOWN/noisy.bin"), Data);
      break;
    }
    case Pairing::SzToRz:
      Run = RunRelayedPair(Sz, Rz, Line);
      Result.Verdict = JudgePeers(Run, Board.Path("DOWN/NOISY.BIN"), Data);
      break;
  }
  const DirectionStats& Sending = SenderIsA ? Run.Stats.AtoB : Run.Stats.BtoA;
  const DirectionStats& Replies = SenderIsA ? Run.Stats.BtoA : Run.Stats.AtoB;
  // A duration only when both headers came through, since 0 stands for one that never did.
  Result.DataSeconds = Sending.LastEofSeconds - Sending.FirstDataSeconds;
  Result.WholeSeconds = Run.Stats.ElapsedSeconds;
  Result.Restarts = Beyond1(Sending.DataHeaders);
  Result.ResendRequests = Beyond1(Replies.ResendRequests);
  Result.BitsFlipped = Run.Stats.AtoB.BitsFlipped + Run.Stats.BtoA.BitsFlipped;
  return Result;
}
