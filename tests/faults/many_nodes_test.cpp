// Eight doors at once on nodes 1 to 8 of one board, four receiving into one
// upload directory and four sending: every file arrives whole, each node keeps
// its own NODE.<n> and TRANSFER.<n>, and every node is told to refresh. And two
// nodes' batches into one upload directory full of lower-case names, each
// finding the other's files and a partial copy under another case.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

constexpr int Nodes = 8;

bool Uploads(int Node) { return Node % 2 == 1; }

// The node status record's activity text (a counted string at offset 72) and
// its first info text (offset 0).
std::string CountedAt(const std::string& Record, size_t At) {
  if (Record.size() <= At) return "";
  return Record.substr(At + 1, uint8_t(Record[At]));
}

TEST(ManyNodes, EightDoorsAtOnceKeepTheirOwnRecordsAndFiles) {
  FaultBoard Board(Nodes);
  std::vector<std::string> Data(Nodes + 1);
  for (int Node = 1; Node <= Nodes; ++Node) {
    LineBytes Bytes = RandomBytes(200000 + 1000 * size_t(Node), uint64_t(Node));
    Data[Node].assign(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/FILE" + std::to_string(Node) + ".BIN", Data[Node]);
    Board.Board.WriteFile("NODE." + std::to_string(Node), "");  // every node is active
    std::filesystem::create_directories(Board.Path("DOWN" + std::to_string(Node)));
  }
  std::vector<RelayedRun> Runs(Nodes + 1);
  std::vector<std::thread> Doors;
  for (int Node = 1; Node <= Nodes; ++Node) {
    std::string Name = "FILE" + std::to_string(Node) + ".BIN";
    LineProgram Door, Peer;
    if (Uploads(Node)) {
      Door = DoorProgram(Board, Node, "U", Board.Path("UP"));
      Peer = PeerProgram({"sz", "-q", Name}, Board.Path("SRC"));
    } else {
      std::string List = WriteList(Board, "LIST." + std::to_string(Node), {Board.Path("SRC/" + Name)});
      Door = DoorProgram(Board, Node, "D", List);
      Peer = PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN" + std::to_string(Node)));
    }
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    Doors.emplace_back([&Runs, Node, Door, Peer, Line] { Runs[Node] = RunRelayedPair(Door, Peer, Line); });
  }
  for (std::thread& Door : Doors) Door.join();

  for (int Node = 1; Node <= Nodes; ++Node) {
    SCOPED_TRACE("node " + std::to_string(Node));
    std::string N = std::to_string(Node);
    std::string Name = "FILE" + N + ".BIN";
    EXPECT_TRUE(Runs[Node].A.Exited && Runs[Node].A.ExitCode == 0) << Runs[Node].A.Errors;
    std::string Arrived = Uploads(Node) ? Board.Path("UP/" + Name)
                                        : Board.Path("DOWN" + N + "/file" + N + ".bin");
    EXPECT_TRUE(FileText(Arrived) == Data[Node]) << Arrived;
    auto Log = Board.Log(Node);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 0);
    EXPECT_EQ(Log[0].Direction, Uploads(Node) ? 1 : 0);
    EXPECT_NE(Log[0].FilePath.find(Name), std::string::npos) << Log[0].FilePath;
    std::string Status = FileText(Board.Path("NODE." + N));
    EXPECT_EQ(CountedAt(Status, 0), "Node " + N);
    EXPECT_EQ(CountedAt(Status, 72), Name + " (1)");
    EXPECT_TRUE(FileIsThere(Board.Path("REFRESH." + N)));
  }
}

// Node 1 sends A0 to A9; once A0 is in, node 3 starts sending B0 to B9 and A0
// again (the same file), while node 1 goes on. The upload directory holds 300
// other names in lower case and b3.bin, the first 1000 bytes of B3.BIN with its
// date: node 3 resumes b3.bin, replaces node 1's A0.BIN, creates the rest, and
// neither node leaves a second name of one file or a temporary file behind.
TEST(ManyNodes, TwoBatchesIntoOneDirectoryFindEachOthersFilesInAnyCase) {
  namespace fs = std::filesystem;
  FaultBoard Board(3);
  fs::create_directories(Board.Path("SRC1"));
  fs::create_directories(Board.Path("SRC3"));
  for (int I = 0; I < 300; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "UP/old%03d.txt", I);
    Board.Board.WriteFile(Name, "old");
  }
  std::vector<std::string> Names, Data;
  for (const char* Series : {"A", "B"})
    for (int I = 0; I < 10; ++I) {
      LineBytes Bytes = RandomBytes(20000 + 100 * size_t(I), uint64_t(Names.size() + 1));
      Names.push_back(Series + std::to_string(I) + ".BIN");
      Data.emplace_back(Bytes.begin(), Bytes.end());
      Board.Board.WriteFile(std::string(Series == std::string("A") ? "SRC1/" : "SRC3/") + Names.back(), Data.back());
    }
  fs::copy_file(Board.Path("SRC1/A0.BIN"), Board.Path("SRC3/A0.BIN"));
  fs::last_write_time(Board.Path("SRC3/A0.BIN"), fs::last_write_time(Board.Path("SRC1/A0.BIN")));
  Board.Board.WriteFile("UP/b3.bin", Data[13].substr(0, 1000));
  fs::last_write_time(Board.Path("UP/b3.bin"), fs::last_write_time(Board.Path("SRC3/B3.BIN")));

  std::vector<std::string> First(Names.begin(), Names.begin() + 10), Second(Names.begin() + 10, Names.end());
  First.insert(First.begin(), {"sz", "-q"});
  Second.insert(Second.begin(), {"sz", "-q"});
  Second.push_back("A0.BIN");
  RelayOptions Line;
  Line.TimeLimitSeconds = 60;
  RelayedRun Runs[2];
  std::thread Node1([&] {
    Runs[0] = RunRelayedPair(DoorProgram(Board, 1, "U", Board.Path("UP")), PeerProgram(First, Board.Path("SRC1")), Line);
  });
  for (int Wait = 0; Wait < 6000 && Board.Log(1).empty() && !Runs[0].A.Exited; ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread Node3([&] {
    Runs[1] = RunRelayedPair(DoorProgram(Board, 3, "U", Board.Path("UP")), PeerProgram(Second, Board.Path("SRC3")), Line);
  });
  Node1.join();
  Node3.join();

  for (const RelayedRun& Run : Runs) EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
  for (size_t I = 0; I < Names.size(); ++I) {
    std::string Stored = Names[I] == "B3.BIN" ? "b3.bin" : Names[I];
    EXPECT_TRUE(FileText(Board.Path("UP/" + Stored)) == Data[I]) << Stored;
  }
  EXPECT_FALSE(FileIsThere(Board.Path("UP/B3.BIN")));
  EXPECT_EQ(std::distance(fs::directory_iterator(Board.Path("UP")), {}), 320);
  auto Log1 = Board.Log(1), Log3 = Board.Log(3);
  ASSERT_EQ(Log1.size(), 10u);
  ASSERT_EQ(Log3.size(), 11u);
  for (const auto* Log : {&Log1, &Log3})
    for (const LogRecord& Record : *Log) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
  EXPECT_EQ(Log3[3].ByteCount, int32_t(Data[13].size()) - 1000);
  EXPECT_EQ(Log3[10].ByteCount, int32_t(Data[0].size()));
}

}  // namespace
