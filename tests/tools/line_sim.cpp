// line_sim: runs two programs joined by a simulated modem line (see tests/support/line_relay.h).
//
//   line_sim [options] -- <program A> [args...] --- <program B> [args...]
//
// Line options set both directions; add -ab or -ba to set one (A->B is what A sends to B):
//   --rate BPS          pace at BPS bit/s, 10 bits per byte; 0: unpaced (default)
//   --flip P            invert each bit with chance P
//   --drop P            lose each byte with chance P
//   --garbage P         put a burst of random bytes before each byte with chance P
//   --burst N           garbage bursts are 1 to N bytes long (default 16)
//   --cut-after N       cut the line once N bytes were delivered in the direction
//   --flip-bit-at N     invert bit N of the direction's stream (byte x 8 + bit), once
//   --latency MS        deliver every byte MS milliseconds after the relay took it
// and for the whole run:
//   --seed S            seed of the faults (default 1)
//   --time-limit SECS   cut the line after SECS seconds (default 60; 0: no limit)
//   --grace SECS        time the programs get to exit after the line ended (default 5)
// Program options, --a-... for program A and --b-... for program B:
//   --a-line stdio|fd3|both   A's line: standard input and output (default), descriptor 3, both
//   --a-env NAME=VALUE        add to A's environment (may be repeated)
//   --a-dir DIR               run A in DIR
//
// Example: line_sim --rate 9600 --flip 1e-4 --seed 7 --cut-after-ab 50000 -- sz -q f --- rz -q
//
// Results go to standard output as name=value lines: for each direction (ab., ba.) carried
// (bytes delivered, garbage included), flipped (bits), dropped, garbage, first and last (seconds
// since the start at which the first and last byte were delivered) and cut (0/1); then cut,
// timed_out, elapsed, a.exit and b.exit (the exit code, "signal N", "killed" or "not started").
// What the programs wrote to standard error (and to standard output when it is not their line)
// follows on standard error, every line prefixed with "A: " or "B: ".
// Exit code: 0 when both programs exited with 0 and the time limit did not pass, 1 otherwise,
// 2 for a usage error.
#include "tests/support/line_relay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Arguments {
  RelayOptions Options;
  LineProgram A, B;
  double GraceSeconds = 5;
};

bool ReadNumber(const char* Text, double& Value) {
  char* End = nullptr;
  errno = 0;
  Value = strtod(Text, &End);
  return errno == 0 && End != Text && *End == 0;
}

bool ReadCount(const char* Text, int64_t& Value) {
  char* End = nullptr;
  errno = 0;
  Value = strtoll(Text, &End, 10);
  return errno == 0 && End != Text && *End == 0 && Value >= 0;
}

// Sets one line option of one direction; false when Value is not fit for it.
bool SetFault(std::string_view Name, const char* Value, DirectionFaults& F) {
  double Number = 0;
  int64_t Count = 0;
  if (Name == "--rate" && ReadCount(Value, Count) && Count <= UINT32_MAX)
    F.RateBitsPerSecond = uint32_t(Count);
  else if (Name == "--flip" && ReadNumber(Value, Number) && Number >= 0) F.FlipRate = Number;
  else if (Name == "--drop" && ReadNumber(Value, Number) && Number >= 0) F.DropRate = Number;
  else if (Name == "--garbage" && ReadNumber(Value, Number) && Number >= 0) F.GarbageRate = Number;
  else if (Name == "--burst" && ReadCount(Value, Count) && Count >= 1 && Count <= 65536)
    F.GarbageBurstMax = uint32_t(Count);
  else if (Name == "--cut-after" && ReadCount(Value, Count)) F.CutAfter = Count;
  else if (Name == "--flip-bit-at" && ReadCount(Value, Count)) F.FlipBitAt = Count;
  else if (Name == "--latency" && ReadNumber(Value, Number) && Number >= 0) F.LatencyMs = Number;
  else return false;
  return true;
}

bool SetLineFault(std::string_view Option, const char* Value, RelayOptions& O) {
  if (Option.ends_with("-ab")) return SetFault(Option.substr(0, Option.size() - 3), Value, O.AtoB);
  if (Option.ends_with("-ba")) return SetFault(Option.substr(0, Option.size() - 3), Value, O.BtoA);
  return SetFault(Option, Value, O.AtoB) && SetFault(Option, Value, O.BtoA);
}

bool SetProgramOption(std::string_view Option, const char* Value, LineProgram& P) {
  std::string_view Line = Value;
  if (Option == "line" && (Line == "stdio" || Line == "fd3" || Line == "both")) {
    P.LineOnStdio = Line != "fd3";
    P.LineOnFd3 = Line != "stdio";
  } else if (Option == "env" && strchr(Value, '=')) {
    P.Env.push_back(Value);
  } else if (Option == "dir") {
    P.Directory = Value;
  } else {
    return false;
  }
  return true;
}

bool SetOption(std::string_view Option, const char* Value, Arguments& Args) {
  double Number = 0;
  int64_t Count = 0;
  if (Option == "--seed" && ReadCount(Value, Count)) Args.Options.Seed = uint64_t(Count);
  else if (Option == "--time-limit" && ReadNumber(Value, Number)) Args.Options.TimeLimitSeconds = Number;
  else if (Option == "--grace" && ReadNumber(Value, Number) && Number >= 0) Args.GraceSeconds = Number;
  else if (Option.starts_with("--a-")) return SetProgramOption(Option.substr(4), Value, Args.A);
  else if (Option.starts_with("--b-")) return SetProgramOption(Option.substr(4), Value, Args.B);
  else return SetLineFault(Option, Value, Args.Options);
  return true;
}

// Fills Args from the command line; false with a message on standard error when it is wrong.
bool ParseArguments(int Argc, char** Argv, Arguments& Args) {
  int I = 1;
  for (; I < Argc && std::string_view(Argv[I]) != "--"; I += 2) {
    if (I + 1 >= Argc || !SetOption(Argv[I], Argv[I + 1], Args)) {
      fprintf(stderr, "line_sim: bad option %s\n", Argv[I]);
      return false;
    }
  }
  for (++I; I < Argc && std::string_view(Argv[I]) != "---"; ++I) Args.A.Argv.push_back(Argv[I]);
  for (++I; I < Argc; ++I) Args.B.Argv.push_back(Argv[I]);
  if (Args.A.Argv.empty() || Args.B.Argv.empty()) {
    fprintf(stderr, "line_sim: usage: line_sim [options] -- <program A...> --- <program B...>\n");
    return false;
  }
  return true;
}

void PrintDirection(const char* Prefix, const DirectionStats& S) {
  printf("%s.carried=%llu\n%s.flipped=%llu\n%s.dropped=%llu\n%s.garbage=%llu\n", Prefix,
         (unsigned long long)S.BytesCarried, Prefix, (unsigned long long)S.BitsFlipped, Prefix,
         (unsigned long long)S.BytesDropped, Prefix, (unsigned long long)S.GarbageInserted);
  printf("%s.first=%.6f\n%s.last=%.6f\n%s.cut=%d\n", Prefix, S.FirstByteSeconds, Prefix,
         S.LastByteSeconds, Prefix, S.CutHere ? 1 : 0);
}

std::string DescribeEnd(const ProgramOutcome& P) {
  if (!P.Started) return "not started";
  if (P.Killed) return "killed";
  if (P.Exited) return std::to_string(P.ExitCode);
  return "signal " + std::to_string(P.Signal);
}

void EchoPrefixed(const char* Prefix, const std::string& Text) {
  size_t From = 0;
  while (From < Text.size()) {
    size_t To = Text.find('\n', From);
    if (To == std::string::npos) To = Text.size();
    fprintf(stderr, "%s%.*s\n", Prefix, int(To - From), Text.data() + From);
    From = To + 1;
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  Arguments Args;
  if (!ParseArguments(Argc, Argv, Args)) return 2;
  RelayedRun Run = RunRelayedPair(Args.A, Args.B, Args.Options, Args.GraceSeconds);
  PrintDirection("ab", Run.Stats.AtoB);
  PrintDirection("ba", Run.Stats.BtoA);
  printf("cut=%d\ntimed_out=%d\nelapsed=%.6f\n", Run.Stats.Cut ? 1 : 0, Run.Stats.TimedOut ? 1 : 0,
         Run.Stats.ElapsedSeconds);
  printf("a.exit=%s\nb.exit=%s\n", DescribeEnd(Run.A).c_str(), DescribeEnd(Run.B).c_str());
  fflush(stdout);
  for (const auto& [Prefix, P] : {std::pair{"A: ", &Run.A}, {"B: ", &Run.B}}) {
    EchoPrefixed(Prefix, P->Output);
    EchoPrefixed(Prefix, P->Errors);
  }
  bool Clean = Run.A.Exited && Run.A.ExitCode == 0 && Run.B.Exited && Run.B.ExitCode == 0;
  return Clean && !Run.Stats.TimedOut ? 0 : 1;
}
