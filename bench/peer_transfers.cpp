// Transfer speed of the built door against lrzsz, as whole programs (the runs themselves are
// in bench/peer/).
//
// The comparisons of one table run side by side: one round runs every transfer of the table
// once, and the rounds repeat, so a noisy neighbour hurts all of them alike; medians are
// printed with their ratios. Paced runs spend their time waiting for the line, and batches of
// small files in the door's fixed pauses, so the runs of those tables go in parallel.
//
//   bench_peer_transfers            the full tables (some minutes)
//   BENCH_QUICK=1 bench_peer_transfers   fewer runs and smaller files
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/peer_runs.h"

using namespace bench;

namespace {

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
  IdleFigures Idle = MeasureIdle(Door(Sending), File);
  std::printf("| door %-9s | %5.1f s | %6.3f %% of a core | %5.1f MB |\n", Sending ? "sending" : "receiving",
              Idle.Lived, Idle.CorePercent, Idle.PeakRssMb);
  std::fflush(stdout);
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
