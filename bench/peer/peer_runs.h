// The machinery of the peer benchmarks: the door and lrzsz (or the npm peers) started as whole
// programs, each with its own end of a line, a relay between the two ends that notes where the
// data phase begins and ends and can pace each direction, the figures of each run from wait4,
// and the series of runs that a table compares side by side.
//
// Every run starts the two programs of a transfer itself (fork and exec), each with its own
// end of the line, and relays between the two ends: so both programs see an ordinary socket
// or pty, and the relay can see when the data phase begins (the first ZDATA header passes) and
// ends (the last ZEOF header passes). The relay paces each direction at bit/s / 10 bytes per
// second for the modem lines and is unpaced otherwise. CPU seconds and peak memory come from
// wait4 and /proc for each program.
//
// QVRZ_BINARY names the door (default: ../qvrz from the benchmark program), sz and rz come
// from PATH.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

double Now();

struct BenchSettings {
  bool Quick = false;
  int Runs = 5;
  size_t BigSize = 64u << 20;
  size_t Modem9600Size = 64u << 10;
  size_t Modem57600Size = 256u << 10;
  int BatchFiles = 200;
  int ListFiles = 2000;        // the download list compared per file with sz's
  int LongBatchFiles = 10000;  // the batch and the list whose memory and last files are looked at
  size_t NpmFileSize = 1u << 20;  // each of the five files of the download to an npm peer
  double IdleSeconds = 10;
  std::string Door;
  std::string Work;  // the temporary directory of this run, kept when a transfer failed
  bool AnyFailed = false;
};
extern BenchSettings Settings;

// BENCH_QUICK, the door's path and the temporary directory of this run.
void ConfigureSettings();
// BENCH_ONLY=Table (or unset) asks for this table.
bool Wanted(const char* Table);

void WriteBytes(const std::string& Path, const std::string& Bytes);
std::string ReadBytes(const std::string& Path);
std::string RandomBytes(size_t Size, uint64_t Seed);
// Lines of words of prose-like lengths, ended by CR LF.
std::string TextBytes(size_t Size, uint64_t Seed);
// The board home a door runs in: CONFIG.1 and QVRDOOR.1 with this directory as home.
void WriteBoard(const std::string& Directory);
// Writes Bytes as Name below the run's directory of files; its path.
std::string MakeFile(const std::string& Name, const std::string& Bytes);

// The npm peers run as `node <folder>/<script> receive DIR` (and send FILE...), with the
// folder of the tests' npm peers (QVRZ_NPM_PEERS, default tests/peers of the source tree).
enum class Program { Door, Lrzsz, ZmodemJs, Zmodem2 };
enum class LinkKind { Socket, Pty };

// One end of the line as a program gets it, and the relay's end.
struct LineEnd {
  int ProgramFd = -1;   // socket end or pty slave, for the program
  int RelayFd = -1;     // socket end or pty master, for the relay
  std::string SlavePath;
};

bool OpenLineEnd(LinkKind Kind, LineEnd& End);
// Makes a socket end's buffers small, so that a paced program stays close to its line.
void ShrinkBuffers(int Fd);

struct Launch {
  std::vector<std::string> Argv;
  std::vector<std::string> Env;
  std::string Directory;
  bool LineOnFd3 = false;  // the door: line as descriptor 3 (or its pty path), else stdio
};

// Starts the program of L on its end of the line, standard error into ErrorsPath.
pid_t Start(const Launch& L, const LineEnd& End, const std::string& ErrorsPath);

struct Side {
  Program Kind;
  bool Sending;
  bool Fast = false;  // the door in fast mode (QVRZ_FAST=1)
};

struct Transfer {
  Side Sender, Receiver;
  LinkKind Link = LinkKind::Socket;
  uint32_t Rate = 0;  // bit/s of the paced line; 0: unpaced
  std::vector<std::string> Files;
  size_t TotalBytes = 0;
  // The receivers' directory, filled beforehand and kept (only the files received are removed
  // after each run); empty: a new, empty one for each run.
  std::string Into;
  // The two ends of a connection the caller made (a TCP connection across the latency lab),
  // for the sender and the receiver as they are, with no relay and so no data-phase marks
  // (DataSeconds stays 0); RunTransfer closes them. -1: a line of Link through the relay.
  int GivenEnds[2] = {-1, -1};
};

// The directory a run's receiver stores its files in.
std::string ReceiveDirectory(const Transfer& T, const std::string& RunDir);

struct ProcessFigures {
  double CpuSeconds = 0;
  // CPU from the first ZDATA to the last ZEOF on the line, from the kernel's run time of the
  // program in ns (/proc/PID/schedstat) read as each mark passes; 0 without the marks.
  double DataCpuSeconds = 0;
  double CpuAtFirstData = -1;
  long PeakRssKb = 0;  // VmHWM of the running program: wait4's figure would include the
                       // fork of this harness before the exec
  int Status = -1;
  bool Reaped = false;
  long ContextSwitches = 0;  // voluntary and involuntary, of all its threads: its wake-ups
};

// The files at each end of a long batch whose time per file is compared.
constexpr size_t EdgeFiles = 100;

struct Outcome {
  bool Good = false;          // every file arrived whole and each door exited with 0
  bool PeerFailedExit = false;  // ... though lrzsz's program ended otherwise than with 0
  double WallSeconds = 0;
  double DataSeconds = 0;     // first ZDATA to last ZEOF on the line
  uint64_t DataPhaseBytes = 0;  // bytes on the line in that time
  // Of a batch of more than 2 EdgeFiles files, between the ZEOF headers on the line: the time
  // of files 2 to EdgeFiles + 1 (the first file also holds the start) and of the last EdgeFiles.
  double FirstFilesSeconds = 0, LastFilesSeconds = 0;
  ProcessFigures Sender, Receiver;
};

std::string Label(const Side& S);
Launch LaunchFor(const Side& S, const Transfer& T, const std::string& Dir, const LineEnd& End);
void SamplePeakRss(pid_t Pid, ProcessFigures& Figures);
// The CPU seconds the program has run so far (user and system), or -1 once it is gone.
double RunSeconds(pid_t Pid, const ProcessFigures& Figures);
void Reap(pid_t Pid, ProcessFigures& Figures, bool Block);

// The door of Door alone on a silent socket for Settings.IdleSeconds (or until it ends by
// itself), then killed: how long it lived, its CPU as a share of a core, its peak RSS and
// its wake-ups a second. A sender offers File.
struct IdleFigures {
  double Lived = 0, CorePercent = 0, PeakRssMb = 0, WakeUpsPerSecond = 0;
};
IdleFigures MeasureIdle(const Side& Door, const std::string& File);
// The same for several programs at once, each on a silent socket of its own, for Seconds.
std::vector<IdleFigures> MeasureIdleTogether(const std::vector<Side>& Programs, const std::string& File,
                                             double Seconds);

// One run of T; Number makes its directory unique.
Outcome RunTransfer(const Transfer& T, int Number);
// Runs the transfers at once, each in a process of its own that hands its outcome back.
std::vector<Outcome> RunInParallel(const std::vector<Transfer>& Transfers);

double Median(std::vector<double> Values);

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
  double FirstFilesTime() const { return MedianOf([](const Outcome& O) { return O.FirstFilesSeconds; }); }
  double LastFilesTime() const { return MedianOf([](const Outcome& O) { return O.LastFilesSeconds; }); }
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


inline Side Door(bool Sending) { return {Program::Door, Sending}; }
inline Side FastDoor(bool Sending) { return {Program::Door, Sending, true}; }
inline Side Lrzsz(bool Sending) { return {Program::Lrzsz, Sending}; }
inline Side NpmPeer(Program Kind, bool Sending) { return {Kind, Sending}; }
// The driver script of an npm peer, or empty when it (or its node_modules) is not there.
std::string NpmPeerScript(Program Kind);
Series MakeSeries(Side Sender, Side Receiver, LinkKind Link, uint32_t Rate,
                  const std::vector<std::string>& Files);
// The four transfers that every table compares: door->rz, sz->door, door->door and sz->rz.
std::vector<Series> FourWays(LinkKind Link, uint32_t Rate, const std::vector<std::string>& Files);
// Every transfer of the table once per round, Settings.Runs rounds, one run at a time.
void RunRounds(std::vector<Series>& Table);
// The same rounds, all runs at once: for tables whose runs mostly wait.
void RunParallelRounds(std::vector<Series>& Table);
std::string FailureNote(const Series& S);
inline double Ratio(double A, double B) { return B > 0 ? A / B : 0; }

}  // namespace bench
