// Download throughput: a 64 MiB random file sent to lrzsz's rz over a
// socketpair, by the door's sender (SendOneFile in this process) and by
// lrzsz's sz, five runs each, side by side. The door's figure is its data
// phase, from the first subpacket to the last, so the fixed pauses of the
// session (after ZFILE, ZEOF and ZFIN) do not count; sz's figure is its whole
// run. Prints the median MB/s of each and their ratio.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/com_lines.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t FileSize = 64u << 20;
constexpr int Runs = 5;

Clock::time_point FirstData, LastData;
bool DataSeen = false;
int32_t BytesSeen = 0;

// Notes when the first and the last subpacket went out; the calls after the
// data (status messages at the end of the file) move nothing.
void NoteProgress() {
  if (Transfer.BytesDone == BytesSeen) return;
  BytesSeen = Transfer.BytesDone;
  if (!DataSeen) FirstData = Clock::now();
  DataSeen = true;
  LastData = Clock::now();
}

// Runs Command through the shell with Fd as its standard input and output.
pid_t SpawnOnLine(const std::string& Command, int Fd) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Fd, 0);
  posix_spawn_file_actions_adddup2(&Actions, Fd, 1);
  const char* Argv[] = {"/bin/sh", "-c", Command.c_str(), nullptr};
  pid_t Pid = -1;
  if (posix_spawn(&Pid, "/bin/sh", &Actions, nullptr, const_cast<char**>(Argv), environ) != 0)
    Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

bool Finished(pid_t Pid) {
  int Status = 0;
  return Pid > 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) &&
         WEXITSTATUS(Status) == 0;
}

double MegabytesPerSecond(double Seconds) { return Seconds > 0 ? FileSize / Seconds / 1e6 : 0; }

double LrzszRun(const std::string& Dir) {
  int Line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Line) != 0) return 0;
  auto Start = Clock::now();
  pid_t Rz = SpawnOnLine("cd '" + Dir + "/in' && exec rz -q -y", Line[0]);
  pid_t Sz = SpawnOnLine("cd '" + Dir + "' && exec sz -q big.bin", Line[1]);
  close(Line[0]);
  close(Line[1]);
  bool Ok = Finished(Sz) & Finished(Rz);
  double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  return Ok ? MegabytesPerSecond(Seconds) : 0;
}

double DoorRun(const std::string& Dir) {
  std::filesystem::remove(Dir + "/in/big.bin");  // else rz resumes a complete copy
  int Line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Line) != 0) return 0;
  pid_t Rz = SpawnOnLine("cd '" + Dir + "/in' && exec rz -q -y", Line[1]);
  close(Line[1]);
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Line[0])).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return 0;
  }
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  DataSeen = false;
  BytesSeen = 0;
  int16_t Result = SendOneFile(Dir + "/big.bin", 57600, true, 1, nullptr, NoteProgress);
  ComClose(true);
  DetachComLine(1);
  close(Line[0]);
  bool Ok = Finished(Rz) && Result == SendComplete && DataSeen;
  return Ok ? MegabytesPerSecond(std::chrono::duration<double>(LastData - FirstData).count()) : 0;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void UseBoard(const std::string& Dir) {
  auto& Home = ConfigRecords.Config.HomeDirectory;
  Home.Length = uint8_t(Dir.size());
  std::memcpy(Home.Text, Dir.data(), Dir.size());
  ConfigRecords.Config.HighestNode = 1;
  UseEmptyDoorInfo(1);
  TransferLog.NodeParameter = "1";
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  char Template[] = "/tmp/qvrz-bench-XXXXXX";
  if (!mkdtemp(Template)) return 1;
  std::string Dir = Template;
  std::filesystem::create_directory(Dir + "/in");
  std::vector<char> Data(FileSize);
  std::mt19937_64 Random(1);
  for (char& Byte : Data) Byte = char(Random());
  std::ofstream(Dir + "/big.bin", std::ios::binary).write(Data.data(), Data.size());
  UseBoard(Dir);
  ProtocolInit();

  std::vector<double> Door, Lrzsz;
  for (int Run = 0; Run < Runs; ++Run) {
    Lrzsz.push_back(LrzszRun(Dir));
    Door.push_back(DoorRun(Dir));
  }
  double DoorRate = Median(Door), LrzszRate = Median(Lrzsz);
  std::printf("download 64 MiB to rz: door %.1f MB/s (data phase), sz %.1f MB/s, ratio %.2f\n",
              DoorRate, LrzszRate, LrzszRate > 0 ? DoorRate / LrzszRate : 0);
  std::filesystem::remove_all(Dir);
  return DoorRate > 0 && LrzszRate > 0 ? 0 : 1;
}
