// The relay between the two ends of a run, with the marks of the data phase, and whole runs.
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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>


namespace bench {

namespace {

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
  std::vector<double> EofTimes;  // when each ZEOF header passed
};

constexpr size_t QueueLimit = 256u << 10;

bool Contains(const uint8_t* Data, size_t Size, const char* Pattern, size_t Length) {
  return memmem(Data, Size, Pattern, Length) != nullptr;
}

// How many times Pattern occurs in Data starting before StartsBefore and ending after EndsAfter.
size_t Occurrences(const uint8_t* Data, size_t Size, const char* Pattern, size_t Length, size_t StartsBefore,
                   size_t EndsAfter) {
  size_t Count = 0;
  for (const uint8_t* At = Data; At + Length <= Data + Size; ++At) {
    At = static_cast<const uint8_t*>(memmem(At, size_t(Data + Size - At), Pattern, Length));
    if (!At || size_t(At - Data) >= StartsBefore) break;
    if (size_t(At - Data) + Length > EndsAfter) ++Count;
  }
  return Count;
}

// ZDATA and ZEOF headers: ZDLE then 'A' or 'C' (binary) or 'B' and hex digits, then the type.
// ZDLE never precedes these letters inside escaped data, so they mark headers only.
void LookForMarks(Direction& D, const uint8_t* Data, size_t Size, double At) {
  auto Scan = [&](const uint8_t* Bytes, size_t Count, size_t StartsBefore, size_t EndsAfter) {
    if (D.FirstData == 0 &&
        (Contains(Bytes, Count, "\x18" "C\x0a", 3) || Contains(Bytes, Count, "\x18" "A\x0a", 3) ||
         Contains(Bytes, Count, "\x18" "B0a", 4))) {
      D.FirstData = At;
      D.DeliveredAtFirstData = D.Delivered + Size;
    }
    size_t Eofs = 0;
    for (auto [Pattern, Length] :
         {std::pair{"\x18" "C\x0b", 3}, std::pair{"\x18" "A\x0b", 3}, std::pair{"\x18" "B0b", 4}})
      Eofs += Occurrences(Bytes, Count, Pattern, size_t(Length), StartsBefore, EndsAfter);
    if (Eofs > 0) {
      D.LastEof = At;
      D.DeliveredAtLastEof = D.Delivered;
      D.EofTimes.insert(D.EofTimes.end(), Eofs, At);
    }
  };
  uint8_t Seam[8];
  size_t Edge = std::min<size_t>(Size, 4);
  std::memcpy(Seam, D.Tail, 4);
  std::memcpy(Seam + 4, Data, Edge);
  // the seam counts only the headers that cross into this delivery, the second scan the rest
  Scan(Seam, 4 + Edge, 4, 4);
  Scan(Data, Size, Size, 0);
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

std::string InCase(std::string Name, bool Upper) {
  for (char& C : Name) C = char(Upper ? std::toupper(uint8_t(C)) : std::tolower(uint8_t(C)));
  return Name;
}

// Where a received file is: under its own name, in upper or in lower case (looked up directly,
// for the large directories and the long batches), else under any case.
fs::path ReceivedPath(const std::string& In, const std::string& Name) {
  for (const std::string& Stored : {Name, InCase(Name, true), InCase(Name, false)})
    if (fs::exists(fs::path(In) / Stored)) return fs::path(In) / Stored;
  for (const auto& Entry : fs::directory_iterator(In))
    if (strcasecmp(Entry.path().filename().c_str(), Name.c_str()) == 0) return Entry.path();
  return {};
}

bool ArrivedWhole(const Transfer& T, const std::string& Dir) {
  for (const std::string& File : T.Files) {
    fs::path Received = ReceivedPath(ReceiveDirectory(T, Dir), fs::path(File).filename().string());
    if (Received.empty() || ReadBytes(Received) != ReadBytes(File)) return false;
  }
  return true;
}

// A kept receive directory gets back to what it held before the run.
void RemoveReceived(const Transfer& T) {
  if (T.Into.empty()) return;
  for (const std::string& File : T.Files) {
    std::string Name = fs::path(File).filename().string();
    std::error_code Ignored;
    for (const std::string& Stored : {Name, InCase(Name, true), InCase(Name, false)})
      fs::remove(fs::path(T.Into) / Stored, Ignored);
  }
}

// The programs' CPU at the data phase's marks: its start once, its end at every ZEOF (the
// last one counts).
void NoteDataCpu(const Direction& Watched, pid_t (&Pids)[2], ProcessFigures* (&Figures)[2]) {
  for (int I = 0; I < 2; ++I) {
    double Now = RunSeconds(Pids[I], *Figures[I]);
    if (Now < 0) continue;
    ProcessFigures& F = *Figures[I];
    if (F.CpuAtFirstData < 0) F.CpuAtFirstData = Now;
    if (Watched.LastEof > 0) F.DataCpuSeconds = Now - F.CpuAtFirstData;
  }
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
      if (D.From < 0) continue;  // no relay: the programs have the ends themselves
      if (!D.SourceEnded && D.Queue.size() - D.Head < QueueLimit) Fds[Count++] = {D.From, POLLIN, 0};
      if (D.Head < D.Queue.size()) {
        if (Deliverable(D, Now()) > 0)
          Fds[Count++] = {D.To, POLLOUT, 0};
        else
          Wait = 1;
      }
    }
    poll(Fds, nfds_t(Count), Wait);
    double FirstData = Ways[0].FirstData, LastEof = Ways[0].LastEof;
    for (Direction& D : Ways) {
      if (D.From < 0) continue;
      TakeInput(D);
      DeliverOutput(D);
      PassOnEnd(D);
    }
    if (Ways[0].FirstData != FirstData || Ways[0].LastEof != LastEof) NoteDataCpu(Ways[0], Pids, Figures);
  }
}

}  // namespace

std::string ReceiveDirectory(const Transfer& T, const std::string& RunDir) {
  return T.Into.empty() ? RunDir + "/in" : T.Into;
}

Outcome RunTransfer(const Transfer& T, int Number) {
  Outcome Result;
  std::string Dir = Settings.Work + "/run-" + std::to_string(getpid()) + "-" + std::to_string(Number);
  fs::create_directories(Dir + "/in");
  LineEnd Ends[2];
  bool Given = T.GivenEnds[0] >= 0;
  if (Given) {
    Ends[0].ProgramFd = T.GivenEnds[0];
    Ends[1].ProgramFd = T.GivenEnds[1];
  } else if (!OpenLineEnd(T.Link, Ends[0]) || !OpenLineEnd(T.Link, Ends[1])) {
    return Result;
  }
  if (T.Rate && T.Link == LinkKind::Socket) {
    ShrinkBuffers(Ends[0].ProgramFd);
    ShrinkBuffers(Ends[1].ProgramFd);
  }
  for (LineEnd& E : Ends)
    if (E.RelayFd >= 0) fcntl(E.RelayFd, F_SETFL, fcntl(E.RelayFd, F_GETFL) | O_NONBLOCK);
  double Started = Now();
  pid_t Pids[2] = {Start(LaunchFor(T.Sender, T, Dir, Ends[0]), Ends[0], Dir + "/sender.err"),
                   Start(LaunchFor(T.Receiver, T, Dir, Ends[1]), Ends[1], Dir + "/receiver.err")};
  if (T.Link == LinkKind::Socket || Given)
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
  const std::vector<double>& Eofs = Ways[0].EofTimes;
  if (Eofs.size() > 2 * EdgeFiles) {
    Result.FirstFilesSeconds = Eofs[EdgeFiles] - Eofs[0];
    Result.LastFilesSeconds = Eofs.back() - Eofs[Eofs.size() - 1 - EdgeFiles];
  }
  Result.DataPhaseBytes = Ways[0].DeliveredAtLastEof > Ways[0].DeliveredAtFirstData
                              ? Ways[0].DeliveredAtLastEof - Ways[0].DeliveredAtFirstData : 0;
  for (LineEnd& E : Ends) {
    if (E.RelayFd >= 0) close(E.RelayFd);
    if (T.Link == LinkKind::Pty && !Given) close(E.ProgramFd);
  }
  // The door must end with 0; lrzsz's rz has been seen to crash after a whole file, which
  // spoils none of the figures and is counted apart.
  auto ExitedWell = [](const ProcessFigures& F) { return WIFEXITED(F.Status) && WEXITSTATUS(F.Status) == 0; };
  bool DoorsWell = (T.Sender.Kind != Program::Door || ExitedWell(Result.Sender)) &&
                   (T.Receiver.Kind != Program::Door || ExitedWell(Result.Receiver));
  Result.PeerFailedExit = !ExitedWell(Result.Sender) || !ExitedWell(Result.Receiver);
  Result.Good = DoorsWell && ArrivedWhole(T, Dir);
  RemoveReceived(T);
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

}  // namespace bench
