// Fast mode over a real line: the built door with QVRZ_FAST or -FAST sends a
// list to lrzsz's rz, to zmodem.js and to zmodem2 in one session, takes a
// batch from sz, and sends to a second door in fast mode; files are compared
// by content and the transfer logs read back, which must be those of classic
// mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fault_runs.h"
#include "support/npm_peers.h"
#include "support/sender_harness.h"

namespace {

struct SourceFile {
  std::string Name;  // as the door's list and the upload name it
  std::string Data;
};

const std::vector<SourceFile>& Batch() {
  static const std::vector<SourceFile> Files = {{"ONE.BIN", PatternBytes(70000, 1)},
                                                {"EMPTY.DAT", ""},
                                                {"TWO.TXT", PatternBytes(1000, 2)},
                                                {"THREE.BIN", PatternBytes(4096, 3)},
                                                {"FOUR.ZIP", PatternBytes(300001, 4)}};
  return Files;
}

// Writes the batch into SRC and a list naming it, then Extra lines as written.
std::string WriteBatchList(const FaultBoard& Board, const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> Lines;
  for (const auto& File : Batch()) {
    Board.Board.WriteFile("SRC/" + File.Name, File.Data);
    Lines.push_back(Board.Path("SRC/" + File.Name));
  }
  Lines.insert(Lines.end(), Extra.begin(), Extra.end());
  return WriteList(Board, "LIST.TXT", Lines);
}

std::string Lower(std::string Text) {
  for (char& C : Text) C = char(std::tolower(uint8_t(C)));
  return Text;
}

// Every file arrived whole in Directory, and the log holds a complete record
// for each, in list order.
void ExpectFilesAndRecords(const FaultBoard& Into, const std::string& Directory, bool LowerCase,
                           uint8_t Direction) {
  for (const auto& File : Batch()) {
    std::string Name = Directory + "/" + (LowerCase ? Lower(File.Name) : File.Name);
    EXPECT_TRUE(FileIsThere(Into.Path(Name))) << Name;
    EXPECT_EQ(FileText(Into.Path(Name)), File.Data) << Name;
  }
  auto Records = Into.Log();
  ASSERT_GE(Records.size(), Batch().size());  // lines that name no file come after
  for (size_t I = 0; I < Batch().size(); ++I) {
    const auto& File = Batch()[I];
    EXPECT_TRUE(Records[I].FilePath.ends_with("\\" + File.Name)) << Records[I].FilePath;
    EXPECT_EQ(Records[I].ByteCount, int32_t(File.Data.size())) << File.Name;
    EXPECT_EQ(Records[I].Direction, Direction);
    EXPECT_EQ(Records[I].Failed, 0) << File.Name;
    EXPECT_EQ(Records[I].Skipped, 0) << File.Name;
  }
}

void ExpectBothEnded(const RelayedRun& Run) {
  EXPECT_FALSE(Run.Stats.TimedOut);
  EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
  EXPECT_TRUE(Run.B.Exited && Run.B.ExitCode == 0) << Run.B.Errors;
}

RelayOptions Unpaced() {
  RelayOptions Options;
  Options.TimeLimitSeconds = 60;
  return Options;
}

}  // namespace

// rz takes the whole list in one session whichever way fast mode is asked for,
// also when the list's last lines name nothing (the session still ends with
// ZFIN, so rz ends well).
TEST(FastModePeersTest, RzReceivesTheListInOneSession) {
  struct Case {
    const char* Name;
    const char* Environment;  // added to the door's, or null
    const char* Switch;       // added to its command line, or null
    std::vector<std::string> Extra;
  };
  const Case Cases[] = {
      {"QVRZ_FAST", "QVRZ_FAST=1", nullptr, {}},
      {"-fast", nullptr, "-fast", {}},
      {"missing last lines", "QVRZ_FAST=1", nullptr, {"GONE.TXT", ""}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    FaultBoard Board;
    LineProgram Door = DoorProgram(Board, 1, "D", WriteBatchList(Board, C.Extra));
    if (C.Environment) Door.Env.push_back(C.Environment);
    if (C.Switch) Door.Argv.push_back(C.Switch);
    ExpectBothEnded(RunRelayedPair(Door, PeerProgram({"rz", "-q", "-y"}, Board.Path("DOWN")), Unpaced()));
    ExpectFilesAndRecords(Board, "DOWN", true, 0);
  }
}

TEST(FastModePeersTest, SzSendsABatchIntoTheDoor) {
  FaultBoard Board;
  WriteBatchList(Board);
  LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
  Door.Env.push_back("QVRZ_FAST=1");
  std::vector<std::string> Sz = {"sz", "-q"};
  for (const auto& File : Batch()) Sz.push_back(Board.Path("SRC/" + File.Name));
  ExpectBothEnded(RunRelayedPair(PeerProgram(Sz, Board.Path("SRC")), Door, Unpaced()));
  ExpectFilesAndRecords(Board, "UP", false, 1);
}

TEST(FastModePeersTest, TheDoorSendsIntoTheDoorBothInFastMode) {
  FaultBoard Sending, Receiving;
  LineProgram Sender = DoorProgram(Sending, 1, "D", WriteBatchList(Sending));
  Sender.Argv.push_back("-FAST");
  LineProgram Receiver = DoorProgram(Receiving, 1, "U", Receiving.Path("UP"));
  Receiver.Env.push_back("QVRZ_FAST=1");
  ExpectBothEnded(RunRelayedPair(Sender, Receiver, Unpaced()));
  ExpectFilesAndRecords(Receiving, "UP", false, 1);
  auto Sent = Sending.Log();
  ASSERT_EQ(Sent.size(), Batch().size());
  for (const auto& Record : Sent) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

// The receivers that take a batch only in one session: zmodem.js throws at a
// second ZRQINIT and zmodem2 ignores it, so only fast mode gets a list to them.
// Neither is told to expect a session per file here.
TEST(FastModePeersTest, NpmReceiversTakeTheListInOneSession) {
  std::string Missing = NpmPeersMissing();
  if (!Missing.empty()) GTEST_SKIP() << "skipped: " << Missing;
  for (NpmLibrary Library : {NpmLibrary::ZmodemJs, NpmLibrary::Zmodem2}) {
    SCOPED_TRACE(NpmLibraryName(Library));
    FaultBoard Board;
    LineProgram Door = DoorProgram(Board, 1, "D", WriteBatchList(Board));
    Door.Env.push_back("QVRZ_FAST=1");
    LineProgram Peer = PeerProgram(NpmPeerArgv(Library, {"receive", Board.Path("DOWN")}), Board.Path("DOWN"));
    ExpectBothEnded(RunRelayedPair(Door, Peer, Unpaced()));
    ExpectFilesAndRecords(Board, "DOWN", true, 0);
  }
}
