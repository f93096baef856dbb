// Starting a program under a time limit and collecting what it writes.
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// Runs programs for tests under a deadline and gathers what they print. StartProcess prepares
// arguments, environment and pipes, then forks; ExecChild puts the descriptors in place and
// becomes the program. FinishProcess reads the pipes until both close or the deadline passes, then
// reaps the child and kills what is left of its group. RunningProcess carries the pid, pipes and
// deadline from one to the other. InOtherProcess forks without running a program and gets its text
// back over a pipe.
extern char** environ;

namespace {

// Monotonic time, so setting the wall clock cannot shorten or stretch a deadline.
long long NowMs() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return Now.tv_sec * 1000LL + Now.tv_nsec / 1000000;
}

std::string NameOf(const std::string& Entry) { return Entry.substr(0, Entry.find('=')); }

// Unset filters only the inherited entries, so a name that is also in Environment still reaches
// the program. Extra entries of A=1, B=2, A=3 come out as B=2, A=3.
std::vector<std::string> BuildEnvironment(const ProcessOptions& Options) {
  std::vector<std::string> Result;
  for (char** Entry = environ; *Entry; ++Entry) {
    std::string Name = NameOf(*Entry);
    bool Replaced = false;
    for (const auto& Unset : Options.Unset) Replaced |= Unset == Name;
    for (const auto& Extra : Options.Environment) Replaced |= NameOf(Extra) == Name;
    if (!Replaced) Result.push_back(*Entry);
  }
  for (size_t Index = 0; Index < Options.Environment.size(); ++Index) {
    bool Overridden = false;  // a later entry of the same name wins
    for (size_t Later = Index + 1; Later < Options.Environment.size(); ++Later)
      Overridden |= NameOf(Options.Environment[Later]) == NameOf(Options.Environment[Index]);
    if (!Overridden) Result.push_back(Options.Environment[Index]);
  }
  return Result;
}

// In the child: puts the descriptors in place and runs the program. Only
// async-signal-safe calls from here on.
[[noreturn]] void ExecChild(const ProcessOptions& Options, int StdoutWrite, int StderrWrite,
                            char** Argv, char** Envp) {
  // The new group's id is the child's pid, which is what lets FinishProcess kill the program and
  // its children by the negated pid.
  setpgid(0, 0);
  int Stdin = Options.StdinFd >= 0 ? Options.StdinFd : open("/dev/null", O_RDONLY);
  int Stdout = Options.StdoutFd >= 0 ? Options.StdoutFd : StdoutWrite;
  // The copies at 0, 1 and 2 stay open across exec, while the pipes' original descriptors are
  // close-on-exec and vanish there. Otherwise the program would hold extra write ends.
  dup2(Stdin, 0);
  dup2(Stdout, 1);
  dup2(StderrWrite, 2);
  // The flag belongs to the child's own descriptor table, so clearing it leaves the caller's
  // descriptors as they were.
  for (int Fd : Options.InheritedFds) fcntl(Fd, F_SETFD, fcntl(Fd, F_GETFD) & ~FD_CLOEXEC);
  if (!Options.Directory.empty() && chdir(Options.Directory.c_str()) != 0) _exit(127);
  // An ignored signal stays ignored across exec, so a caller that ignores SIGPIPE would pass that
  // on to the program.
  signal(SIGPIPE, SIG_DFL);
  execvpe(Argv[0], Argv, Envp);
  // A program that cannot be executed thus shows up as exit code 127, with Started true because
  // the fork worked. _exit skips the exit handlers and stdio buffers inherited from the caller.
  _exit(127);
}

// Reads once, so call it only after poll has reported the pipe. End of file or a real error closes
// it and sets -1, which poll skips and FinishProcess counts as finished.
void Drain(int& Pipe, std::string& Into) {
  char Buffer[4096];
  ssize_t Got = read(Pipe, Buffer, sizeof Buffer);
  if (Got > 0) {
    Into.append(Buffer, size_t(Got));
  } else if (Got == 0 || errno != EINTR) {
    close(Pipe);
    Pipe = -1;
  }
}

void Record(int Status, ProcessResult& Result) {
  Result.Exited = WIFEXITED(Status);
  if (Result.Exited) Result.ExitCode = WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) Result.Signal = WTERMSIG(Status);
}

}  // namespace

RunningProcess StartProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                            const ProcessOptions& Options) {
  std::vector<std::string> ArgvTexts{Program};
  ArgvTexts.insert(ArgvTexts.end(), Arguments.begin(), Arguments.end());
  std::vector<std::string> EnvTexts = BuildEnvironment(Options);
  // Built before the fork because the child may not allocate memory. The pointers lead into
  // ArgvTexts and EnvTexts, which therefore must not change from here on.
  std::vector<char*> Argv = PointersTo(ArgvTexts), Envp = PointersTo(EnvTexts);
  int StdoutPipe[2] = {-1, -1}, StderrPipe[2];
  RunningProcess Process;
  if ((Options.StdoutFd < 0 && pipe2(StdoutPipe, O_CLOEXEC) != 0) || pipe2(StderrPipe, O_CLOEXEC) != 0)
    return Process;
  Process.DeadlineMs = NowMs() + Options.TimeLimitMs;
  Process.Pid = fork();
  if (Process.Pid == 0) ExecChild(Options, StdoutPipe[1], StderrPipe[1], Argv.data(), Envp.data());
  // Parent and child both set the group, as either may run first; the group then exists before
  // FinishProcess could need to kill it.
  if (Process.Pid > 0) setpgid(Process.Pid, Process.Pid);
  // The parent must give up its write ends, or its reads would never reach end of file.
  if (StdoutPipe[1] >= 0) close(StdoutPipe[1]);
  close(StderrPipe[1]);
  Process.StdoutPipe = StdoutPipe[0];
  Process.StderrPipe = StderrPipe[0];
  return Process;
}

ProcessResult FinishProcess(RunningProcess& Process) {
  ProcessResult Result;
  Result.Started = Process.Pid > 0;
  while (Result.Started && (Process.StdoutPipe >= 0 || Process.StderrPipe >= 0)) {
    long long Left = Process.DeadlineMs - NowMs();
    if (Left <= 0) break;
    pollfd Pipes[2] = {{Process.StdoutPipe, POLLIN, 0}, {Process.StderrPipe, POLLIN, 0}};
    // Zero is a timeout and -1 may be a signal; either way the time left is worked out afresh.
    if (poll(Pipes, 2, int(Left)) <= 0) continue;
    if (Pipes[0].revents) Drain(Process.StdoutPipe, Result.Stdout);
    if (Pipes[1].revents) Drain(Process.StderrPipe, Result.Stderr);
  }
  int Status = 0;
  bool Ended = !Result.Started || waitpid(Process.Pid, &Status, WNOHANG) == Process.Pid;
  // A program can close its output and go on running, so its end is polled for separately, every 2
  // ms.
  while (!Ended && NowMs() < Process.DeadlineMs) {
    usleep(2000);
    Ended = waitpid(Process.Pid, &Status, WNOHANG) == Process.Pid;
  }
  bool LeftOver = Process.StdoutPipe >= 0 || Process.StderrPipe >= 0;
  // A pipe still open here means some process holds its write end, perhaps a child that outlived
  // the program. The group is killed for that too, but TimedOut is set only when the program
  // itself had not ended.
  if (Result.Started && (!Ended || LeftOver)) kill(-Process.Pid, SIGKILL);
  if (!Ended && Result.Started) {
    Result.TimedOut = true;
    waitpid(Process.Pid, &Status, 0);
  }
  if (Result.Started) Record(Status, Result);
  for (int* Pipe : {&Process.StdoutPipe, &Process.StderrPipe})
    if (*Pipe >= 0) close(*Pipe);
  Process.StdoutPipe = Process.StderrPipe = -1;
  Process.Pid = -1;
  return Result;
}

ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                         const ProcessOptions& Options) {
  RunningProcess Process = StartProcess(Program, Arguments, Options);
  return FinishProcess(Process);
}

std::string InOtherProcess(const std::function<std::string()>& Body) {
  int Report[2];
  if (pipe(Report) != 0) return "pipe failed";
  pid_t Child = fork();
  if (Child == 0) {
    close(Report[0]);
    std::string Result = Body();
    (void)!write(Report[1], Result.data(), Result.size());
    _exit(0);
  }
  // The loop below ends at end of file, which cannot come while the parent holds a write end
  // itself.
  close(Report[1]);
  std::string Result;
  char Buffer[4096];
  // Reading comes before waitpid: with a text larger than the pipe holds, the child would block in
  // write while the parent waited for it.
  for (ssize_t Got; (Got = read(Report[0], Buffer, sizeof Buffer)) > 0;) Result.append(Buffer, size_t(Got));
  close(Report[0]);
  if (Child > 0) waitpid(Child, nullptr, 0);
  return Result;
}

void InOtherProcess(const std::function<void()>& Change) {
  InOtherProcess(std::function<std::string()>([&] {
    Change();
    return std::string();
  }));
}

std::vector<char*> PointersTo(std::vector<std::string>& Texts) {
  std::vector<char*> Pointers;
  for (auto& Text : Texts) Pointers.push_back(Text.data());
  Pointers.push_back(nullptr);
  return Pointers;
}
