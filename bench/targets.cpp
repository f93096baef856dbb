// The door in fast mode against lrzsz and the npm peers (and classic mode into zmodem2 beside
// fast mode), one table: each row is a figure of the door, the figure it is compared with,
// measured side by side in this run (the transfers of a group alternate round by round,
// Settings.Runs rounds, medians), their ratio and the goal.
//
//   bench_targets                    the full table (a few minutes: the modem lines)
//   BENCH_QUICK=1 bench_targets      fewer runs and smaller files
//   BENCH_ONLY=unlimited|batch|npm|modem|idle bench_targets   one group
//
// Start to exit is the whole run of both programs, from the first fork to the last exit; the
// figures of the modem lines are over the data phase, as in bench_peer_transfers.
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/target_table.h"

using namespace bench;

namespace {

double StartToExitMBps(const Series& S) { return Ratio(S.What.TotalBytes / 1e6, S.Wall()); }
double SecondsPerFile(const Series& S) { return S.Wall() / double(S.What.Files.size()); }

// CPU per MiB of the file over the data phase, of the sending or the receiving program.
double DataCpuPerMiB(const Series& S, bool OfSender) {
  double MiB = double(S.What.TotalBytes) / (1u << 20);
  return S.MedianOf([&](const Outcome& O) { return (OfSender ? O.Sender : O.Receiver).DataCpuSeconds / MiB; });
}

void UnlimitedRows() {
  std::string File = MakeFile("RANDOM.BIN", RandomBytes(Settings.BigSize, 1));
  std::vector<Series> Group = {MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, {File}),
                               MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, {File}),
                               MakeSeries(FastDoor(true), FastDoor(false), LinkKind::Socket, 0, {File}),
                               MakeSeries(Lrzsz(true), FastDoor(false), LinkKind::Socket, 0, {File}),
                               MakeSeries(Door(true), Lrzsz(false), LinkKind::Socket, 0, {File}),
                               MakeSeries(Lrzsz(true), Door(false), LinkKind::Socket, 0, {File})};
  RunRounds(Group);
  const Series &Reference = Group[0], &DoorSends = Group[1], &DoorToDoor = Group[2], &DoorReceives = Group[3];
  std::string Size = std::to_string(Settings.BigSize >> 20) + " MiB random, socket";
  double DoorToDoorRatio = Ratio(StartToExitMBps(DoorToDoor), StartToExitMBps(Reference));
  AddTargetRow({"door:fast->door:fast, " + Size + ", start to exit", "MB/s", StartToExitMBps(DoorToDoor),
                StartToExitMBps(Reference), "sz->rz", DoorToDoorRatio, ">= 3.00", DoorToDoorRatio >= 3.0,
                GroupNotes({&Reference, &DoorToDoor})});
  for (const Series* S : {&DoorSends, &DoorReceives}) {
    double R = Ratio(S->Wall(), Reference.Wall());
    AddTargetRow({S->Name + ", " + Size + ", start to exit", "s", S->Wall(), Reference.Wall(), "sz->rz", R,
                  "<= 1.10", R > 0 && R <= 1.1, GroupNotes({S})});
  }
  // Each mode's sender against sz's and receiver against rz's, over the data phase.
  for (size_t I = 1; I < Group.size(); ++I) {
    const Series& S = Group[I];
    if (S.What.Sender.Kind == Program::Door && S.What.Receiver.Kind == Program::Door) continue;
    bool OfSender = S.What.Sender.Kind == Program::Door;
    double Door = 1000 * DataCpuPerMiB(S, OfSender), Peer = 1000 * DataCpuPerMiB(Reference, OfSender);
    double R = Ratio(Door, Peer);
    AddTargetRow({S.Name + ", " + Size + ", " + (OfSender ? "sender's" : "receiver's") + " CPU, data phase",
                  "ms/MiB", Door, Peer, OfSender ? "sz" : "rz", R, "<= 0.25", R > 0 && R <= 0.25, ""});
  }
  fs::remove(File);
}

void BatchRows() {
  std::vector<std::string> Batch;
  for (int I = 0; I < Settings.BatchFiles; ++I)
    Batch.push_back(MakeFile("batch/F" + std::to_string(I) + ".BIN", RandomBytes(4096, 100 + I)));
  std::vector<Series> Group = {MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Batch),
                               MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, Batch),
                               MakeSeries(Lrzsz(true), FastDoor(false), LinkKind::Socket, 0, Batch)};
  RunRounds(Group);
  std::string Size = std::to_string(Settings.BatchFiles) + " x 4 KiB, socket, start to exit";
  for (size_t I = 1; I < Group.size(); ++I) {
    double R = Ratio(SecondsPerFile(Group[I]), SecondsPerFile(Group[0]));
    AddTargetRow({Group[I].Name + ", " + Size, "ms/file", 1000 * SecondsPerFile(Group[I]),
                  1000 * SecondsPerFile(Group[0]), "sz->rz", R, "<= 3.00", R > 0 && R <= 3.0,
                  GroupNotes({&Group[0], &Group[I]})});
  }
}

// A 5-file download to each npm peer: every file must arrive whole (a failed run counts as
// failed and gives no figure), and zmodem2, a windowed receiver (a ZCRCW every 8 KB), must
// keep at least half of zmodem.js's rate over the data phase.
void NpmRows() {
  std::vector<std::string> Files;
  for (int I = 0; I < 5; ++I)
    Files.push_back(MakeFile("five/N" + std::to_string(I) + ".BIN", RandomBytes(Settings.NpmFileSize, 200 + I)));
  std::vector<Series> Group;
  for (Program Kind : {Program::ZmodemJs, Program::Zmodem2}) {
    if (NpmPeerScript(Kind).empty()) {
      std::fprintf(stderr, "  %s: the npm peers are not installed (npm install in tests/peers)\n",
                   Label(NpmPeer(Kind, false)).c_str());
      return;
    }
    Group.push_back(MakeSeries(FastDoor(true), NpmPeer(Kind, false), LinkKind::Socket, 0, Files));
  }
  // sz beside them: how fast each peer takes the same files from another sender.
  for (Program Kind : {Program::ZmodemJs, Program::Zmodem2})
    Group.push_back(MakeSeries(Lrzsz(true), NpmPeer(Kind, false), LinkKind::Socket, 0, Files));
  RunRounds(Group);
  std::string Size = "5 x " + std::to_string(Settings.NpmFileSize >> 10) + " KiB random, socket";
  for (const Series& S : Group) {
    if (S.What.Sender.Kind != Program::Door) continue;
    int Whole = int(S.Runs.size()) - S.Failures();
    AddTargetRow({S.Name + ", " + Size + ", byte-exact runs", "runs", double(Whole), double(S.Runs.size()), "runs", 0,
                  "all", Whole == int(S.Runs.size()), FailureNote(S)});
  }
  double R = Ratio(Group[1].MBps(), Group[0].MBps());
  AddTargetRow({Group[1].Name + ", " + Size + ", data phase", "MB/s", Group[1].MBps(), Group[0].MBps(),
                Group[0].Name, R, ">= 0.50", R >= 0.5, ""});
  double Sz = Ratio(Group[3].MBps(), Group[2].MBps());
  AddTargetRow({Group[3].Name + ", " + Size + ", data phase", "MB/s", Group[3].MBps(), Group[2].MBps(),
                Group[2].Name, Sz, "(for comparison)", true, FailureNote(Group[2]) + FailureNote(Group[3])});
}

// Classic mode into zmodem2, beside fast mode on the same file: the door ends every 8 KB of
// zmodem2's buffer with ZCRCW and waits for its ZACK in both modes, so classic mode must keep
// at least 0.8 of fast mode's rate over the data phase (the fixed pauses of the offer and of
// ZEOF fall outside it). One file: classic mode runs a session per file.
void Zmodem2ClassicRow() {
  if (NpmPeerScript(Program::Zmodem2).empty()) return;  // said once by NpmRows
  std::string File = MakeFile("Z2CLASS.BIN", RandomBytes(2 * Settings.NpmFileSize, 300));
  const Side Peer = NpmPeer(Program::Zmodem2, false);
  std::vector<Series> Group = {MakeSeries(FastDoor(true), Peer, LinkKind::Socket, 0, {File}),
                               MakeSeries(Door(true), Peer, LinkKind::Socket, 0, {File})};
  RunRounds(Group);
  const Series &Fast = Group[0], &Classic = Group[1];
  std::string Size = std::to_string((2 * Settings.NpmFileSize) >> 10) + " KiB random, socket";
  int Whole = int(Classic.Runs.size()) - Classic.Failures();
  AddTargetRow({Classic.Name + ", " + Size + ", byte-exact runs", "runs", double(Whole),
                double(Classic.Runs.size()), "runs", 0, "all", Whole == int(Classic.Runs.size()),
                FailureNote(Classic)});
  double R = Ratio(Classic.MBps(), Fast.MBps());
  AddTargetRow({Classic.Name + ", " + Size + ", data phase", "MB/s", Classic.MBps(), Fast.MBps(), Fast.Name, R,
                ">= 0.80", R >= 0.8, GroupNotes({&Fast, &Classic})});
}

// Fast and classic side by side on each paced line: fast mode must keep the line as busy.
void ModemRows() {
  std::vector<Series> Group;
  for (auto [Rate, Size] : {std::pair{9600u, Settings.Modem9600Size}, std::pair{57600u, Settings.Modem57600Size}}) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "R%u.BIN", Rate);
    std::string File = MakeFile(Name, RandomBytes(Size, 3));
    for (auto [Sender, Receiver] : {std::pair{FastDoor(true), Lrzsz(false)}, std::pair{Door(true), Lrzsz(false)},
                                    std::pair{Lrzsz(true), FastDoor(false)}, std::pair{Lrzsz(true), Door(false)}})
      Group.push_back(MakeSeries(Sender, Receiver, LinkKind::Socket, Rate, {File}));
  }
  RunParallelRounds(Group);
  for (size_t I = 0; I < Group.size(); I += 2) {
    const Series &Fast = Group[I], &Classic = Group[I + 1];
    double Efficiency = Fast.Efficiency();
    AddTargetRow({Fast.Name + ", " + std::to_string(Fast.What.Rate) + " bit/s random, efficiency", "%", Efficiency,
                  Classic.Efficiency(), Classic.Name, Ratio(Efficiency, Classic.Efficiency()), ">= 96.40",
                  std::round(Efficiency * 100) / 100 >= 96.4,  // at the goal's precision
                  GroupNotes({&Fast, &Classic})});
  }
}

void IdleRows() {
  std::string Small = MakeFile("IDLE.BIN", RandomBytes(4096, 5));
  for (bool Sending : {false, true}) {
    IdleFigures Fast = MeasureIdle(FastDoor(Sending), Small);
    IdleFigures Classic = MeasureIdle(Door(Sending), Small);
    std::string Who = std::string("door:fast ") + (Sending ? "sending" : "receiving") + ", silent line, ";
    AddTargetRow(
        {Who + "CPU", "% core", Fast.CorePercent, Classic.CorePercent, "door", 0, "< 1", Fast.CorePercent < 1, ""});
    AddTargetRow({Who + "peak RSS", "MB", Fast.PeakRssMb, Classic.PeakRssMb, "door", 0, "< 8", Fast.PeakRssMb < 8, ""});
  }
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  ConfigureSettings();
  std::printf("targets: door %s, %d runs per figure%s\n\n", Settings.Door.c_str(), Settings.Runs,
              Settings.Quick ? " (quick)" : "");
  if (Wanted("unlimited")) UnlimitedRows();
  if (Wanted("batch")) BatchRows();
  if (Wanted("npm")) {
    NpmRows();
    Zmodem2ClassicRow();
  }
  if (Wanted("modem")) ModemRows();
  if (Wanted("idle")) IdleRows();
  PrintTargetTable();
  if (!Settings.AnyFailed) fs::remove_all(Settings.Work);
  return 0;
}
