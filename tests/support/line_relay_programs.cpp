// Two programs on one relayed line: start them, relay between them, collect what they say.
//
// Each program gets one end of its own socketpair as its line; the relay holds the other two
// ends and runs in a thread of its own. This thread reads the programs' standard error (and
// standard output when that is not the line) and waits for them through pidfds, so nothing
// here polls on a timer. A program that is still running GraceSeconds after the line ended
// is sent SIGKILL through its pidfd: only the two processes started here are ever signalled.
#include "tests/support/line_relay.h"
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PacedSocketBuffer = 4096;
constexpr int RelayEndWaitMs = 1000;  // for the relay to see both programs gone by itself

// This C library declares the pidfd calls without C linkage, so they are made directly.
int OpenPidFd(pid_t Pid) { return int(syscall(SYS_pidfd_open, Pid, 0)); }
void SendKill(int PidFd) { syscall(SYS_pidfd_send_signal, PidFd, SIGKILL, nullptr, 0); }

struct RunningProgram {
  pid_t Pid = -1;
  int PidFd = -1;
  int OutputFd = -1;  // -1 when standard output is the line
  int ErrorFd = -1;
  bool Reaped = false;
  ProgramOutcome* Outcome = nullptr;
};

std::string FindProgram(const std::string& Name) {
  if (Name.find('/') != std::string::npos) return access(Name.c_str(), X_OK) == 0 ? Name : "";
  const char* Path = getenv("PATH");
  std::string Dirs = Path ? Path : "/usr/bin:/bin";
  size_t From = 0;
  while (From <= Dirs.size()) {
    size_t To = Dirs.find(':', From);
    if (To == std::string::npos) To = Dirs.size();
    std::string Candidate = (To > From ? Dirs.substr(From, To - From) : ".") + "/" + Name;
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
    From = To + 1;
  }
  return "";
}

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& Extra) {
  std::vector<std::string> Env;
  for (char** Entry = environ; *Entry; ++Entry) {
    std::string Text = *Entry;
    std::string Name = Text.substr(0, Text.find('=') + 1);
    bool Replaced = false;
    for (const std::string& E : Extra) Replaced |= E.compare(0, Name.size(), Name) == 0;
    if (!Replaced) Env.push_back(Text);
  }
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  return Env;
}

void Say(const char* Text) {
  ssize_t Ignored = write(2, Text, strlen(Text));
  (void)Ignored;
}

// In the child after fork(): only calls that are safe there.
[[noreturn]] void BecomeProgram(const LineProgram& P, int Line, int NullFd, int OutputFd,
                                int ErrorFd, const char* Path, char** Argv, char** Env) {
  signal(SIGPIPE, SIG_DFL);
  dup2(P.LineOnStdio ? Line : NullFd, 0);
  dup2(P.LineOnStdio ? Line : OutputFd, 1);
  dup2(ErrorFd, 2);
  if (P.LineOnFd3 && Line == 3) fcntl(3, F_SETFD, 0);
  if (P.LineOnFd3 && Line != 3) dup2(Line, 3);
  close_range(P.LineOnFd3 ? 4 : 3, ~0u, 0);
  if (!P.Directory.empty() && chdir(P.Directory.c_str()) != 0) {
    Say("cannot enter the working directory\n");
    _exit(127);
  }
  execve(Path, Argv, Env);
  Say("cannot run the program\n");
  _exit(127);
}

// Starts P with Line as its line; fills R. The caller closes Line afterwards.
void StartProgram(const LineProgram& P, int Line, RunningProgram& R) {
  std::string Path = P.Argv.empty() ? "" : FindProgram(P.Argv[0]);
  if (Path.empty()) {
    R.Outcome->Errors = "cannot find the program " + (P.Argv.empty() ? "" : P.Argv[0]) + "\n";
    R.Reaped = true;
    return;
  }
  std::vector<std::string> ArgvTexts = P.Argv;
  std::vector<std::string> EnvTexts = ProgramEnvironment(P.Env);
  std::vector<char*> Argv = PointersTo(ArgvTexts), Env = PointersTo(EnvTexts);
  int ErrorPipe[2], OutputPipe[2] = {-1, -1};
  pipe2(ErrorPipe, O_CLOEXEC);
  if (!P.LineOnStdio) pipe2(OutputPipe, O_CLOEXEC);
  int NullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  R.Pid = fork();
  if (R.Pid == 0)
    BecomeProgram(P, Line, NullFd, OutputPipe[1], ErrorPipe[1], Path.c_str(), Argv.data(),
                  Env.data());
  close(NullFd);
  close(ErrorPipe[1]);
  if (OutputPipe[1] >= 0) close(OutputPipe[1]);
  R.ErrorFd = ErrorPipe[0];
  R.OutputFd = OutputPipe[0];
  for (int Fd : {R.ErrorFd, R.OutputFd})
    if (Fd >= 0) fcntl(Fd, F_SETFL, O_NONBLOCK);
  R.PidFd = OpenPidFd(R.Pid);
  R.Outcome->Started = true;
}

// Reads what is there without waiting; closes Fd at end of file. True when it read bytes.
bool Collect(int& Fd, std::string& Into) {
  if (Fd < 0) return false;
  char Chunk[4096];
  ssize_t Got = read(Fd, Chunk, sizeof Chunk);
  if (Got > 0) {
    Into.append(Chunk, size_t(Got));
    return true;
  }
  if (Got == 0 || (errno != EAGAIN && errno != EINTR)) {
    close(Fd);
    Fd = -1;
  }
  return false;
}

void Reap(RunningProgram& R) {
  int Status = 0;
  rusage Usage{};
  if (wait4(R.Pid, &Status, WNOHANG, &Usage) != R.Pid) return;
  R.Reaped = true;
  R.Outcome->PeakRssKb = Usage.ru_maxrss;
  R.Outcome->Exited = WIFEXITED(Status);
  R.Outcome->ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  R.Outcome->Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  close(R.PidFd);
  R.PidFd = -1;
}

// Waits for output or an exit until Deadline; handles what arrived.
void WaitForPrograms(RunningProgram (&Programs)[2], int RelayDoneFd, Clock::time_point Deadline) {
  pollfd Fds[7];
  int Count = 0;
  for (RunningProgram& R : Programs)
    for (int Fd : {R.OutputFd, R.ErrorFd, R.Reaped ? -1 : R.PidFd}) Fds[Count++] = {Fd, POLLIN, 0};
  Fds[Count++] = {RelayDoneFd, POLLIN, 0};
  auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
  int TimeoutMs = Deadline == Clock::time_point::max() ? -1 : std::max<int>(0, int(Left.count()) + 1);
  if (poll(Fds, nfds_t(Count), TimeoutMs) <= 0) return;
  for (RunningProgram& R : Programs) {
    Collect(R.OutputFd, R.Outcome->Output);
    Collect(R.ErrorFd, R.Outcome->Errors);
    if (!R.Reaped) Reap(R);
  }
}

void Kill(RunningProgram& R) {
  if (R.Reaped || R.Outcome->Killed) return;
  SendKill(R.PidFd);
  R.Outcome->Killed = true;
}

// What is left in the pipes once the programs are gone; a descendant that still holds a pipe
// open does not keep us waiting.
void CollectRest(RunningProgram& R) {
  while (Collect(R.OutputFd, R.Outcome->Output)) continue;
  while (Collect(R.ErrorFd, R.Outcome->Errors)) continue;
  for (int* Fd : {&R.OutputFd, &R.ErrorFd})
    if (*Fd >= 0) close(*Fd);
}

bool Readable(int Fd, int TimeoutMs) {
  pollfd P{Fd, POLLIN, 0};
  return poll(&P, 1, TimeoutMs) > 0;
}

}  // namespace

RelayedRun RunRelayedPair(const LineProgram& A, const LineProgram& B, const RelayOptions& Options,
                          double GraceSeconds) {
  RelayedRun Run;
  int LineA[2], LineB[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, LineA);
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, LineB);
  if (Options.AtoB.RateBitsPerSecond > 0)
    setsockopt(LineA[1], SOL_SOCKET, SO_SNDBUF, &PacedSocketBuffer, sizeof PacedSocketBuffer);
  if (Options.BtoA.RateBitsPerSecond > 0)
    setsockopt(LineB[1], SOL_SOCKET, SO_SNDBUF, &PacedSocketBuffer, sizeof PacedSocketBuffer);
  RunningProgram Programs[2];
  Programs[0].Outcome = &Run.A;
  Programs[1].Outcome = &Run.B;
  StartProgram(A, LineA[1], Programs[0]);
  StartProgram(B, LineB[1], Programs[1]);
  close(LineA[1]);
  close(LineB[1]);

  int Stop[2], Done[2];
  pipe2(Stop, O_CLOEXEC);
  pipe2(Done, O_CLOEXEC);
  RelayOptions Relayed = Options;
  Relayed.StopFd = Stop[0];
  std::atomic<bool> RelayEnded = false;
  std::thread Relay([&] {
    Run.Stats = RunLineRelay(LineA[0], LineB[0], Relayed);
    RelayEnded = true;
    close(Done[1]);
  });

  auto Deadline = Clock::time_point::max();
  while (!(Programs[0].Reaped && Programs[1].Reaped)) {
    if (RelayEnded && Deadline == Clock::time_point::max())
      Deadline = Clock::now() + std::chrono::microseconds(int64_t(GraceSeconds * 1e6));
    if (Clock::now() >= Deadline) {
      Kill(Programs[0]);
      Kill(Programs[1]);
    }
    WaitForPrograms(Programs, RelayEnded ? -1 : Done[0], Deadline);
  }
  if (!RelayEnded && !Readable(Done[0], RelayEndWaitMs)) {
    char Byte = 0;
    ssize_t Ignored = write(Stop[1], &Byte, 1);  // a descendant still holds a line
    (void)Ignored;
  }
  Relay.join();
  for (RunningProgram& R : Programs) CollectRest(R);
  for (int Fd : {Stop[0], Stop[1], Done[0]}) close(Fd);
  return Run;
}
