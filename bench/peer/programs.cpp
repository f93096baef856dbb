// Starting the two programs of a transfer on their ends of the line, and their figures.
#include "bench/peer/peer_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>


namespace bench {

namespace {


// Puts Fd at Target for the program to come (a descriptor already there only loses close-on-exec).
void PlaceFd(int Fd, int Target) {
  // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so the program
  // would lose its line at exec. A copy that dup2 makes elsewhere starts without the flag.
  if (Fd == Target)
    fcntl(Fd, F_SETFD, 0);
  else
    dup2(Fd, Target);
}

// The kernel cuts this name to 15 characters, the same form the Name line of /proc/PID/status has,
// so SamplePeakRss can compare the two.
std::string OwnName() {
  std::ifstream Comm("/proc/self/comm");
  std::string Name;
  std::getline(Comm, Name);
  return Name;
}

}  // namespace

// Makes a socket end's buffers small, so that a paced program stays close to its line.
void ShrinkBuffers(int Fd) {
  // At 9600 bit/s the line carries 960 bytes a second, so even 4096 buffered bytes stand for more
  // than 4 seconds of line time.
  int Size = 4096;
  setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &Size, sizeof Size);
  setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Size, sizeof Size);
}

bool OpenLineEnd(LinkKind Kind, LineEnd& End) {
  if (Kind == LinkKind::Socket) {
    int Pair[2];
    // Close-on-exec keeps each program from inheriting the other's end or the relay's. A stray
    // copy would hold the line open, and the relay would see no end of file when the owner exits.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return false;
    End.ProgramFd = Pair[0];
    End.RelayFd = Pair[1];
    return true;
  }
  End.RelayFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (End.RelayFd < 0 || grantpt(End.RelayFd) != 0 || unlockpt(End.RelayFd) != 0) return false;
  End.SlavePath = ptsname(End.RelayFd);
  End.ProgramFd = open(End.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios Mode;
  if (End.ProgramFd < 0 || tcgetattr(End.ProgramFd, &Mode) != 0) return false;
  // Without raw mode the terminal layer would echo bytes, translate line ends and act on control
  // characters, which would corrupt a binary protocol.
  cfmakeraw(&Mode);
  return tcsetattr(End.ProgramFd, TCSANOW, &Mode) == 0;
}

pid_t Start(const Launch& L, const LineEnd& End, const std::string& ErrorsPath) {
  pid_t Pid = fork();
  // The parent leaves here with the child's pid, or -1 when fork failed; everything below runs in
  // the child alone.
  if (Pid != 0) return Pid;
  int Null = open("/dev/null", O_RDWR);
  int Errors = open(ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (L.LineOnFd3) {
    dup2(Null, 0);
    dup2(Null, 1);
    if (End.SlavePath.empty()) PlaceFd(End.ProgramFd, 3);
  } else {
    dup2(End.ProgramFd, 0);
    dup2(End.ProgramFd, 1);
  }
  dup2(Errors, 2);
  // putenv keeps the pointer instead of copying, so the strings of L must live until exec replaces
  // the process.
  for (const std::string& Entry : L.Env) putenv(const_cast<char*>(Entry.c_str()));
  // The change of directory comes after ErrorsPath is opened, so a relative path still counts from
  // the harness's directory. _exit skips the exit handlers and stdio buffers inherited from the
  // parent.
  if (!L.Directory.empty() && chdir(L.Directory.c_str()) != 0) _exit(126);
  std::vector<char*> Argv;
  for (const std::string& Arg : L.Argv) Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  execvp(Argv[0], Argv.data());
  _exit(127);
}

std::string Label(const Side& S) {
  if (S.Kind == Program::Door) return S.Fast ? "door:fast" : "door";
  if (S.Kind == Program::ZmodemJs) return "zmodem.js";
  if (S.Kind == Program::Zmodem2) return "zmodem2";
  return S.Sending ? "sz" : "rz";
}

// Besides building the command, this writes the door's board and, for a sender, its file list
// below Dir, so Dir must exist and belong to this run alone.
Launch LaunchFor(const Side& S, const Transfer& T, const std::string& Dir, const LineEnd& End) {
  Launch L;
  std::string Speed = std::to_string(T.Rate ? T.Rate : 115200);
  if (S.Kind == Program::Door) {
    std::string Board = Dir + (S.Sending ? "/send-board" : "/receive-board");
    WriteBoard(Board);
    // The 3 here must match the descriptor at which Start places a socket end; a pty is passed by
    // path and opened by the door itself.
    std::string Line = End.SlavePath.empty() ? "fd:3" : End.SlavePath;
    L.Env = {"QUIVER=" + Board, "QVRZ_COM1=" + Line, "QVRZ_CONSOLE=none", "TZ=UTC"};
    if (S.Fast) L.Env.push_back("QVRZ_FAST=1");
    L.LineOnFd3 = true;
    if (S.Sending) {
      std::string List;
      for (const std::string& File : T.Files) List += File + "\r\n";
      WriteBytes(Board + "/LIST.TXT", List);
      L.Argv = {Settings.Door, "1", "1", Speed, "D", Board + "/LIST.TXT"};
    } else {
      L.Argv = {Settings.Door, "1", "1", Speed, "U", ReceiveDirectory(T, Dir) + "/"};
    }
  } else if (S.Kind != Program::Lrzsz) {
    L.Argv = {"node", NpmPeerScript(S.Kind)};
    if (S.Sending) {
      L.Argv.push_back("send");
      L.Argv.insert(L.Argv.end(), T.Files.begin(), T.Files.end());
    } else {
      L.Argv.insert(L.Argv.end(), {"receive", ReceiveDirectory(T, Dir)});
    }
  } else if (S.Sending) {
    L.Argv = {"sz", "-q"};
    L.Argv.insert(L.Argv.end(), T.Files.begin(), T.Files.end());
    L.Env = {"TZ=UTC"};
  } else {
    L.Argv = {"rz", "-q", "-y"};
    L.Env = {"TZ=UTC"};
    // rz is given no target directory as an argument, so it is started inside the one where its
    // files belong.
    L.Directory = ReceiveDirectory(T, Dir);
  }
  return L;
}

std::string NpmPeerScript(Program Kind) {
  const char* Given = getenv("QVRZ_NPM_PEERS");
  fs::path Folder = Given ? fs::path(Given) : fs::path(QVRZ_SOURCE_DIR) / "tests" / "peers";
  fs::path Script = Folder / (Kind == Program::ZmodemJs ? "zmodemjs_peer.js" : "zmodem2_peer.js");
  if (!fs::exists(Script) || !fs::exists(Folder / "node_modules")) return "";
  return Script.string();
}

// Notes the program's peak resident memory so far; not while the child is still this
// harness, before its exec.
void SamplePeakRss(pid_t Pid, ProcessFigures& Figures) {
  static const std::string Harness = OwnName();
  if (Figures.Reaped) return;
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  long Peak = 0;
  for (std::string Line; std::getline(Status, Line);) {
    // The Name line comes before VmHWM, so a child still before its exec returns without recording
    // the harness's memory.
    if (Line.starts_with("Name:") && Line.find(Harness) != std::string::npos) return;
    if (Line.starts_with("VmHWM:")) Peak = std::atol(Line.c_str() + 6);
  }
  Figures.PeakRssKb = std::max(Figures.PeakRssKb, Peak);
}

double RunSeconds(pid_t Pid, const ProcessFigures& Figures) {
  if (Figures.Reaped) return -1;
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/schedstat");
  double Ns = -1;
  if (!(Stat >> Ns)) return -1;
  return Ns * 1e-9;
}

void Reap(pid_t Pid, ProcessFigures& Figures, bool Block) {
  if (Figures.Reaped) return;
  rusage Usage{};
  int Status = 0;
  // Without Block, wait4 returns 0 while the program runs and the figures stay untouched, so the
  // relay can call this on each turn. Once Reaped is set, the pid is not waited for again.
  if (wait4(Pid, &Status, Block ? 0 : WNOHANG, &Usage) != Pid) return;
  Figures.Reaped = true;
  Figures.Status = Status;
  // Seconds and microseconds are summed apart and need no carry: 1.7 s user and 0.6 s system give
  // 1 + 1300000 * 1e-6 = 2.3.
  Figures.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                       double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
  Figures.ContextSwitches = Usage.ru_nvcsw + Usage.ru_nivcsw;
}

}  // namespace bench
