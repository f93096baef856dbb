// Uploads into large directories: sz sending 4 KiB files to the door in fast mode and to rz,
// side by side, into a receive directory that already holds 0, 10 000 or 100 000 other
// entries, and a batch of 2 000 files into an empty one. Then the goals for these figures.
//
//   bench_upload_directory                 the table (about a minute)
//   BENCH_QUICK=1 bench_upload_directory   fewer runs, a 400-file batch
//
// The entries already there are empty files with lower-case names, which the door has to
// consider for every offered name (its names are matched in any case). Each directory is
// filled once and shared by the door's and rz's runs, which alternate round by round; after
// every run the received files are removed again. Times are start to exit of both programs,
// medians of the rounds.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer/peer_runs.h"

using namespace bench;

namespace {

struct Upload {
  std::string What;
  Series Door, Rz;
};

std::string FilledDirectory(int Entries) {
  std::string Directory = Settings.Work + "/into-" + std::to_string(Entries);
  fs::create_directories(Directory);
  char Name[32];
  for (int I = 0; I < Entries; ++I) {
    std::snprintf(Name, sizeof Name, "/e%06d.bin", I);
    WriteBytes(Directory + Name, "");
  }
  return Directory;
}

std::vector<std::string> Batch(const std::string& Folder, int Count) {
  std::vector<std::string> Files;
  for (int I = 0; I < Count; ++I)
    Files.push_back(MakeFile(Folder + "/F" + std::to_string(I) + ".BIN", RandomBytes(4096, 300 + I)));
  return Files;
}

Upload MakeUpload(const std::string& What, const std::vector<std::string>& Files, const std::string& Into) {
  Upload U{What, MakeSeries(Lrzsz(true), FastDoor(false), LinkKind::Socket, 0, Files),
           MakeSeries(Lrzsz(true), Lrzsz(false), LinkKind::Socket, 0, Files)};
  U.Door.What.Into = U.Rz.What.Into = Into;
  return U;
}

// The uploads of one directory alternate, each once per round.
void RunTogether(std::vector<Upload>& Uploads, size_t From) {
  std::vector<Series> Group;
  for (size_t I = From; I < Uploads.size(); ++I) {
    Group.push_back(Uploads[I].Door);
    Group.push_back(Uploads[I].Rz);
  }
  RunRounds(Group);
  for (size_t I = From; I < Uploads.size(); ++I) {
    Uploads[I].Door = Group[2 * (I - From)];
    Uploads[I].Rz = Group[2 * (I - From) + 1];
  }
}

std::string Entries(int Count) {
  return Count == 0 ? "an empty directory" : std::to_string(Count / 1000) + " 000 entries";
}

void PrintUploads(const std::vector<Upload>& Uploads) {
  std::printf("| upload | door:fast s | rz s | ratio | door ms/file | rz ms/file | door RSS MB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Upload& U : Uploads) {
    double Files = double(U.Door.What.Files.size());
    // A run shorter than the harness's sampling of memory has no figure for it.
    char Rss[16] = "-";
    if (U.Door.DoorRssMb() > 0) std::snprintf(Rss, sizeof Rss, "%.1f", U.Door.DoorRssMb());
    std::printf("| %s | %.3f | %.3f | %.2f | %.2f | %.2f | %s |%s%s\n", U.What.c_str(), U.Door.Wall(),
                U.Rz.Wall(), Ratio(U.Door.Wall(), U.Rz.Wall()), 1000 * U.Door.Wall() / Files,
                1000 * U.Rz.Wall() / Files, Rss, FailureNote(U.Door).c_str(), FailureNote(U.Rz).c_str());
  }
}

void PrintGoal(const char* What, double Door, const char* AgainstName, double Against, double Goal) {
  double R = Ratio(Door, Against);
  std::printf("| %s | %.3f | %s | %.3f | %.2f | <= %.2f | %s |\n", What, Door, AgainstName, Against, R, Goal,
              R > 0 && R <= Goal ? "yes" : "no");
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  ConfigureSettings();
  int BigBatch = Settings.Quick ? 400 : 2000;
  std::printf("uploads into large directories: door %s, %d runs per figure%s\n\n", Settings.Door.c_str(),
              Settings.Runs, Settings.Quick ? " (quick)" : "");
  std::vector<std::string> Hundred = Batch("hundred", 100);
  std::vector<Upload> Uploads;
  for (int Count : {0, 10000, 100000}) {
    std::string Into = FilledDirectory(Count);
    size_t From = Uploads.size();
    Uploads.push_back(MakeUpload("1 file into " + Entries(Count), {Hundred[0]}, Into));
    Uploads.push_back(MakeUpload("100 files into " + Entries(Count), Hundred, Into));
    RunTogether(Uploads, From);
    fs::remove_all(Into);
  }
  Uploads.push_back(MakeUpload(std::to_string(BigBatch) + " files into an empty directory",
                               Batch("big", BigBatch), FilledDirectory(0)));
  RunTogether(Uploads, Uploads.size() - 1);
  PrintUploads(Uploads);

  const Upload &HundredIntoEmpty = Uploads[1], &HundredIntoBig = Uploads[5], &Big = Uploads[6];
  std::printf("\n| target | door:fast | against | against | ratio | goal | met |\n|---|---:|---|---:|---:|---|---|\n");
  PrintGoal("100 files into 100 000 entries, s", HundredIntoBig.Door.Wall(), "door:fast, into an empty directory",
            HundredIntoEmpty.Door.Wall(), 2.0);
  PrintGoal("100 files into 100 000 entries, s", HundredIntoBig.Door.Wall(), "rz", HundredIntoBig.Rz.Wall(), 3.0);
  double Files = double(Big.Door.What.Files.size());
  PrintGoal((std::to_string(BigBatch) + " files into an empty directory, ms/file").c_str(),
            1000 * Big.Door.Wall() / Files, "rz", 1000 * Big.Rz.Wall() / Files, 2.0);
  std::fflush(stdout);
  if (!Settings.AnyFailed) fs::remove_all(Settings.Work);
  return 0;
}
