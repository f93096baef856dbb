// Running a program from a test: arguments, extra environment, inherited
// descriptors and a time limit; its standard output, standard error and exit
// status are captured.
//
// The program runs in a process group of its own, so when the time limit
// passes exactly what the test started (the program and its children) is
// killed, and nothing else.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProcessOptions {
  std::vector<std::string> Environment;  // "NAME=value" entries over the inherited environment;
                                         // of two entries with one name the later wins
  std::vector<std::string> Unset;        // names removed from the environment
  std::vector<int> InheritedFds;         // kept open in the program under the same numbers
  int StdinFd = -1;                      // the program's standard input; -1: /dev/null
  int StdoutFd = -1;                     // its standard output; -1: captured
  std::string Directory;                 // working directory; empty: the caller's
  int TimeLimitMs = 20000;
};

struct ProcessResult {
  bool Started = false;   // false when the program could not be run
  bool Exited = false;    // ended by exit(), with ExitCode
  int ExitCode = -1;
  int Signal = 0;         // the signal that ended it, when not Exited
  bool TimedOut = false;  // killed because the time limit passed
  std::string Stdout;     // empty when StdoutFd was given
  std::string Stderr;
};

// A program started by StartProcess and not yet finished.
struct RunningProcess {
  pid_t Pid = -1;
  int StdoutPipe = -1;
  int StderrPipe = -1;
  long long DeadlineMs = 0;  // on CLOCK_MONOTONIC
};

// Starts Program (looked up in PATH unless it holds a '/') with Arguments.
RunningProcess StartProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                            const ProcessOptions& Options = {});

// Collects the output until the program ends or its time limit passes.
ProcessResult FinishProcess(RunningProcess& Process);

// StartProcess, then FinishProcess.
ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                         const ProcessOptions& Options = {});

// Runs Body in a forked process of its own, waits for it to end, and returns
// the text Body returned there: for what another node or the sysop does to the
// board's files meanwhile, or for what must run under limits of its own.
std::string InOtherProcess(const std::function<std::string()>& Body);
void InOtherProcess(const std::function<void()>& Change);

// The argv or envp form of Texts: a pointer to each, then a null pointer. The
// pointers stay good while Texts is unchanged.
std::vector<char*> PointersTo(std::vector<std::string>& Texts);
