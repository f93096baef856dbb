// The series of runs that a table compares, their medians and the rounds they run in.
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


namespace bench {

// Values is a copy, so sorting leaves the caller's order alone. An empty list, as MedianOf passes
// when no run was good, gives 0.
double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  size_t Middle = Values.size() / 2;
  // Of 1, 2, 4, 9 Middle is 2, and the result is (2 + 4) / 2 = 3.
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}


Series MakeSeries(Side Sender, Side Receiver, LinkKind Link, uint32_t Rate,
                  const std::vector<std::string>& Files) {
  Series S;
  S.Name = Label(Sender) + "->" + Label(Receiver);
  S.What.Sender = Sender;
  S.What.Receiver = Receiver;
  S.What.Link = Link;
  S.What.Rate = Rate;
  S.What.Files = Files;
  // The files must exist by now, since file_size throws otherwise. The sum feeds the throughput
  // figures and the time limit of paced runs.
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
  // Going round by round spreads a slow spell of the machine over the series instead of letting it
  // fall on one. Number runs on across them, so no two runs of this call share a directory.
  for (int Run = 0; Run < Settings.Runs; ++Run)
    for (Series& S : Table) S.Runs.push_back(RunTransfer(S.What, Number++));
}

void RunParallelRounds(std::vector<Series>& Table) {
  std::vector<Transfer> All;
  for (int Run = 0; Run < Settings.Runs; ++Run)
    for (const Series& S : Table) All.push_back(S.What);
  std::vector<Outcome> Results = RunInParallel(All);
  // All was filled round by round, so the remainder finds the series: with four series, result 5
  // goes to Table[1] as its second run. This also holds when fewer results come back.
  for (size_t I = 0; I < Results.size(); ++I) Table[I % Table.size()].Runs.push_back(Results[I]);
}

std::string FailureNote(const Series& S) {
  std::string Note;
  if (S.Failures()) Note += "  (" + std::to_string(S.Failures()) + " failed)";
  // Only good runs count here, so no run appears in both notes.
  int BadEnds = int(std::count_if(S.Runs.begin(), S.Runs.end(),
                                  [](const Outcome& O) { return O.Good && O.PeerFailedExit; }));
  if (BadEnds) Note += "  (lrzsz ended badly " + std::to_string(BadEnds) + "x after whole files)";
  return Note;
}



}  // namespace bench
