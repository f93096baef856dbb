// Long batches in fast mode against lrzsz, as a table of targets (see bench_targets): a download
// list of ListFiles lines per file against sz given the same files, and for a batch and a list
// of LongBatchFiles files the door's peak memory and whether its last files cost what its first
// ones did.
//
//   bench_long_batches                  the full table (a few minutes)
//   BENCH_QUICK=1 bench_long_batches    fewer runs and files
//   BENCH_ONLY=list|long bench_long_batches   one group
//
// Files are 4 KiB of random bytes. Per file is the whole run (first fork to last exit) over
// the number of files; the first and last files' times are taken between the ZEOF headers on
// the line (see Outcome), so the start and the end of the session are in neither.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/target_table.h"

using namespace bench;

namespace {

std::vector<std::string> SmallFiles(const std::string& Folder, int Count) {
  std::vector<std::string> Files;
  for (int I = 0; I < Count; ++I)
    Files.push_back(MakeFile(Folder + "/F" + std::to_string(I) + ".BIN", RandomBytes(4096, 1000 + I)));
  return Files;
}

// 10000 as "10 000", as the tables write counts.
std::string Thousands(int Count) {
  char Text[16];
  if (Count < 1000)
    std::snprintf(Text, sizeof Text, "%d", Count);
  else
    std::snprintf(Text, sizeof Text, "%d %03d", Count / 1000, Count % 1000);
  return Text;
}

void ListRows() {
  std::vector<std::string> Files = SmallFiles("list", Settings.ListFiles);
  std::vector<Series> Group = {MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Files),
                               MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, Files)};
  RunRounds(Group);
  const Series &Reference = Group[0], &DoorSends = Group[1];
  double PerFile = 1000 * DoorSends.Wall() / double(Files.size());
  double Against = 1000 * Reference.Wall() / double(Files.size());
  double R = Ratio(PerFile, Against);
  AddTargetRow({"door:fast->rz, list of " + Thousands(Settings.ListFiles) + " x 4 KiB, socket, start to exit",
                "ms/file", PerFile, Against, "sz->rz", R, "<= 1.30", R > 0 && R <= 1.3,
                GroupNotes({&Reference, &DoorSends})});
  fs::remove_all(Settings.Work + "/files/list");
}

// The batch up to the door and the list down from it, sz->rz beside them, in LongRounds
// rounds: each run is thousands of files.
constexpr int LongRounds = 3;

void LongRows() {
  std::vector<std::string> Files = SmallFiles("long", Settings.LongBatchFiles);
  std::vector<Series> Group = {MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Files),
                               MakeSeries(Lrzsz(true), FastDoor(false), LinkKind::Socket, 0, Files),
                               MakeSeries(FastDoor(true), Lrzsz(false), LinkKind::Socket, 0, Files)};
  int Runs = Settings.Runs;
  Settings.Runs = std::min(Runs, LongRounds);
  RunRounds(Group);
  Settings.Runs = Runs;
  std::string Count = Thousands(Settings.LongBatchFiles);
  const std::string What[] = {"", "batch of " + Count + " x 4 KiB", "list of " + Count + " x 4 KiB"};
  std::string Edge = std::to_string(EdgeFiles);
  for (size_t I = 1; I < Group.size(); ++I) {
    const Series& S = Group[I];
    AddTargetRow({S.Name + ", " + What[I] + ", peak RSS", "MB", S.DoorRssMb(), 0, "", 0, "< 8",
                  S.DoorRssMb() > 0 && S.DoorRssMb() < 8, GroupNotes({&S})});
    double Last = 1000 * S.LastFilesTime() / double(EdgeFiles), First = 1000 * S.FirstFilesTime() / double(EdgeFiles);
    double R = Ratio(Last, First);
    AddTargetRow({S.Name + ", " + What[I] + ", last " + Edge + " files", "ms/file", Last, First, "first " + Edge, R,
                  "<= 1.20", R > 0 && R <= 1.2, ""});
  }
  const Series& Reference = Group[0];
  double Last = 1000 * Reference.LastFilesTime() / double(EdgeFiles);
  double First = 1000 * Reference.FirstFilesTime() / double(EdgeFiles);
  AddTargetRow({Reference.Name + ", batch of " + Count + " x 4 KiB, last " + Edge + " files", "ms/file", Last,
                First, "first " + Edge, Ratio(Last, First), "(for comparison)", true, GroupNotes({&Reference})});
  fs::remove_all(Settings.Work + "/files/long");
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  ConfigureSettings();
  std::printf("long batches: door %s, %d runs per figure (at most %d for the long batch and list)%s\n\n",
              Settings.Door.c_str(), Settings.Runs, LongRounds, Settings.Quick ? " (quick)" : "");
  if (Wanted("list")) ListRows();
  if (Wanted("long")) LongRows();
  PrintTargetTable();
  if (!Settings.AnyFailed) fs::remove_all(Settings.Work);
  return 0;
}
