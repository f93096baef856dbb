// door_pair: runs two programs joined by a socketpair, as two doors (or a door
// and a peer) on the two ends of one caller's line.
//
//   door_pair SECONDS PROGRAM ARGS... --- PROGRAM ARGS...
//
// Each program inherits one end of the pair and finds it as COM1 through
// QVRZ_COM1=fd:N. Both run under the time limit; only these two are ever
// killed. Their standard output and error are passed on after they end. The
// exit code is 0 when both ended with 0, else 1.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace {

struct Side {
  std::string Program;
  std::vector<std::string> Arguments;
};

RunningProcess StartSide(const Side& Which, int End, int Seconds) {
  ProcessOptions Options;
  Options.Environment = {"QVRZ_COM1=fd:" + std::to_string(End)};
  Options.InheritedFds = {End};
  Options.TimeLimitMs = Seconds * 1000;
  return StartProcess(Which.Program, Which.Arguments, Options);
}

bool Report(const char* Name, const ProcessResult& Result) {
  std::fputs(Result.Stdout.c_str(), stdout);
  std::fputs(Result.Stderr.c_str(), stderr);
  if (Result.TimedOut) std::fprintf(stderr, "door_pair: %s did not end in time\n", Name);
  else if (!Result.Started) std::fprintf(stderr, "door_pair: %s could not be started\n", Name);
  return Result.Exited && Result.ExitCode == 0;
}

}  // namespace

int main(int Count, char** Values) {
  std::vector<std::string> Words(Values + 1, Values + Count);
  Side Sides[2];
  size_t Current = 0;
  for (size_t At = 1; At < Words.size(); ++At) {
    if (Words[At] == "---" && Current == 0) {
      Current = 1;
    } else if (Sides[Current].Program.empty()) {
      Sides[Current].Program = Words[At];
    } else {
      Sides[Current].Arguments.push_back(Words[At]);
    }
  }
  int Seconds = Words.empty() ? 0 : std::atoi(Words[0].c_str());
  if (Seconds <= 0 || Sides[0].Program.empty() || Sides[1].Program.empty()) {
    std::fputs("usage: door_pair SECONDS PROGRAM ARGS... --- PROGRAM ARGS...\n", stderr);
    return 2;
  }
  int Line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Line) != 0) return 1;
  RunningProcess First = StartSide(Sides[0], Line[0], Seconds);
  RunningProcess Second = StartSide(Sides[1], Line[1], Seconds);
  close(Line[0]);  // each end now lives only in its program, so either sees the other hang up
  close(Line[1]);
  ProcessResult SecondResult;
  std::thread Waiter([&] { SecondResult = FinishProcess(Second); });
  ProcessResult FirstResult = FinishProcess(First);
  Waiter.join();
  bool FirstGood = Report("the first program", FirstResult);
  bool SecondGood = Report("the second program", SecondResult);
  return FirstGood && SecondGood ? 0 : 1;
}
