// Transfer speed of the built door against lrzsz, as whole programs.
//
// Every run starts the two programs of a transfer itself (fork and exec), each with its own
// end of the line, and relays between the two ends here: so both programs see an ordinary
// socket or pty, and the relay can see when the data phase begins (the first ZDATA header
// passes) and ends (the last ZEOF header passes). The relay paces each direction at bit/s / 10
// bytes per second for the modem lines and is unpaced otherwise. CPU seconds and peak memory
// come from wait4 for each program.
//
// The comparisons of one table run side by side: one round runs every transfer of the table
// once, and the rounds repeat, so a noisy neighbour hurts all of them alike; medians are
// printed with their ratios. Paced runs spend their time waiting for the line, and batches of
// small files in the door's fixed pauses, so the runs of those tables go in parallel.
//
//   bench_peer_transfers            the full tables (some minutes)
//   BENCH_QUICK=1 bench_peer_transfers   fewer runs and smaller files
// QVRZ_BINARY names the door (default: ../qvrz from this program), sz and rz come from PATH.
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

#include "board/config_records.h"

namespace {

namespace fs = std::filesystem;

double Now() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------
// Settings

struct BenchSettings {
  bool Quick = false;
  int Runs = 5;
  size_t BigSize = 64u << 20;
  size_t Modem9600Size = 64u << 10;
  size_t Modem57600Size = 256u << 10;
  int BatchFiles = 200;
  double IdleSeconds = 10;
  std::string Door;
  std::string Work;  // the temporary directory of this run, kept when a transfer failed
  bool AnyFailed = false;
};
BenchSettings Settings;

std::string DefaultDoorPath() {
  if (const char* Given = getenv("QVRZ_BINARY")) return Given;
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "qvrz").string();
}

// ---------------------------------------------------------------------------
// Files

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), std::streamsize(Bytes.size()));
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string RandomBytes(size_t Size, uint64_t Seed) {
  std::string Bytes(Size, '\0');
  std::mt19937_64 Random(Seed);
  for (size_t At = 0; At < Size; At += 8) {
    uint64_t Word = Random();
    std::memcpy(Bytes.data() + At, &Word, std::min<size_t>(8, Size - At));
  }
  return Bytes;
}

// Lines of words of prose-like lengths, ended by CR LF.
std::string TextBytes(size_t Size, uint64_t Seed) {
  static const char* const Words[] = {
      "the", "door", "sends", "files", "to", "a", "caller", "over", "his", "modem", "line",
      "and", "keeps", "status", "of", "node", "in", "record", "board", "reads", "after", "it",
      "has", "ended;", "transfer", "log", "holds", "one", "entry", "per", "file,", "with",
      "bytes", "time", "speed.", "When", "line", "drops", "partial", "copy", "is", "kept",
      "so", "that", "next", "call", "can", "resume", "(where", "left", "off)", "1994", "42"};
  std::mt19937_64 Random(Seed);
  std::string Text;
  Text.reserve(Size + 80);
  size_t LineStart = 0;
  while (Text.size() < Size) {
    Text += Words[Random() % std::size(Words)];
    if (Text.size() - LineStart > 64) {
      Text += "\r\n";
      LineStart = Text.size();
    } else {
      Text += ' ';
    }
  }
  Text.resize(Size);
  return Text;
}

// The board home a door runs in: CONFIG.1 and QVRDOOR.1 with this directory as home.
void WriteBoard(const std::string& Directory) {
  fs::create_directories(Directory);
  DoorConfig Config{};
  Config.HomeDirectory.Length = uint8_t(Directory.size());
  std::memcpy(Config.HomeDirectory.Text, Directory.data(), Directory.size());
  Config.HighestNode = 1;
  DoorInfo Info{};
  Info.NodeNumber = 1;
  WriteBytes(Directory + "/CONFIG.1", std::string(reinterpret_cast<char*>(&Config), sizeof Config));
  WriteBytes(Directory + "/QVRDOOR.1", std::string(reinterpret_cast<char*>(&Info), sizeof Info));
}

// ---------------------------------------------------------------------------
// Programs

enum class Program { Door, Lrzsz };
enum class LinkKind { Socket, Pty };

// One end of the line as a program gets it, and the relay's end.
struct LineEnd {
  int ProgramFd = -1;   // socket end or pty slave, for the program
  int RelayFd = -1;     // socket end or pty master, for the relay
  std::string SlavePath;
};

bool OpenLineEnd(LinkKind Kind, LineEnd& End) {
  if (Kind == LinkKind::Socket) {
    int Pair[2];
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
  cfmakeraw(&Mode);
  return tcsetattr(End.ProgramFd, TCSANOW, &Mode) == 0;
}

// Makes a socket end's buffers small, so that a paced program stays close to its line.
void ShrinkBuffers(int Fd) {
  int Size = 4096;
  setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &Size, sizeof Size);
  setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Size, sizeof Size);
}

struct Launch {
  std::vector<std::string> Argv;
  std::vector<std::string> Env;
  std::string Directory;
  bool LineOnFd3 = false;  // the door: line as descriptor 3 (or its pty path), else stdio
};

// Puts Fd at Target for the program to come (a descriptor already there only loses close-on-exec).
void PlaceFd(int Fd, int Target) {
  if (Fd == Target)
    fcntl(Fd, F_SETFD, 0);
  else
    dup2(Fd, Target);
}

pid_t Start(const Launch& L, const LineEnd& End, const std::string& ErrorsPath) {
  pid_t Pid = fork();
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
  for (const std::string& Entry : L.Env) putenv(const_cast<char*>(Entry.c_str()));
  if (!L.Directory.empty() && chdir(L.Directory.c_str()) != 0) _exit(126);
  std::vector<char*> Argv;
  for (const std::string& Arg : L.Argv) Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  execvp(Argv[0], Argv.data());
  _exit(127);
}

// ---------------------------------------------------------------------------
// The relay, with the marks of the data phase

struct Direction {
  int From = -1, To = -1;
  std::vector<uint8_t> Queue;
  size_t Head = 0;           // next byte to deliver
  bool SourceEnded = false;
  bool EndPassed = false;
  double BytesPerSecond = 0;  // 0: unpaced
  double LineClock = 0;      // when the line has sent what it delivered so far
  uint8_t Tail[4] = {};      // the last bytes delivered, for marks across deliveries
  bool Watch = false;
  double FirstData = 0, LastEof = 0;
  uint64_t Delivered = 0;    // bytes delivered so far
  uint64_t DeliveredAtFirstData = 0, DeliveredAtLastEof = 0;
};

constexpr size_t QueueLimit = 256u << 10;

bool Contains(const uint8_t* Data, size_t Size, const char* Pattern, size_t Length) {
  return memmem(Data, Size, Pattern, Length) != nullptr;
}

// ZDATA and ZEOF headers: ZDLE then 'A' or 'C' (binary) or 'B' and hex digits, then the type.
// ZDLE never precedes these letters inside escaped data, so they mark headers only.
void LookForMarks(Direction& D, const uint8_t* Data, size_t Size, double At) {
  auto Scan = [&](const uint8_t* Bytes, size_t Count) {
    if (D.FirstData == 0 &&
        (Contains(Bytes, Count, "\x18" "C\x0a", 3) || Contains(Bytes, Count, "\x18" "A\x0a", 3) ||
         Contains(Bytes, Count, "\x18" "B0a", 4))) {
      D.FirstData = At;
      D.DeliveredAtFirstData = D.Delivered + Size;
    }
    if (Contains(Bytes, Count, "\x18" "C\x0b", 3) || Contains(Bytes, Count, "\x18" "A\x0b", 3) ||
        Contains(Bytes, Count, "\x18" "B0b", 4)) {
      D.LastEof = At;
      D.DeliveredAtLastEof = D.Delivered;
    }
  };
  uint8_t Seam[8];
  size_t Edge = std::min<size_t>(Size, 4);
  std::memcpy(Seam, D.Tail, 4);
  std::memcpy(Seam + 4, Data, Edge);
  Scan(Seam, 4 + Edge);
  Scan(Data, Size);
  if (Size >= 4) {
    std::memcpy(D.Tail, Data + Size - 4, 4);
  } else {
    std::memmove(D.Tail, D.Tail + Size, 4 - Size);
    std::memcpy(D.Tail + 4 - Size, Data, Size);
  }
}

void TakeInput(Direction& D) {
  if (D.SourceEnded || D.Queue.size() - D.Head >= QueueLimit) return;
  if (D.Head == D.Queue.size()) {
    D.Queue.clear();
    D.Head = 0;
  }
  uint8_t Buffer[65536];
  ssize_t Count = read(D.From, Buffer, std::min(sizeof Buffer, QueueLimit));
  if (Count > 0) {
    if (D.Head == D.Queue.size() && D.BytesPerSecond > 0) D.LineClock = std::max(D.LineClock, Now());
    D.Queue.insert(D.Queue.end(), Buffer, Buffer + Count);
  } else if (Count == 0 || (errno != EAGAIN && errno != EINTR)) {
    D.SourceEnded = true;
  }
}

// Bytes the paced line has finished sending by now.
size_t Deliverable(const Direction& D, double At) {
  size_t Waiting = D.Queue.size() - D.Head;
  if (D.BytesPerSecond <= 0) return Waiting;
  double Sent = (At - D.LineClock) * D.BytesPerSecond;
  return Sent < 1 ? 0 : std::min(Waiting, size_t(Sent));
}

void DeliverOutput(Direction& D) {
  double At = Now();
  size_t Count = Deliverable(D, At);
  if (Count == 0) return;
  ssize_t Written = write(D.To, D.Queue.data() + D.Head, Count);
  if (Written <= 0) {
    if (Written < 0 && errno != EAGAIN && errno != EINTR) D.Head = D.Queue.size();  // gone
    return;
  }
  if (D.Watch) LookForMarks(D, D.Queue.data() + D.Head, size_t(Written), At);
  D.Delivered += uint64_t(Written);
  D.Head += size_t(Written);
  if (D.BytesPerSecond > 0) D.LineClock += double(Written) / D.BytesPerSecond;
}

// Once a source has ended and its bytes are delivered, a socket destination sees the end too.
void PassOnEnd(Direction& D) {
  if (!D.SourceEnded || D.EndPassed || D.Head < D.Queue.size()) return;
  shutdown(D.To, SHUT_WR);
  D.EndPassed = true;
}

// ---------------------------------------------------------------------------
// One transfer

struct Side {
  Program Kind;
  bool Sending;
};

struct Transfer {
  Side Sender, Receiver;
  LinkKind Link = LinkKind::Socket;
  uint32_t Rate = 0;  // bit/s of the paced line; 0: unpaced
  std::vector<std::string> Files;
  size_t TotalBytes = 0;
};

struct ProcessFigures {
  double CpuSeconds = 0;
  long PeakRssKb = 0;  // VmHWM of the running program: wait4's figure would include the
                       // fork of this harness before the exec
  int Status = -1;
  bool Reaped = false;
};

struct Outcome {
  bool Good = false;          // every file arrived whole and each door exited with 0
  bool PeerFailedExit = false;  // ... though lrzsz's program ended otherwise than with 0
  double WallSeconds = 0;
  double DataSeconds = 0;     // first ZDATA to last ZEOF on the line
  uint64_t DataPhaseBytes = 0;  // bytes on the line in that time
  ProcessFigures Sender, Receiver;
};

std::string Label(const Side& S) {
  if (S.Kind == Program::Door) return "door";
  return S.Sending ? "sz" : "rz";
}

Launch LaunchFor(const Side& S, const Transfer& T, const std::string& Dir, const LineEnd& End) {
  Launch L;
  std::string Speed = std::to_string(T.Rate ? T.Rate : 115200);
  if (S.Kind == Program::Door) {
    std::string Board = Dir + (S.Sending ? "/send-board" : "/receive-board");
    WriteBoard(Board);
    std::string Line = End.SlavePath.empty() ? "fd:3" : End.SlavePath;
    L.Env = {"QUIVER=" + Board, "QVRZ_COM1=" + Line, "QVRZ_CONSOLE=none", "TZ=UTC"};
    L.LineOnFd3 = true;
    if (S.Sending) {
      std::string List;
      for (const std::string& File : T.Files) List += File + "\r\n";
      WriteBytes(Board + "/LIST.TXT", List);
      L.Argv = {Settings.Door, "1", "1", Speed, "D", Board + "/LIST.TXT"};
    } else {
      L.Argv = {Settings.Door, "1", "1", Speed, "U", Dir + "/in/"};
    }
  } else if (S.Sending) {
    L.Argv = {"sz", "-q"};
    L.Argv.insert(L.Argv.end(), T.Files.begin(), T.Files.end());
    L.Env = {"TZ=UTC"};
  } else {
    L.Argv = {"rz", "-q", "-y"};
    L.Env = {"TZ=UTC"};
    L.Directory = Dir + "/in";
  }
  return L;
}

std::string OwnName() {
  std::ifstream Comm("/proc/self/comm");
  std::string Name;
  std::getline(Comm, Name);
  return Name;
}

// Notes the program's peak resident memory so far; not while the child is still this
// harness, before its exec.
void SamplePeakRss(pid_t Pid, ProcessFigures& Figures) {
  static const std::string Harness = OwnName();
  if (Figures.Reaped) return;
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  long Peak = 0;
  for (std::string Line; std::getline(Status, Line);) {
    if (Line.starts_with("Name:") && Line.find(Harness) != std::string::npos) return;
    if (Line.starts_with("VmHWM:")) Peak = std::atol(Line.c_str() + 6);
  }
  Figures.PeakRssKb = std::max(Figures.PeakRssKb, Peak);
}

void Reap(pid_t Pid, ProcessFigures& Figures, bool Block) {
  if (Figures.Reaped) return;
  rusage Usage{};
  int Status = 0;
  if (wait4(Pid, &Status, Block ? 0 : WNOHANG, &Usage) != Pid) return;
  Figures.Reaped = true;
  Figures.Status = Status;
  Figures.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                       double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
}

bool ArrivedWhole(const Transfer& T, const std::string& Dir) {
  for (const std::string& File : T.Files) {
    std::string Name = fs::path(File).filename().string();
    std::string Received;
    for (const auto& Entry : fs::directory_iterator(Dir + "/in"))
      if (strcasecmp(Entry.path().filename().c_str(), Name.c_str()) == 0)
        Received = ReadBytes(Entry.path());
    if (Received != ReadBytes(File)) return false;
  }
  return true;
}

// Relays between the two ends until both programs have ended (or the time limit passed).
void Relay(Direction (&Ways)[2], pid_t (&Pids)[2], ProcessFigures* (&Figures)[2], double Limit) {
  double Deadline = Now() + Limit;
  double NextSample = 0;
  for (;;) {
    if (Now() >= NextSample) {
      SamplePeakRss(Pids[0], *Figures[0]);
      SamplePeakRss(Pids[1], *Figures[1]);
      NextSample = Now() + 0.05;
    }
    Reap(Pids[0], *Figures[0], false);
    Reap(Pids[1], *Figures[1], false);
    if (Figures[0]->Reaped && Figures[1]->Reaped) return;
    if (Now() > Deadline) {
      for (int I = 0; I < 2; ++I)
        if (!Figures[I]->Reaped) kill(Pids[I], SIGKILL);
      Reap(Pids[0], *Figures[0], true);
      Reap(Pids[1], *Figures[1], true);
      return;
    }
    pollfd Fds[4];
    int Count = 0;
    int Wait = 5;
    for (Direction& D : Ways) {
      if (!D.SourceEnded && D.Queue.size() - D.Head < QueueLimit) Fds[Count++] = {D.From, POLLIN, 0};
      if (D.Head < D.Queue.size()) {
        if (Deliverable(D, Now()) > 0)
          Fds[Count++] = {D.To, POLLOUT, 0};
        else
          Wait = 1;
      }
    }
    poll(Fds, nfds_t(Count), Wait);
    for (Direction& D : Ways) {
      TakeInput(D);
      DeliverOutput(D);
      PassOnEnd(D);
    }
  }
}

Outcome RunTransfer(const Transfer& T, int Number) {
  Outcome Result;
  std::string Dir = Settings.Work + "/run-" + std::to_string(getpid()) + "-" + std::to_string(Number);
  fs::create_directories(Dir + "/in");
  LineEnd Ends[2];
  if (!OpenLineEnd(T.Link, Ends[0]) || !OpenLineEnd(T.Link, Ends[1])) return Result;
  if (T.Rate && T.Link == LinkKind::Socket) {
    ShrinkBuffers(Ends[0].ProgramFd);
    ShrinkBuffers(Ends[1].ProgramFd);
  }
  for (LineEnd& E : Ends) fcntl(E.RelayFd, F_SETFL, fcntl(E.RelayFd, F_GETFL) | O_NONBLOCK);
  double Started = Now();
  pid_t Pids[2] = {Start(LaunchFor(T.Sender, T, Dir, Ends[0]), Ends[0], Dir + "/sender.err"),
                   Start(LaunchFor(T.Receiver, T, Dir, Ends[1]), Ends[1], Dir + "/receiver.err")};
  if (T.Link == LinkKind::Socket)
    for (LineEnd& E : Ends) close(E.ProgramFd);  // a pty slave stays open: no hang-up between opens
  Direction Ways[2];
  Ways[0].From = Ways[1].To = Ends[0].RelayFd;
  Ways[0].To = Ways[1].From = Ends[1].RelayFd;
  Ways[0].Watch = true;
  for (Direction& D : Ways) D.BytesPerSecond = T.Rate / 10.0;
  ProcessFigures* Figures[2] = {&Result.Sender, &Result.Receiver};
  double Limit = (T.Rate ? 60 + 20.0 * double(T.TotalBytes) / (T.Rate / 10.0) : 300) + 5.0 * T.Files.size();
  Relay(Ways, Pids, Figures, Limit);
  Result.WallSeconds = Now() - Started;
  Result.DataSeconds = Ways[0].LastEof > Ways[0].FirstData ? Ways[0].LastEof - Ways[0].FirstData : 0;
  Result.DataPhaseBytes = Ways[0].DeliveredAtLastEof > Ways[0].DeliveredAtFirstData
                              ? Ways[0].DeliveredAtLastEof - Ways[0].DeliveredAtFirstData : 0;
  for (LineEnd& E : Ends) {
    close(E.RelayFd);
    if (T.Link == LinkKind::Pty) close(E.ProgramFd);
  }
  // The door must end with 0; lrzsz's rz has been seen to crash after a whole file, which
  // spoils none of the figures and is counted apart.
  auto ExitedWell = [](const ProcessFigures& F) { return WIFEXITED(F.Status) && WEXITSTATUS(F.Status) == 0; };
  bool DoorsWell = (T.Sender.Kind != Program::Door || ExitedWell(Result.Sender)) &&
                   (T.Receiver.Kind != Program::Door || ExitedWell(Result.Receiver));
  Result.PeerFailedExit = !ExitedWell(Result.Sender) || !ExitedWell(Result.Receiver);
  Result.Good = DoorsWell && ArrivedWhole(T, Dir);
  if (!Result.Good || Result.PeerFailedExit) {
    Settings.AnyFailed = true;
    std::fprintf(stderr, "  %s -> %s %s (status %d, %d); see %s\n", Label(T.Sender).c_str(),
                 Label(T.Receiver).c_str(), Result.Good ? "ended badly" : "failed", Result.Sender.Status,
                 Result.Receiver.Status, Dir.c_str());
  } else {
    fs::remove_all(Dir);
  }
  return Result;
}

// Runs the transfers at once, each in a process of its own that hands its outcome back.
std::vector<Outcome> RunInParallel(const std::vector<Transfer>& Transfers) {
  std::vector<std::pair<pid_t, int>> Children;
  for (size_t I = 0; I < Transfers.size(); ++I) {
    int Pipe[2];
    if (pipe(Pipe) != 0) break;
    pid_t Pid = fork();
    if (Pid == 0) {
      close(Pipe[0]);
      Outcome Result = RunTransfer(Transfers[I], int(I));
      (void)!write(Pipe[1], &Result, sizeof Result);
      _exit(0);
    }
    close(Pipe[1]);
    Children.push_back({Pid, Pipe[0]});
  }
  std::vector<Outcome> Results(Children.size());
  for (size_t I = 0; I < Children.size(); ++I) {
    if (read(Children[I].second, &Results[I], sizeof(Outcome)) != ssize_t(sizeof(Outcome)))
      Results[I] = {};
    close(Children[I].second);
    if (!Results[I].Good || Results[I].PeerFailedExit) Settings.AnyFailed = true;
    waitpid(Children[I].first, nullptr, 0);
  }
  return Results;
}

// ---------------------------------------------------------------------------
// Figures

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  size_t Middle = Values.size() / 2;
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

// The runs of one transfer of a table.
struct Series {
  std::string Name;
  Transfer What;
  std::vector<Outcome> Runs;
  template <typename Field>
  double MedianOf(Field F) const {
    std::vector<double> Values;
    for (const Outcome& O : Runs)
      if (O.Good) Values.push_back(F(O));
    return Median(Values);
  }
  int Failures() const {
    return int(std::count_if(Runs.begin(), Runs.end(), [](const Outcome& O) { return !O.Good; }));
  }
  double MBps() const {
    return MedianOf([&](const Outcome& O) { return O.DataSeconds > 0 ? What.TotalBytes / O.DataSeconds / 1e6 : 0; });
  }
  double Wall() const { return MedianOf([](const Outcome& O) { return O.WallSeconds; }); }
  // CPU seconds per 64 MiB.
  double Cpu(bool OfSender) const {
    double Scale = double(64u << 20) / double(What.TotalBytes);
    return MedianOf([&](const Outcome& O) { return (OfSender ? O.Sender : O.Receiver).CpuSeconds * Scale; });
  }
  double DoorRssMb() const {
    long Most = 0;
    for (const Outcome& O : Runs) {
      if (What.Sender.Kind == Program::Door) Most = std::max(Most, O.Sender.PeakRssKb);
      if (What.Receiver.Kind == Program::Door) Most = std::max(Most, O.Receiver.PeakRssKb);
    }
    return Most / 1024.0;
  }
  // Percent of the data phase in which the line was busy.
  double LineUse() const {
    return MedianOf([&](const Outcome& O) {
      return O.DataSeconds > 0 ? 100.0 * O.DataPhaseBytes / O.DataSeconds / (What.Rate / 10.0) : 0;
    });
  }
  double Efficiency() const {
    return MedianOf([&](const Outcome& O) {
      return O.DataSeconds > 0 ? 100.0 * What.TotalBytes / O.DataSeconds / (What.Rate / 10.0) : 0;
    });
  }
};

Side Door(bool Sending) { return {Program::Door, Sending}; }
Side Lrzsz(bool Sending) { return {Program::Lrzsz, Sending}; }

Series MakeSeries(Side Sender, Side Receiver, LinkKind Link, uint32_t Rate,
                  const std::vector<std::string>& Files) {
  Series S;
  S.Name = Label(Sender) + "->" + Label(Receiver);
  S.What.Sender = Sender;
  S.What.Receiver = Receiver;
  S.What.Link = Link;
  S.What.Rate = Rate;
  S.What.Files = Files;
  for (const std::string& File : Files) S.What.TotalBytes += fs::file_size(File);
  return S;
}

// The four transfers that every table compares: door->rz, sz->door, door->door and sz->rz.
std::vector<Series> FourWays(LinkKind Link, uint32_t Rate, const std::vector<std::string>& Files) {
  return {MakeSeries(Door(true), Lrzsz(false), Link, Rate, Files),
          MakeSeries(Lrzsz(true), Door(false), Link, Rate, Files),
          MakeSeries(Door(true), Door(false), Link, Rate, Files),
          MakeSeries(Lrzsz(true), Lrzsz(false), Link, Rate, Files)};
}

void RunRounds(std::vector<Series>& Table) {
  int Number = 0;
  for (int Run = 0; Run < Settings.Runs; ++Run)
    for (Series& S : Table) S.Runs.push_back(RunTransfer(S.What, Number++));
}

void RunParallelRounds(std::vector<Series>& Table) {
  std::vector<Transfer> All;
  for (int Run = 0; Run < Settings.Runs; ++Run)
    for (const Series& S : Table) All.push_back(S.What);
  std::vector<Outcome> Results = RunInParallel(All);
  for (size_t I = 0; I < Results.size(); ++I) Table[I % Table.size()].Runs.push_back(Results[I]);
}

std::string FailureNote(const Series& S) {
  std::string Note;
  if (S.Failures()) Note += "  (" + std::to_string(S.Failures()) + " failed)";
  int BadEnds = int(std::count_if(S.Runs.begin(), S.Runs.end(),
                                  [](const Outcome& O) { return O.Good && O.PeerFailedExit; }));
  if (BadEnds) Note += "  (lrzsz ended badly " + std::to_string(BadEnds) + "x after whole files)";
  return Note;
}

double Ratio(double A, double B) { return B > 0 ? A / B : 0; }

// ---------------------------------------------------------------------------
// The tables

// Prints the rows of one link and data kind; the door's ratios to lrzsz go to Ratios.
void UnlimitedTable(LinkKind Link, const char* LinkName, const char* DataName, const std::string& File,
                    std::string& Ratios) {
  std::vector<Series> Table = FourWays(Link, 0, {File});
  RunRounds(Table);
  for (const Series& S : Table)
    std::printf("| %-6s | %-6s | %-10s | %7.1f | %6.2f | %6.2f | %6.2f | %6.1f |%s\n", LinkName, DataName,
                S.Name.c_str(), S.MBps(), S.Wall(), S.Cpu(true), S.Cpu(false), S.DoorRssMb(),
                FailureNote(S).c_str());
  std::fflush(stdout);
  const Series &DoorSends = Table[0], &DoorReceives = Table[1], &DoorToDoor = Table[2], &Reference = Table[3];
  char Line[200];
  std::snprintf(Line, sizeof Line, "| %-6s | %-6s | x%8.2f | x%7.2f | x%11.2f | x%10.2f | x%11.2f |\n", LinkName,
                DataName, Ratio(DoorSends.MBps(), Reference.MBps()), Ratio(DoorSends.Cpu(true), Reference.Cpu(true)),
                Ratio(DoorReceives.MBps(), Reference.MBps()), Ratio(DoorReceives.Cpu(false), Reference.Cpu(false)),
                Ratio(DoorToDoor.MBps(), Reference.MBps()));
  Ratios += Line;
}

void ModemTable(uint32_t Rate, const char* DataName, const std::string& File) {
  std::vector<Series> Table = FourWays(LinkKind::Socket, Rate, {File});
  RunParallelRounds(Table);
  for (const Series& S : Table)
    std::printf("| %5u | %-6s | %-10s |   %6.2f %% | %6.2f %% | %6.2f |%s\n", Rate, DataName, S.Name.c_str(),
                S.Efficiency(), S.LineUse(), S.Wall(), FailureNote(S).c_str());
  std::fflush(stdout);
}

void BatchTable(const std::vector<std::string>& Files) {
  std::vector<Series> Table = FourWays(LinkKind::Socket, 0, Files);
  RunParallelRounds(Table);
  for (const Series& S : Table)
    std::printf("| %-10s | %6.3f | %7.2f |%s\n", S.Name.c_str(), S.Wall() / double(Files.size()), S.Wall(),
                FailureNote(S).c_str());
  std::fflush(stdout);
}

// The door alone on a line that stays silent, for IdleSeconds; then it is ended.
void IdleRow(bool Sending, const std::string& File) {
  Transfer T;
  T.Sender = Door(true);
  T.Receiver = Door(false);
  T.Files = {File};
  std::string Dir = Settings.Work + "/idle";
  fs::create_directories(Dir + "/in");
  LineEnd End;
  if (!OpenLineEnd(LinkKind::Socket, End)) return;
  double Started = Now();
  pid_t Pid = Start(LaunchFor(Sending ? T.Sender : T.Receiver, T, Dir, End), End, Dir + "/door.err");
  close(End.ProgramFd);
  ProcessFigures Figures;
  while (!Figures.Reaped && Now() - Started < Settings.IdleSeconds) {
    usleep(20000);
    SamplePeakRss(Pid, Figures);
    Reap(Pid, Figures, false);
  }
  double Lived = Now() - Started;
  if (!Figures.Reaped) kill(Pid, SIGKILL);
  Reap(Pid, Figures, true);
  close(End.RelayFd);
  std::printf("| door %-9s | %5.1f s | %6.3f %% of a core | %5.1f MB |\n", Sending ? "sending" : "receiving",
              Lived, 100.0 * Figures.CpuSeconds / Lived, Figures.PeakRssKb / 1024.0);
  fs::remove_all(Dir);
  std::fflush(stdout);
}

// BENCH_ONLY=unlimited|modem|batch|idle runs that table alone.
bool Wanted(const char* Table) {
  const char* Only = getenv("BENCH_ONLY");
  return !Only || std::string(Only) == Table;
}

void ConfigureSettings() {
  Settings.Quick = getenv("BENCH_QUICK") && std::string(getenv("BENCH_QUICK")) != "0";
  if (Settings.Quick) {
    Settings.Runs = 2;
    Settings.BigSize = 8u << 20;
    Settings.Modem9600Size = 8u << 10;
    Settings.Modem57600Size = 32u << 10;
    Settings.BatchFiles = 20;
    Settings.IdleSeconds = 3;
  }
  Settings.Door = DefaultDoorPath();
  char Template[] = "/tmp/qvrz-bench-XXXXXX";
  if (!mkdtemp(Template)) std::exit(1);
  Settings.Work = Template;
}

std::string MakeFile(const std::string& Name, const std::string& Bytes) {
  std::string Path = Settings.Work + "/files/" + Name;
  fs::create_directories(fs::path(Path).parent_path());
  WriteBytes(Path, Bytes);
  return Path;
}

void UnlimitedTables() {
  double MiB = double(Settings.BigSize) / (1u << 20);
  std::string Random = MakeFile("RANDOM.BIN", RandomBytes(Settings.BigSize, 1));
  std::string Text = MakeFile("TEXT.TXT", TextBytes(Settings.BigSize, 2));
  std::printf("Unlimited links, %.0f MiB: MB/s of the data phase (first ZDATA to last ZEOF), whole run in\n"
              "seconds, CPU seconds per 64 MiB (user+sys) of sender and receiver, door's peak RSS\n\n", MiB);
  std::printf("| link   | data   | transfer   |    MB/s | wall s | CPU sd | CPU rv | RSS MB |\n");
  std::printf("|--------|--------|------------|---------|--------|--------|--------|--------|\n");
  std::string Ratios;
  for (auto [Link, LinkName] : {std::pair{LinkKind::Socket, "socket"}, std::pair{LinkKind::Pty, "pty"}}) {
    UnlimitedTable(Link, LinkName, "random", Random, Ratios);
    UnlimitedTable(Link, LinkName, "text", Text, Ratios);
  }
  std::printf("\nThe door against lrzsz: door->rz and sz->door against sz->rz (MB/s, and CPU per MB of the\n"
              "door against sz or rz in the same role), door->door against sz->rz\n\n"
              "| link   | data   | send MB/s | send CPU | receive MB/s | receive CPU | door-door MB/s |\n"
              "|--------|--------|-----------|----------|--------------|-------------|----------------|\n%s",
              Ratios.c_str());
  fs::remove(Random);
  fs::remove(Text);
}

void ModemTables() {
  std::printf("\nModem lines (each direction paced at bit/s / 10 bytes per second): efficiency =\n"
              "file bytes / seconds of the data phase / (bit/s / 10); line use = bytes on the line in the\n"
              "data phase / its seconds / (bit/s / 10); whole run in seconds\n\n");
  std::printf("| bit/s | data   | transfer   | efficiency | line use | wall s |\n");
  std::printf("|-------|--------|------------|------------|----------|--------|\n");
  for (auto [Rate, Size] : {std::pair{9600u, Settings.Modem9600Size}, std::pair{57600u, Settings.Modem57600Size}}) {
    char Random[16], Text[16];
    std::snprintf(Random, sizeof Random, "R%u.BIN", Rate);
    std::snprintf(Text, sizeof Text, "T%u.TXT", Rate);
    ModemTable(Rate, "random", MakeFile(Random, RandomBytes(Size, 3)));
    ModemTable(Rate, "text", MakeFile(Text, TextBytes(Size, 4)));
  }
}

void BatchTables() {
  std::printf("\nBatch of %d files of 4 KiB in one session, unlimited socket; the fixed pauses of each\n"
              "file dominate, so the runs go in parallel\n\n", Settings.BatchFiles);
  std::printf("| transfer   | s/file | total s |\n|------------|--------|---------|\n");
  std::vector<std::string> Batch;
  for (int I = 0; I < Settings.BatchFiles; ++I)
    Batch.push_back(MakeFile("batch/F" + std::to_string(I) + ".BIN", RandomBytes(4096, 100 + I)));
  BatchTable(Batch);
}

void IdleTables() {
  std::printf("\nIdle on a silent line\n\n| door           | lived   | CPU                | RSS      |\n"
              "|----------------|---------|--------------------|----------|\n");
  std::string Small = MakeFile("IDLE.BIN", RandomBytes(4096, 5));
  IdleRow(false, Small);
  IdleRow(true, Small);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  ConfigureSettings();
  std::printf("peer_transfers: door %s, %d runs per figure%s\n\n", Settings.Door.c_str(), Settings.Runs,
              Settings.Quick ? " (quick)" : "");

  if (Wanted("unlimited")) UnlimitedTables();
  if (Wanted("modem")) ModemTables();
  if (Wanted("batch")) BatchTables();
  if (Wanted("idle")) IdleTables();
  if (!Settings.AnyFailed) fs::remove_all(Settings.Work);
  return 0;
}
