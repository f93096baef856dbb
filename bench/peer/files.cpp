// The settings of a benchmark run and the files it sends.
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


#include "board/config_records.h"

namespace bench {

namespace {

// With no QVRZ_BINARY set, the door is looked for one directory above the benchmark's own:
// /b/bench/x leads to /b/qvrz.
std::string DefaultDoorPath() {
  if (const char* Given = getenv("QVRZ_BINARY")) return Given;
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "qvrz").string();
}



}  // namespace

// Seconds on a clock that setting the system time does not move; only the difference of two calls
// means anything.
double Now() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

BenchSettings Settings;

// Replaces whatever the file held. The stream closes on return, so a program started afterwards
// can read the bytes.
void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), std::streamsize(Bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The same Size and Seed give the same bytes in every run, so files can be rebuilt and runs
// compared.
std::string RandomBytes(size_t Size, uint64_t Seed) {
  std::string Bytes(Size, '\0');
  std::mt19937_64 Random(Seed);
  for (size_t At = 0; At < Size; At += 8) {
    uint64_t Word = Random();
    // The last word is cut to what is left: for Size 20 the copies are 8, 8 and 4 bytes.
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
    // The break comes after the word that takes the line past 64 characters, so no word is split
    // here.
    if (Text.size() - LineStart > 64) {
      Text += "\r\n";
      LineStart = Text.size();
    } else {
      Text += ' ';
    }
  }
  // The loop overshoots by up to a word and its ending; this cuts to exactly Size, perhaps inside
  // a word or a CR LF.
  Text.resize(Size);
  return Text;
}

// The board home a door runs in: CONFIG.1 and QVRDOOR.1 with this directory as home.
void WriteBoard(const std::string& Directory) {
  fs::create_directories(Directory);
  DoorConfig Config{};
  // The text goes in as a length and bare bytes, without a terminator; the fields not set here
  // stay zero.
  Config.HomeDirectory.Length = uint8_t(Directory.size());
  std::memcpy(Config.HomeDirectory.Text, Directory.data(), Directory.size());
  Config.HighestNode = 1;
  DoorInfo Info{};
  Info.NodeNumber = 1;
  // Both records are written as they lie in memory, so a change to either struct changes its file.
  WriteBytes(Directory + "/CONFIG.1", std::string(reinterpret_cast<char*>(&Config), sizeof Config));
  WriteBytes(Directory + "/QVRDOOR.1", std::string(reinterpret_cast<char*>(&Info), sizeof Info));
}

// BENCH_ONLY=unlimited|modem|batch|idle runs that table alone.
bool Wanted(const char* Table) {
  const char* Only = getenv("BENCH_ONLY");
  return !Only || std::string(Only) == Table;
}

// Must run before MakeFile, which builds its paths on Settings.Work.
void ConfigureSettings() {
  // BENCH_QUICK=0 counts as off.
  Settings.Quick = getenv("BENCH_QUICK") && std::string(getenv("BENCH_QUICK")) != "0";
  if (Settings.Quick) {
    Settings.Runs = 2;
    Settings.BigSize = 8u << 20;
    Settings.Modem9600Size = 8u << 10;
    Settings.Modem57600Size = 32u << 10;
    Settings.BatchFiles = 20;
    Settings.ListFiles = 200;
    Settings.LongBatchFiles = 1000;
    Settings.NpmFileSize = 128u << 10;
    Settings.IdleSeconds = 3;
  }
  Settings.Door = DefaultDoorPath();
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char Template[] = "/tmp/qvrz-bench-XXXXXX";
  if (!mkdtemp(Template)) std::exit(1);
  Settings.Work = Template;
}

// Name may contain folders, as in batch/f0.bin; they are created as needed. Returns the full path.
std::string MakeFile(const std::string& Name, const std::string& Bytes) {
  std::string Path = Settings.Work + "/files/" + Name;
  fs::create_directories(fs::path(Path).parent_path());
  WriteBytes(Path, Bytes);
  return Path;
}

}  // namespace bench
