// The door run as boards run it on a pty: the pty is the caller's line, the
// door's standard input and output and its controlling terminal, and often its
// standard error as well. Only the ZModem session may reach the caller there:
// no status window, no hint, no note, and the terminal's mode is the line's
// alone, so lrzsz on the caller's side gets the file byte for byte. Beside
// it, a door whose controlling terminal is the sysop's own pty still shows its
// window and its hints on that terminal. The same holds for a socket that is
// the line and standard error at once, and for a door with no terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/dsz_lines.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"

#include <termios.h>  // after the support headers, whose parameters it would name B0

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto TimeLimit = std::chrono::seconds(60);  // only a bound for a door that hangs

const std::string Hint = "the baud rate \"fast\" is not a number; 57600 is used";
const std::string LineRefused = "no status window: the controlling terminal is the caller's line";

struct Pty {
  int Master = -1;
  int Slave = -1;  // held open by the test until the door has opened its own
  std::string SlavePath;
};

Pty OpenPty() {
  Pty Opened;
  Opened.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Opened.Master < 0 || grantpt(Opened.Master) != 0 || unlockpt(Opened.Master) != 0) return Opened;
  Opened.SlavePath = ptsname(Opened.Master);
  Opened.Slave = open(Opened.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  fcntl(Opened.Master, F_SETFL, O_NONBLOCK);
  return Opened;
}

// How the board starts the door, in a session of its own: Terminal (a pty's
// path) becomes its controlling terminal, Stdio its standard input and output
// (the terminal when -1, /dev/null when there is none), Stderr its standard
// error (as standard output when -1), and Fd3 descriptor 3.
struct DoorStart {
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;  // over the test's, without its QVRZ_*, QUIVER and DSZLOG
  std::string Terminal;
  int Stdio = -1, Stderr = -1, Fd3 = -1;
};

std::vector<std::string> DoorEnvironment(const std::vector<std::string>& Extra) {
  std::vector<std::string> All;
  for (char** Entry = environ; *Entry; ++Entry) {
    std::string_view Text = *Entry;
    if (!Text.starts_with("QVRZ_") && !Text.starts_with("QUIVER=") && !Text.starts_with("DSZLOG="))
      All.emplace_back(Text);
  }
  All.insert(All.end(), Extra.begin(), Extra.end());
  return All;
}

pid_t StartDoor(const DoorStart& Start) {
  std::vector<std::string> Arguments = Start.Arguments;
  Arguments.insert(Arguments.begin(), QVRZ_BINARY);
  std::vector<std::string> Environment = DoorEnvironment(Start.Environment);
  std::vector<char*> Argv = PointersTo(Arguments), Envp = PointersTo(Environment);
  pid_t Pid = fork();
  if (Pid != 0) return Pid;
  setsid();
  int Terminal = -1;
  if (!Start.Terminal.empty()) {
    Terminal = open(Start.Terminal.c_str(), O_RDWR);
    if (Terminal < 0 || ioctl(Terminal, TIOCSCTTY, 0) != 0) _exit(126);
  }
  int Stdio = Start.Stdio >= 0 ? Start.Stdio : Terminal >= 0 ? Terminal : open("/dev/null", O_RDWR);
  dup2(Stdio, 0);
  dup2(Stdio, 1);
  dup2(Start.Stderr >= 0 ? Start.Stderr : Stdio, 2);
  if (Start.Fd3 >= 0) dup2(Start.Fd3, 3);
  if (Start.Fd3 == 3) fcntl(3, F_SETFD, 0);
  close_range(Start.Fd3 >= 0 ? 4 : 3, ~0U, 0);
  execve(Argv[0], Argv.data(), Envp.data());
  _exit(127);
}

// Waits until the door has put its line into raw mode, the moment a caller's
// program would start; false when the door ended or the time limit passed first.
bool LineTakenOver(int Master, pid_t Door) {
  auto End = Clock::now() + TimeLimit;
  while (Clock::now() < End) {
    termios Mode{};
    if (tcgetattr(Master, &Mode) == 0 && (Mode.c_lflag & ICANON) == 0) return true;
    if (waitpid(Door, nullptr, WNOHANG) == Door) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

int EndDoor(pid_t Door) {
  auto End = Clock::now() + TimeLimit;
  int Status = 0;
  while (waitpid(Door, &Status, WNOHANG) == 0) {
    if (Clock::now() > End) {
      kill(Door, SIGKILL);
      waitpid(Door, &Status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Bytes waiting to be written to one descriptor.
struct Outgoing {
  int Fd;
  std::string Bytes;
  bool Flush() {
    while (!Bytes.empty()) {
      ssize_t Written = write(Fd, Bytes.data(), Bytes.size());
      if (Written < 0) return errno == EAGAIN;
      Bytes.erase(0, size_t(Written));
    }
    return true;
  }
};

// What reached each side: the caller's stream (everything the door wrote on
// the line) and, when the console is a pty of its own, that terminal's stream.
struct Streams {
  std::string Caller, Console;
};

// Joins the line's pty master to the peer's socket until the door has let go
// of the pty and the peer has ended, and reads the console's master meanwhile.
Streams Relay(int LineMaster, int Peer, int ConsoleMaster) {
  Streams Seen;
  fcntl(Peer, F_SETFL, O_NONBLOCK);
  Outgoing ToPeer{Peer, {}}, ToDoor{LineMaster, {}};
  bool DoorGone = false, PeerGone = false, ConsoleGone = ConsoleMaster < 0;
  auto End = Clock::now() + TimeLimit;
  char Buffer[65536];
  while (!(DoorGone && PeerGone && ConsoleGone) && Clock::now() < End) {
    pollfd Fds[3] = {{LineMaster, short(DoorGone ? 0 : POLLIN | (ToDoor.Bytes.empty() ? 0 : POLLOUT)), 0},
                     {Peer, short(PeerGone ? 0 : POLLIN | (ToPeer.Bytes.empty() ? 0 : POLLOUT)), 0},
                     {ConsoleMaster, short(ConsoleGone ? 0 : POLLIN), 0}};
    poll(Fds, 3, 100);
    if (!DoorGone) {
      ssize_t Count = read(LineMaster, Buffer, sizeof Buffer);
      if (Count > 0) {
        Seen.Caller.append(Buffer, size_t(Count));
        ToPeer.Bytes.append(Buffer, size_t(Count));
      } else if (Count == 0 || errno != EAGAIN) {
        DoorGone = true;  // EIO: the door closed the pty's last slave
      }
      if (!ToDoor.Flush()) ToDoor.Bytes.clear();
    }
    if (!PeerGone) {
      if (!ToPeer.Flush()) ToPeer.Bytes.clear();
      if (DoorGone && ToPeer.Bytes.empty()) shutdown(Peer, SHUT_WR);
      ssize_t Count = read(Peer, Buffer, sizeof Buffer);
      if (Count > 0 && !DoorGone) ToDoor.Bytes.append(Buffer, size_t(Count));
      if (Count == 0 || (Count < 0 && errno != EAGAIN)) PeerGone = true;
    }
    if (!ConsoleGone) {
      ssize_t Count = read(ConsoleMaster, Buffer, sizeof Buffer);
      if (Count > 0) Seen.Console.append(Buffer, size_t(Count));
      if (Count == 0 || (Count < 0 && errno != EAGAIN)) ConsoleGone = true;
    }
  }
  return Seen;
}

std::string OnlyFileIn(const std::string& Directory) {
  std::string Found;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    if (Entry.is_regular_file()) Found = Found.empty() ? Entry.path().string() : "more than one";
  return Found;
}

std::vector<std::string> NotesIn(const std::string& LogText) {
  std::vector<std::string> Notes;
  size_t At = 0;
  while ((At = LogText.find(" note ", At)) != std::string::npos) {
    size_t End = LogText.find('\n', At);
    Notes.push_back(LogText.substr(At + 6, End - At - 6));
    At = End;
  }
  return Notes;
}

// Texts that would show the door wrote something of its own on a stream.
const char* const ConsoleMarks[] = {"qvrz", "status window", "57600 is used", "\x1b[?25l", "\x1b[0m",
                                    "Downloading", "Uploading", "Transfer"};

void ExpectOnlyZmodem(const std::string& Stream, bool Download, const std::string& Name) {
  std::string Start = Download ? "rz\r**\x18" "B00" : "**\x18" "B01";  // a sender's ZRQINIT, a receiver's ZRINIT
  EXPECT_EQ(Stream.substr(0, Start.size()), Start) << Name << ": the caller's stream begins otherwise";
  for (const char* Mark : ConsoleMarks)
    EXPECT_EQ(Stream.find(Mark), std::string::npos) << Name << ": \"" << Mark << "\" on the caller's line";
}

enum class LineKind { Pty, Socket };
enum class TerminalKind { Line, Own, None };  // the controlling terminal: the line's pty, the sysop's, none
enum class Binding { Stdio, Fd3, Path };

struct PtyCase {
  const char* Name;
  const char* Direction;
  LineKind Line;
  TerminalKind Terminal;
  Binding Bound;
  const char* Console;  // QVRZ_CONSOLE; nullptr: unset
  bool StderrToPipe;    // standard error to the board's log pipe, else as standard output
  bool OperatorLog;     // QVRZ_LOG set
  std::vector<std::string> Said;  // on the pipe, or as notes in the operator log
};

const std::string NoTerminal = "no status window: /dev/tty: " + std::string(strerror(ENXIO));

const PtyCase LineCases[] = {
    {"download, console unset, log", "D", LineKind::Pty, TerminalKind::Line, Binding::Stdio, nullptr, false, true, {Hint}},
    {"upload, console unset, log", "U", LineKind::Pty, TerminalKind::Line, Binding::Stdio, nullptr, false, true, {Hint}},
    {"download, console unset, no log", "D", LineKind::Pty, TerminalKind::Line, Binding::Stdio, nullptr, false, false, {}},
    {"download, console none", "D", LineKind::Pty, TerminalKind::Line, Binding::Stdio, "none", false, true, {Hint}},
    {"upload, console none", "U", LineKind::Pty, TerminalKind::Line, Binding::Stdio, "none", false, false, {}},
    {"download, console tty on the line", "D", LineKind::Pty, TerminalKind::Line, Binding::Stdio, "tty", false, true,
     {Hint, LineRefused}},
    {"upload, console tty on the line", "U", LineKind::Pty, TerminalKind::Line, Binding::Stdio, "tty", false, true,
     {Hint, LineRefused}},
    {"download on fd:3, console unset", "D", LineKind::Pty, TerminalKind::Line, Binding::Fd3, nullptr, false, true, {Hint}},
    {"upload by the device path, console tty", "U", LineKind::Pty, TerminalKind::Line, Binding::Path, "tty", false, true,
     {Hint, LineRefused}},
    {"download, standard error a pipe, console tty", "D", LineKind::Pty, TerminalKind::Line, Binding::Stdio, "tty", true,
     true, {"qvrz: " + Hint, "qvrz: " + LineRefused}},
    {"upload by the device path, standard error a pipe", "U", LineKind::Pty, TerminalKind::Line, Binding::Path, nullptr,
     true, false, {"qvrz: " + Hint}},
    {"download on a socket that is standard error too", "D", LineKind::Socket, TerminalKind::None, Binding::Stdio,
     nullptr, false, true, {Hint}},
    {"upload on a socket that is standard error too, console tty", "U", LineKind::Socket, TerminalKind::None,
     Binding::Stdio, "tty", false, true, {Hint, NoTerminal}},
    {"download on fd:3, no terminal, console tty", "D", LineKind::Socket, TerminalKind::None, Binding::Fd3, "tty", true,
     false, {"qvrz: " + Hint, "qvrz: " + NoTerminal}},
    {"upload on fd:3, no terminal, console unset", "U", LineKind::Socket, TerminalKind::None, Binding::Fd3, nullptr, true,
     false, {"qvrz: " + Hint}},
};

std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t At = 0;
  for (size_t End; (End = Text.find('\n', At)) != std::string::npos; At = End + 1)
    Lines.push_back(Text.substr(At, End - At));
  return Lines;
}

std::string ReadAll(int Fd) {
  std::string Text;
  char Buffer[4096];
  for (ssize_t Count; (Count = read(Fd, Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, size_t(Count));
  return Text;
}

class BoardPty : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Program : {"sz", "rz"}) {
      ProcessOptions Quiet;
      Quiet.TimeLimitMs = 5000;
      ProcessResult Found = RunProcess(Program, {"--version"}, Quiet);
      if (!Found.Started || !Found.Exited || Found.ExitCode != 0) GTEST_SKIP() << "lrzsz is not installed";
    }
    LineBytes Bytes = RandomBytes(300000, 23);
    Data.assign(Bytes.begin(), Bytes.end());
    for (const char* Mark : ConsoleMarks) ASSERT_EQ(Data.find(Mark), std::string::npos);
  }

  struct Outcome {
    int DoorExit = -1;
    Streams Seen;
    std::string Stderr, Received;
    std::vector<LogRecord> Log;
    std::vector<DszLine> Dsz;
    std::string OperatorLog;
  };

  // One transfer as the case says, lrzsz on the caller's side of the line.
  Outcome Run(const PtyCase& C) {
    Outcome Out;
    FaultBoard Board;
    bool Download = std::string(C.Direction) == "D";
    Board.Board.WriteFile("SRC/pty.bin", Data);
    std::string List = WriteList(Board, "DL.LST", {Board.Path("SRC/pty.bin")});
    Pty Line, Console;
    int CallerEnd = -1, DoorEnd = -1;
    if (C.Line == LineKind::Pty) {
      Line = OpenPty();
      CallerEnd = Line.Master;
      DoorEnd = Line.Slave;
    } else {
      int Pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return Out;
      CallerEnd = Pair[0];
      DoorEnd = Pair[1];
    }
    if (C.Terminal == TerminalKind::Own) Console = OpenPty();
    if (CallerEnd < 0 || DoorEnd < 0 || (C.Terminal == TerminalKind::Own && Console.Slave < 0)) return Out;

    DoorStart Start;
    Start.Arguments = {"1", "1", "fast", C.Direction, Download ? List : Board.Path("UP")};
    Start.Terminal = C.Terminal == TerminalKind::Line ? Line.SlavePath
                     : C.Terminal == TerminalKind::Own ? Console.SlavePath : "";
    if (C.Terminal == TerminalKind::None && C.Bound == Binding::Stdio) Start.Stdio = DoorEnd;
    if (C.Bound == Binding::Fd3) Start.Fd3 = DoorEnd;
    std::string Bound = C.Bound == Binding::Stdio ? "stdio" : C.Bound == Binding::Fd3 ? "fd:3" : Line.SlavePath;
    Start.Environment = {"TZ=UTC", "QUIVER=" + Board.Board.Directory(), "QVRZ_COM1=" + Bound,
                         "DSZLOG=" + Board.Path("dszlog")};
    if (C.Console) Start.Environment.push_back(std::string("QVRZ_CONSOLE=") + C.Console);
    if (C.OperatorLog) Start.Environment.push_back("QVRZ_LOG=" + Board.Path("operator.log"));
    int Pipe[2] = {-1, -1};
    if (C.StderrToPipe && pipe2(Pipe, O_CLOEXEC) != 0) return Out;
    Start.Stderr = Pipe[1];

    pid_t Door = StartDoor(Start);
    if (Pipe[1] >= 0) close(Pipe[1]);
    bool Started = C.Line == LineKind::Socket || LineTakenOver(CallerEnd, Door);
    close(DoorEnd);
    if (Console.Slave >= 0) close(Console.Slave);
    int PeerLine[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, PeerLine) != 0) return Out;
    ProcessOptions Caller;
    Caller.Environment = {"TZ=UTC"};
    Caller.StdinFd = Caller.StdoutFd = PeerLine[1];
    Caller.Directory = Board.Path(Download ? "DOWN" : "SRC");
    Caller.TimeLimitMs = 60000;
    RunningProcess Peer;
    if (Started)
      Peer = StartProcess(Download ? "rz" : "sz", Download ? std::vector<std::string>{"-q", "-y"}
                                                            : std::vector<std::string>{"-q", "pty.bin"},
                          Caller);
    close(PeerLine[1]);
    fcntl(CallerEnd, F_SETFL, O_NONBLOCK);
    Out.Seen = Relay(CallerEnd, PeerLine[0], Console.Master);
    close(PeerLine[0]);
    close(CallerEnd);
    if (Console.Master >= 0) close(Console.Master);
    if (Started) FinishProcess(Peer);
    Out.DoorExit = EndDoor(Door);
    if (Pipe[0] >= 0) {
      Out.Stderr = ReadAll(Pipe[0]);
      close(Pipe[0]);
    }
    std::string Arrived = OnlyFileIn(Board.Path(Download ? "DOWN" : "UP"));
    Out.Received = Arrived.empty() ? "" : FileText(Arrived);
    Out.Log = Board.Log();
    Out.Dsz = ParseDszLines(FileText(Board.Path("dszlog")));
    Out.OperatorLog = FileText(Board.Path("operator.log"));
    return Out;
  }

  void ExpectDelivered(const Outcome& Out, bool Download, const std::string& Name) {
    EXPECT_EQ(Out.DoorExit, 0) << Name;
    EXPECT_EQ(Out.Received.size(), Data.size()) << Name;
    EXPECT_TRUE(Out.Received == Data) << Name << ": the file arrived altered";
    ASSERT_EQ(Out.Log.size(), 1u) << Name;
    EXPECT_EQ(Out.Log[0].Failed, 0) << Name;
    EXPECT_EQ(Out.Log[0].ByteCount, int32_t(Data.size())) << Name;
    ASSERT_EQ(Out.Dsz.size(), 1u) << Name;
    EXPECT_EQ(Out.Dsz[0].Letter, Download ? 'z' : 'Z') << Name;
  }

  // Every case of LineCases in Direction.
  void RunLineCases(const char* Direction);

  std::string Data;
};

}  // namespace

void BoardPty::RunLineCases(const char* Direction) {
  for (const auto& C : LineCases) {
    if (std::string(C.Direction) != Direction) continue;
    SCOPED_TRACE(C.Name);
    bool Download = std::string(C.Direction) == "D";
    Outcome Out = Run(C);
    ExpectDelivered(Out, Download, C.Name);
    ExpectOnlyZmodem(Out.Seen.Caller, Download, C.Name);
    if (C.StderrToPipe) {
      EXPECT_EQ(LinesOf(Out.Stderr), C.Said) << "each said once, on the board's pipe";
    } else {
      EXPECT_EQ(NotesIn(Out.OperatorLog), C.Said) << "each said once, in the operator log";
    }
    if (C.OperatorLog) {
      EXPECT_NE(Out.OperatorLog.find(" complete"), std::string::npos) << Out.OperatorLog;
    }
  }
}

TEST_F(BoardPty, DownloadsCarryOnlyZmodemOnTheCallersLine) { RunLineCases("D"); }
TEST_F(BoardPty, UploadsCarryOnlyZmodemOnTheCallersLine) { RunLineCases("U"); }

// The sysop's terminal is the door's controlling terminal and the caller is on
// a pty of its own: the window and the hint are shown on the sysop's terminal,
// as always, and the caller's line still carries only the session.
TEST_F(BoardPty, ASysopsTerminalBesideTheLineShowsTheWindowAndTheHints) {
  for (const char* Direction : {"D", "U"}) {
    SCOPED_TRACE(Direction);
    const PtyCase C{"sysop's terminal", Direction, LineKind::Pty, TerminalKind::Own, Binding::Path, nullptr,
                    false, false, {}};
    bool Download = std::string(Direction) == "D";
    Outcome Out = Run(C);
    ExpectDelivered(Out, Download, C.Name);
    ExpectOnlyZmodem(Out.Seen.Caller, Download, C.Name);
    EXPECT_NE(Out.Seen.Console.find("qvrz: " + Hint), std::string::npos) << Out.Seen.Console;
    EXPECT_NE(Out.Seen.Console.find("\x1b[?25l"), std::string::npos) << "the window was drawn";
    EXPECT_NE(Out.Seen.Console.find(Download ? "Downloading" : "Uploading"), std::string::npos);
  }
}
