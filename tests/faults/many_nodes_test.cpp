// Eight doors at once on nodes 1 to 8 of one board, four receiving into one
// upload directory and four sending: every file arrives whole, each node keeps
// its own NODE.<n> and TRANSFER.<n>, and every node is told to refresh.
#include <gtest/gtest.h>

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

}  // namespace
