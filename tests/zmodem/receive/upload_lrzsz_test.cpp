// Uploads end to end: lrzsz's sz sends to the built door receiving into a
// temporary board's upload directory; files are compared by content, date and
// the door's transfer log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <random>

#include "support/line_relay.h"
#include "support/lrzsz_peer.h"
#include "support/receiver_harness.h"
#include "support/sender_harness.h"
#include "support/temp_board.h"

namespace {

// Runs the door and sz against each other and then checks what reached UP, the dates of the files
// and the records in TRANSFER.1. A test puts its sources below SRC with Source, starts the pair
// through Upload, which builds the session and checks how the door ended, and reads the results
// back from the board. The resume test first drives the pair through a relay that cuts the line,
// then lets Upload finish the file. Sources carry this one fixed date, so a date kept in transfer
// can be told from the time of the test run.
const time_t SourceTime = 1623764730;  // 2021-06-15 13:45:30 UTC, an even second

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Board.PathOf("UP"));
    std::filesystem::create_directories(Board.PathOf("SRC/sub"));
    BoardConfigFields Config;
    Config.SkipListDirectory = Board.Directory();
    Board.WriteConfig("1", Config);
  }

  // A file to send, below SRC, dated SourceTime.
  void Source(const std::string& Name, const std::string& Data) {
    Board.WriteFile("SRC/" + Name, Data);
    Date(Board.PathOf("SRC/" + Name), SourceTime);
  }
  // Sets access and modification time alike, with no microseconds. A failed ASSERT_EQ leaves just
  // this helper, so the calling test is marked failed but carries on.
  static void Date(const std::string& Path, time_t When) {
    timeval Times[2] = {{When, 0}, {When, 0}};
    ASSERT_EQ(utimes(Path.c_str(), Times), 0);
  }
  // A file that can't be read by stat gives 0, which differs from SourceTime, so a missing upload
  // fails the date check as well.
  static time_t ModifiedTime(const std::string& Path) {
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 ? Info.st_mtime : 0;
  }

  // The peer starts in SRC, so the file names in its arguments are relative to that directory,
  // such as sub/third.zip. The door is given UP as its upload directory and finds the board
  // through QUIVER.
  PeerSession Session(std::vector<std::string> PeerArgv) const {
    PeerSession S;
    S.DoorArguments = {"1", "1", "57600", "U", Board.PathOf("UP")};
    S.DoorEnvironment = {"QUIVER=" + Board.Directory()};
    S.PeerArgv = std::move(PeerArgv);
    S.PeerDirectory = Board.PathOf("SRC");
    return S;
  }
  // The door must exit with 0 and neither side may time out. The peer's exit code is left to the
  // caller, which gets it in the outcome.
  PeerOutcome Upload(std::vector<std::string> PeerArgv) {
    PeerOutcome Outcome = RunDoorWithPeer(Session(std::move(PeerArgv)));
    EXPECT_TRUE(Outcome.Door.Exited && Outcome.Door.ExitCode == 0) << Outcome.Door.Stderr;
    EXPECT_FALSE(Outcome.Door.TimedOut);
    EXPECT_FALSE(Outcome.Peer.TimedOut) << Outcome.Peer.Stderr;
    return Outcome;
  }
  // Tests that run the door more than once count on finding the last run's records alone here.
  std::vector<LogRecord> Log() const { return ReadLogRecords(Board.PathOf("TRANSFER.1")); }
  std::string UpPath(const std::string& Name) const { return Board.PathOf("UP/" + Name); }

  TempBoard Board;
};

TEST_F(UploadTest, OneFileArrivesWholeWithItsDate) {
  std::string Data = PatternBytes(300000, 1);
  Source("one.bin", Data);
  PeerOutcome Outcome = Upload({"sz", "-q", "one.bin"});
  EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
  EXPECT_EQ(Board.ReadFile("UP/ONE.BIN"), Data);
  EXPECT_EQ(ModifiedTime(UpPath("ONE.BIN")), SourceTime);
  auto Records = Log();
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Direction, 1);
  // The log joins directory and name with a backslash, while the test reads the same file through
  // a forward slash.
  EXPECT_EQ(Records[0].FilePath, Board.PathOf("UP") + "\\ONE.BIN");
  EXPECT_EQ(Records[0].ByteCount, 300000);
  EXPECT_EQ(Records[0].Skipped, 0);
  EXPECT_EQ(Records[0].Failed, 0);
}

TEST_F(UploadTest, SubpacketsOf4And8KilobytesArriveByteExact) {
  struct Case {
    std::vector<std::string> Options;
    size_t RandomSize;
  };
  const Case Cases[] = {
      {{"-8"}, 300000}, {{"-4"}, 300000}, {{"--start-8k"}, 20u << 20}, {{"--start-4k"}, 300000}};
  // 64 rounds of the 256 byte values make 16384 bytes, so the values ZMODEM has to escape are sent
  // along with the plain ones.
  std::string Every;
  for (int Round = 0; Round < 64; ++Round)
    for (int Value = 0; Value < 256; ++Value) Every += char(Value);
  // The fixed seed makes a failure repeatable. The generator lives outside the loop, so each case
  // gets different noise.
  std::mt19937 Random(14);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Options[0]);
    // Without an empty UP, files left by the case before could be taken for this case's uploads or
    // change how the door answers the offer.
    std::filesystem::remove_all(Board.PathOf("UP"));
    std::filesystem::create_directories(Board.PathOf("UP"));
    std::string Noise(C.RandomSize, '\0');
    for (char& B : Noise) B = char(Random());
    Source("every.bin", Every);
    Source("random.bin", Noise);
    std::vector<std::string> Argv = {"sz", "-q"};
    Argv.insert(Argv.end(), C.Options.begin(), C.Options.end());
    Argv.insert(Argv.end(), {"every.bin", "random.bin"});
    PeerOutcome Outcome = Upload(Argv);
    EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, up to 20 MiB each
    // for the random file.
    EXPECT_TRUE(Board.ReadFile("UP/EVERY.BIN") == Every);
    EXPECT_TRUE(Board.ReadFile("UP/RANDOM.BIN") == Noise);
    EXPECT_EQ(ModifiedTime(UpPath("RANDOM.BIN")), SourceTime);
    auto Records = Log();
    ASSERT_EQ(Records.size(), 2u);
    for (const auto& Record : Records) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
    EXPECT_EQ(Records[1].ByteCount, int32_t(C.RandomSize));
  }
}

TEST_F(UploadTest, ABatchWithAnEmptyFileAndADirectoryPart) {
  Source("first.txt", PatternBytes(5000, 2));
  Source("empty.dat", "");
  Source("sub/third.zip", PatternBytes(70000, 3));
  // With -f sz sends the path along with the name. The door must drop sub/ and store THIRD.ZIP
  // directly in UP, without creating the directory.
  PeerOutcome Outcome = Upload({"sz", "-q", "-f", "first.txt", "empty.dat", "sub/third.zip"});
  EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
  EXPECT_EQ(Board.ReadFile("UP/FIRST.TXT"), PatternBytes(5000, 2));
  EXPECT_TRUE(Board.Exists("UP/EMPTY.DAT"));
  EXPECT_EQ(Board.ReadFile("UP/EMPTY.DAT"), "");
  EXPECT_EQ(Board.ReadFile("UP/THIRD.ZIP"), PatternBytes(70000, 3));
  EXPECT_FALSE(std::filesystem::exists(Board.PathOf("UP/sub")));
  auto Records = Log();
  ASSERT_EQ(Records.size(), 3u);
  // Records follow the order of the arguments, so the empty file is the second one and has a
  // record of its own although it brought no data.
  EXPECT_EQ(Records[1].FilePath, Board.PathOf("UP") + "\\EMPTY.DAT");
  EXPECT_EQ(Records[2].FilePath, Board.PathOf("UP") + "\\THIRD.ZIP");
  EXPECT_EQ(Records[2].ByteCount, 70000);
  for (const auto& Record : Records) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

TEST_F(UploadTest, AFileCutMidwayIsResumedByteExact) {
  std::string Data = PatternBytes(400000, 4);
  Source("resume.bin", Data);
  LineProgram Door;
  // The pair is set up by hand here because the cut is an option of the relay. The door takes its
  // line on descriptor 3, which QVRZ_COM1 names, and sz uses its standard input and output.
  Door.Argv = {QVRZ_BINARY, "1", "1", "57600", "U", Board.PathOf("UP")};
  Door.Env = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=fd:3", "QUIVER=" + Board.Directory()};
  Door.LineOnStdio = false;
  Door.LineOnFd3 = true;
  LineProgram Peer;
  Peer.Argv = {"sz", "-q", "resume.bin"};
  Peer.Env = {"TZ=UTC"};
  Peer.Directory = Board.PathOf("SRC");
  RelayOptions Cut;
  // 150000 bytes on the line are well short of the 400000 in the file, so the cut falls inside the
  // data.
  Cut.BtoA.CutAfter = 150000;  // from the sender to the door
  Cut.TimeLimitSeconds = 30;
  RelayedRun First = RunRelayedPair(Door, Peer, Cut);
  EXPECT_TRUE(First.Stats.Cut);
  std::string Partial = Board.ReadFile("UP/RESUME.BIN");
  // An empty partial would pass the prefix check below, and a complete one would leave nothing to
  // resume, so both end the test here.
  ASSERT_GT(Partial.size(), 0u);
  ASSERT_LT(Partial.size(), Data.size());
  EXPECT_EQ(Partial, Data.substr(0, Partial.size()));
  EXPECT_EQ(ModifiedTime(UpPath("RESUME.BIN")), SourceTime);
  auto FirstLog = Log();
  ASSERT_EQ(FirstLog.size(), 1u);
  EXPECT_EQ(FirstLog[0].Failed, 1);

  PeerOutcome Second = Upload({"sz", "-q", "-r", "resume.bin"});
  EXPECT_EQ(Second.Peer.ExitCode, 0) << Second.Peer.Stderr;
  EXPECT_EQ(Board.ReadFile("UP/RESUME.BIN"), Data);
  auto SecondLog = Log();
  ASSERT_EQ(SecondLog.size(), 1u);
  EXPECT_EQ(SecondLog[0].Failed, 0);
  // The second run logs just the bytes it added: had 140000 been kept, the record would show
  // 260000.
  EXPECT_EQ(SecondLog[0].ByteCount, int32_t(Data.size() - Partial.size()));
}

TEST_F(UploadTest, AFileAlreadyThereWithTheSameDateAndSizeIsSkipped) {
  Source("same.bin", PatternBytes(20000, 5));
  std::string Held = PatternBytes(20000, 6);  // same size, other bytes: shows it is not rewritten
  Board.WriteFile("UP/SAME.BIN", Held);
  // WriteFile leaves the file with the current time, so the date has to be set afterwards for it
  // to match the offer.
  Date(UpPath("SAME.BIN"), SourceTime);
  Source("after.txt", "after the skip");
  Upload({"sz", "-q", "-r", "same.bin", "after.txt"});
  EXPECT_EQ(Board.ReadFile("UP/SAME.BIN"), Held);
  // The skip must not end the batch: the file offered after it still arrives and gets an unskipped
  // record.
  EXPECT_EQ(Board.ReadFile("UP/AFTER.TXT"), "after the skip");
  auto Records = Log();
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].Skipped, 1);
  EXPECT_EQ(Records[0].Failed, 0);
  EXPECT_EQ(Records[0].ByteCount, 0);
  EXPECT_EQ(Records[1].Skipped, 0);
}

TEST_F(UploadTest, ProtectLeavesAFileAlreadyThereByteIdentical) {
  // Another date and another size: without protection the offer replaces it.
  Source("keep.bin", PatternBytes(30000, 7));
  std::string Held = PatternBytes(12000, 8);
  Board.WriteFile("UP/KEEP.BIN", Held);
  // One day, 86400 seconds, before the source's date. The check after the transfer expects this
  // same value, so a door that kept the bytes but changed the date would fail.
  Date(UpPath("KEEP.BIN"), SourceTime - 86400);
  Source("new.txt", "not there before");
  PeerOutcome Outcome = Upload({"sz", "-q", "-p", "keep.bin", "new.txt"});
  EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
  EXPECT_EQ(Board.ReadFile("UP/KEEP.BIN"), Held);
  EXPECT_EQ(ModifiedTime(UpPath("KEEP.BIN")), SourceTime - 86400);
  EXPECT_EQ(Board.ReadFile("UP/NEW.TXT"), "not there before");
  auto Records = Log();
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].Skipped, 1);
  EXPECT_EQ(Records[0].Failed, 0);
  EXPECT_EQ(Records[0].ByteCount, 0);
  EXPECT_EQ(Records[1].Skipped, 0);
  EXPECT_EQ(Records[1].Failed, 0);
}

}  // namespace
