// Downloads end to end: the built door sends the files of a list to lrzsz's rz,
// and to a second door receiving them; files are compared by content, and the
// door's transfer log and node status are read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/line_relay.h"
#include "support/lrzsz_peer.h"
#include "support/receiver_harness.h"
#include "support/sender_harness.h"
#include "support/temp_board.h"

namespace {

// Drives whole downloads between real programs and then judges what they left on disk. Each test
// writes source files and a list into the temporary board, runs the door against rz or against a
// second door, and compares the received files and the door's log. The board is the shared state:
// config, list, sources, rz's IN directory and the log all live below it. Sources and list must be
// written before a download starts, and the log is read only after it has ended.
class DownloadPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WriteSource and rz's working directory need FILES and IN to exist before any program starts.
    std::filesystem::create_directories(Board.PathOf("FILES"));
    std::filesystem::create_directories(Board.PathOf("IN"));
    Board.WriteConfig("1");
  }

  void WriteSource(const std::string& Name, const std::string& Content) {
    Board.WriteFile("FILES/" + Name, Content);
  }

  // A list naming files below FILES by their full paths.
  void WriteList(const std::vector<std::string>& Names) {
    std::string List;
    for (const auto& Name : Names) List += Board.PathOf("FILES/" + Name) + "\r\n";
    Board.WriteFile("LIST.TXT", List);
  }

  // The words are node, port, speed, direction and path. Node 1 has to match the config written in
  // SetUp, and it also names the TRANSFER.1 and NODE.1 files read later.
  std::vector<std::string> DoorCommand() const {
    return {"1", "1", "57600", "D", Board.PathOf("LIST.TXT")};
  }

  // Runs the door and rz as a pair, with rz working in IN so that relative names land there. By
  // default -y lets rz overwrite. A test that needs other behaviour passes its own full command,
  // since the argument replaces the default instead of adding to it.
  PeerOutcome DownloadToRz(std::vector<std::string> Rz = {"rz", "-q", "-y"}) {
    PeerSession Session;
    Session.DoorArguments = DoorCommand();
    Session.DoorEnvironment = {"QUIVER=" + Board.Directory()};
    Session.PeerArgv = std::move(Rz);
    Session.PeerDirectory = Board.PathOf("IN");
    Session.TimeLimitMs = 60000;
    PeerOutcome Outcome = RunDoorWithPeer(Session);
    ExpectBothEndedWell(Outcome);
    return Outcome;
  }

  // The list sent to a second door receiving into UP of its own board Caller;
  // both must end by themselves with 0.
  void DownloadIntoDoor(const TempBoard& Caller) {
    // Caller needs its own config for node 1 and an UP directory before this is called. The list
    // must be in place too, because the sending door gets the same DoorCommand as with rz.
    LineProgram Sending, Receiving;
    Sending.Argv = {QVRZ_BINARY};
    for (const auto& Word : DoorCommand()) Sending.Argv.push_back(Word);
    Receiving.Argv = {QVRZ_BINARY, "1", "1", "57600", "U", Caller.PathOf("UP")};
    // Both doors talk over descriptor 3, not stdin and stdout, so these flags must agree with the
    // QVRZ_COM1=fd:3 set below.
    for (LineProgram* Door : {&Sending, &Receiving}) {
      Door->LineOnStdio = false;
      Door->LineOnFd3 = true;
    }
    // Both doors run as node 1. Separate QUIVER directories keep their configs and logs apart, so
    // each side's records can be read on their own.
    Sending.Env = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=fd:3", "QUIVER=" + Board.Directory()};
    Receiving.Env = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=fd:3", "QUIVER=" + Caller.Directory()};
    RelayOptions Options;
    Options.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Sending, Receiving, Options);
    EXPECT_FALSE(Run.Stats.TimedOut);
    // Exited is tested as well as the code, so a door ended by a signal cannot pass as a 0.
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_TRUE(Run.B.Exited && Run.B.ExitCode == 0) << Run.B.Errors;
  }

  // This is the sending side's log. A receiving door writes to its own board, so its records are
  // read from there.
  std::vector<LogRecord> Log() const { return ReadLogRecords(Board.PathOf("TRANSFER.1")); }

  TempBoard Board;
};

}  // namespace

TEST_F(DownloadPeersTest, RzReceivesEveryFileOfTheList) {
  const std::string Small = PatternBytes(1000, 1), Large = PatternBytes(300000, 2);
  WriteSource("SMALL.TXT", Small);
  // An empty file between two others shows that a file without data neither ends the batch nor
  // gets lost.
  WriteSource("EMPTY.DAT", "");
  WriteSource("LARGE.BIN", Large);
  WriteList({"SMALL.TXT", "EMPTY.DAT", "LARGE.BIN"});
  DownloadToRz();
  // With rz the files arrive under lower-case names, although the list has them in upper case.
  EXPECT_EQ(Board.ReadFile("IN/small.txt"), Small);
  EXPECT_TRUE(Board.Exists("IN/empty.dat"));
  EXPECT_EQ(Board.ReadFile("IN/empty.dat"), "");
  EXPECT_EQ(Board.ReadFile("IN/large.bin"), Large);
  auto Records = Log();
  // An assertion, since indexing into a shorter vector below would be undefined behaviour.
  ASSERT_EQ(Records.size(), 3u);
  EXPECT_EQ(Records[0].FilePath, "\\SMALL.TXT");
  EXPECT_EQ(Records[2].FilePath, "\\LARGE.BIN");
  EXPECT_EQ(Records[2].ByteCount, 300000);
  for (const auto& Record : Records) {
    EXPECT_EQ(Record.Direction, 0) << Record.FilePath;
    EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
    EXPECT_EQ(Record.Skipped, 0) << Record.FilePath;
  }
  std::string Node = Board.ReadFile("NODE.1");
  // The size is settled first because the next lines read fixed offsets.
  ASSERT_EQ(Node.size(), 106u);
  EXPECT_EQ(uint8_t(Node[71]), 11);
  // Byte 72 holds the length of the text that starts at byte 73, here 13 characters. The cast
  // keeps a length above 127 from turning negative where char is signed.
  EXPECT_EQ(Node.substr(73, uint8_t(Node[72])), "LARGE.BIN (3)");
}

TEST_F(DownloadPeersTest, RzAskingForEscapedControlCharactersGetsEveryByteValue) {
  std::string Every;
  // 64 rounds of 256 values give 16384 bytes, so each control character occurs many times in the
  // data.
  for (int Round = 0; Round < 64; ++Round)
    for (int Value = 0; Value < 256; ++Value) Every += char(Value);
  const std::string Large = PatternBytes(300000, 8);
  WriteSource("EVERY.BIN", Every);
  WriteSource("LARGE.BIN", Large);
  WriteList({"EVERY.BIN", "LARGE.BIN"});
  DownloadToRz({"rz", "-q", "-y", "-e"});
  EXPECT_EQ(Board.ReadFile("IN/every.bin"), Every);
  EXPECT_EQ(Board.ReadFile("IN/large.bin"), Large);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 2u);
  for (const auto& Record : Records) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

TEST_F(DownloadPeersTest, MissingFileInTheMiddleIsLeftOutAndTheRestArrive) {
  const std::string First = PatternBytes(5000, 3), Last = PatternBytes(70000, 4);
  WriteSource("FIRST.TXT", First);
  WriteSource("LAST.ZIP", Last);
  // GONE.TXT is listed but never written. DownloadToRz still expects both programs to end well, so
  // a missing file must not break the session.
  WriteList({"FIRST.TXT", "GONE.TXT", "LAST.ZIP"});
  DownloadToRz();
  EXPECT_EQ(Board.ReadFile("IN/first.txt"), First);
  EXPECT_FALSE(Board.Exists("IN/gone.txt"));
  EXPECT_EQ(Board.ReadFile("IN/last.zip"), Last);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 3u) << "one record per line";
  // Records follow the lines of the list, not the files that moved: the missing one keeps its
  // place at index 1, failed and with 0 bytes.
  EXPECT_EQ(Records[1].FilePath, "\\GONE.TXT");
  EXPECT_EQ(Records[1].Failed, 1);
  EXPECT_EQ(Records[1].ByteCount, 0);
  EXPECT_EQ(Records[2].FilePath, "\\LAST.ZIP");
  EXPECT_EQ(Records[2].Failed, 0);
}

TEST_F(DownloadPeersTest, MissingFilesAtTheEndStillCloseTheBatchForRz) {
  const std::string First = PatternBytes(5000, 5);
  WriteSource("FIRST.TXT", First);
  // With nothing to send after the first file, the batch has to be closed after the last line and
  // not after the last successful file.
  WriteList({"FIRST.TXT", "GONE1.TXT", "GONE2.TXT"});
  DownloadToRz();  // which expects rz to end with 0: it did see the closing ZFIN
  EXPECT_EQ(Board.ReadFile("IN/first.txt"), First);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 3u);
  EXPECT_EQ(Records[0].Failed, 0);
  EXPECT_EQ(Records[1].FilePath, "\\GONE1.TXT");
  EXPECT_EQ(Records[1].Failed, 1);
  EXPECT_EQ(Records[2].FilePath, "\\GONE2.TXT");
  EXPECT_EQ(Records[2].Failed, 1);
}

TEST_F(DownloadPeersTest, AReadOnlyFileReachesRz) {
  const std::string Data = PatternBytes(40000, 6);
  WriteSource("LOCKED.ZIP", Data);
  // The write permission goes only after the content is written. From here on, opening the source
  // for writing would be refused to an ordinary user.
  std::filesystem::permissions(Board.PathOf("FILES/LOCKED.ZIP"), std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  WriteList({"LOCKED.ZIP"});
  DownloadToRz();
  EXPECT_EQ(Board.ReadFile("IN/locked.zip"), Data);
  // Sending must leave the source as it was.
  EXPECT_EQ(Board.ReadFile("FILES/LOCKED.ZIP"), Data);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Failed, 0);
  EXPECT_EQ(Records[0].ByteCount, int32_t(Data.size()));
}

TEST_F(DownloadPeersTest, RzResumingAPartialCopyGetsOnlyTheRest) {
  const std::string Data = PatternBytes(200000, 7);
  WriteSource("PART.BIN", Data);
  WriteList({"PART.BIN"});
  Board.WriteFile("IN/part.bin", Data.substr(0, 50000));
  // Here -r asks rz to resume, and -y is left out because overwriting would defeat the partial
  // copy.
  DownloadToRz({"rz", "-q", "-r"});
  EXPECT_EQ(Board.ReadFile("IN/part.bin"), Data);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 1u);
  // rz asks for the data from a block boundary at or before its copy's end.
  EXPECT_GE(Records[0].ByteCount, 150000);
  // A resume at 49152, for example, would count 200000 - 49152 = 150848 bytes. A count of 200000
  // would mean that the whole file was sent again.
  EXPECT_LT(Records[0].ByteCount, 200000) << "counted from the resume point";
  EXPECT_EQ(Records[0].Failed, 0);
}

TEST_F(DownloadPeersTest, TheDoorDownloadsIntoTheDoorUploading) {
  // The first size leaves 577 bytes over after 120 blocks of 1024, while the second is exactly two
  // such blocks, so both kinds of file end are covered.
  const std::string One = PatternBytes(123457, 5), Two = PatternBytes(2048, 6);
  WriteSource("ONE.BIN", One);
  WriteSource("TWO.TXT", Two);
  WriteList({"ONE.BIN", "TWO.TXT"});
  TempBoard Caller;  // the receiving door's own board
  Caller.WriteConfig("1");
  std::filesystem::create_directories(Caller.PathOf("UP"));
  DownloadIntoDoor(Caller);

  // Between two doors the names keep their upper case, unlike with rz.
  EXPECT_EQ(Caller.ReadFile("UP/ONE.BIN"), One);
  EXPECT_EQ(Caller.ReadFile("UP/TWO.TXT"), Two);
  auto Sent = Log();
  ASSERT_EQ(Sent.size(), 2u);
  auto Received = ReadLogRecords(Caller.PathOf("TRANSFER.1"));
  ASSERT_EQ(Received.size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Sent[I].Direction, 0);
    EXPECT_EQ(Sent[I].Failed, 0);
    EXPECT_EQ(Received[I].Direction, 1);
    EXPECT_EQ(Received[I].Failed, 0) << Received[I].FilePath;
    // Both ends must agree on the count for each file, and Direction alone tells the two logs
    // apart.
    EXPECT_EQ(Received[I].ByteCount, Sent[I].ByteCount);
  }
}

// A door receiving from a sending door resumes a partial copy of the same date
// (and skips a whole one), judging by date and size as it does for sz: the
// file information's batch fields change nothing of that.
TEST_F(DownloadPeersTest, TheDoorUploadingResumesAPartialCopyFromTheDoorDownloading) {
  const std::string Part = PatternBytes(150000, 8), Whole = PatternBytes(4000, 9);
  WriteSource("PART.BIN", Part);
  WriteSource("WHOLE.BIN", Whole);
  WriteList({"PART.BIN", "WHOLE.BIN"});
  TempBoard Caller;
  Caller.WriteConfig("1");
  std::filesystem::create_directories(Caller.PathOf("UP"));
  Caller.WriteFile("UP/PART.BIN", Part.substr(0, 60000));
  Caller.WriteFile("UP/WHOLE.BIN", Whole);
  // The copies were just written and carry their own times. They take over the sources' times
  // after the writes, because writing again would change them and the receiver would no longer see
  // the same date.
  for (const char* Name : {"PART.BIN", "WHOLE.BIN"})
    std::filesystem::last_write_time(Caller.PathOf(std::string("UP/") + Name),
                                     std::filesystem::last_write_time(Board.PathOf(std::string("FILES/") + Name)));
  DownloadIntoDoor(Caller);

  EXPECT_EQ(Caller.ReadFile("UP/PART.BIN"), Part);
  EXPECT_EQ(Caller.ReadFile("UP/WHOLE.BIN"), Whole);
  auto Received = ReadLogRecords(Caller.PathOf("TRANSFER.1"));
  ASSERT_EQ(Received.size(), 2u);
  EXPECT_EQ(Received[0].Failed, 0);
  // 150000 - 60000 = 90000: the door resumes at the exact end of its copy, without the block
  // rounding allowed for rz.
  EXPECT_EQ(Received[0].ByteCount, 90000) << "only the rest after the partial copy";
  EXPECT_EQ(Received[1].Skipped, 1) << "the whole copy is held already";
  auto Sent = Log();
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0].ByteCount, 90000);
  // The receiver decides to skip, yet the sender has to record it as skipped too.
  EXPECT_EQ(Sent[1].Skipped, 1);
}
