// The door against npm's ZModem libraries, each driven by the project's own
// script in tests/peers: uploads from zmodem.js (whole files in 8 KB
// subpackets, 1 KB pieces, with and without dates) and from zmodem2 (8 KB
// subpackets, no dates), and downloads into both, one file per session and a
// batch. Files are compared on disk, dates and the transfer log read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>

#include "support/lrzsz_peer.h"
#include "support/npm_peers.h"
#include "support/receiver_harness.h"
#include "support/temp_board.h"

namespace {

// Source() stamps this on the files to be uploaded, with zero microseconds, so that the
// whole-second st_mtime read back later can be compared for equality.
const time_t SourceTime = 1623764730;  // 2021-06-15 13:45:30 UTC, an even second

// 64 rounds of 256 values give 16384 bytes, so the control characters that ZModem has to escape
// cross the line as well as plain data.
std::string EveryByteValue() {
  std::string Every;
  for (int Round = 0; Round < 64; ++Round)
    for (int Value = 0; Value < 256; ++Value) Every += char(Value);
  return Every;
}

// The output sequence of mt19937 is fixed by the C++ standard, so the same size and seed give the
// same bytes on any run; each draw is cut to its low 8 bits.
std::string RandomBytes(size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::string Bytes(Size, '\0');
  for (char& B : Bytes) B = char(Random());
  return Bytes;
}

// GoogleTest builds a new fixture, and with it a new board, for each test. Within one test the
// board persists, so a test that runs several sessions has to clear what the previous one left.
class NpmPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Missing = NpmPeersMissing();
    // GTEST_SKIP returns from SetUp, and GoogleTest then does not run the test body, so a machine
    // without the libraries reports a skip instead of a failure.
    if (!Missing.empty()) GTEST_SKIP() << "skipped: " << Missing;
    for (const char* Directory : {"SRC", "UP", "FILES", "IN"})
      std::filesystem::create_directories(Board.PathOf(Directory));
    Board.WriteConfig("1");
  }

  void Source(const std::string& Name, const std::string& Data) {
    Board.WriteFile("SRC/" + Name, Data);
    // The date has to be set after the data is written, since writing would set the modification
    // time to now again.
    timeval Times[2] = {{SourceTime, 0}, {SourceTime, 0}};
    ASSERT_EQ(utimes(Board.PathOf("SRC/" + Name).c_str(), Times), 0);
  }
  // A file that cannot be read by stat counts as dated 0, which fails both the exact date check
  // and the lower bound in the upload test.
  time_t ModifiedTime(const std::string& Name) const {
    struct stat Info {};
    return stat(Board.PathOf(Name).c_str(), &Info) == 0 ? Info.st_mtime : 0;
  }

  // The peer starts in PeerDirectory, given relative to the board, so a sender can name its files
  // without a path. A bad ending is recorded here as a test failure, which is why callers may
  // ignore the returned outcome.
  PeerOutcome Run(const std::vector<std::string>& Door, std::vector<std::string> Peer,
                  const std::string& PeerDirectory) {
    PeerSession Session;
    Session.DoorArguments = Door;
    Session.DoorEnvironment = {"QUIVER=" + Board.Directory()};
    Session.PeerArgv = std::move(Peer);
    Session.PeerDirectory = Board.PathOf(PeerDirectory);
    Session.TimeLimitMs = 60000;
    PeerOutcome Outcome = RunDoorWithPeer(Session);
    ExpectBothEndedWell(Outcome);
    return Outcome;
  }
  PeerOutcome Upload(NpmLibrary Library, const std::vector<std::string>& Arguments) {
    return Run({"1", "1", "57600", "U", Board.PathOf("UP")}, NpmPeerArgv(Library, Arguments), "SRC");
  }
  // The door gets a list file with one full path per line, ended by CR LF, in the order of Names.
  // The receiving script takes its options first and the target directory last.
  PeerOutcome Download(NpmLibrary Library, const std::vector<std::string>& Names,
                       const std::vector<std::string>& Options = {}) {
    std::string List;
    for (const auto& Name : Names) List += Board.PathOf("FILES/" + Name) + "\r\n";
    Board.WriteFile("LIST.TXT", List);
    std::vector<std::string> Arguments = {"receive"};
    Arguments.insert(Arguments.end(), Options.begin(), Options.end());
    Arguments.push_back(Board.PathOf("IN"));
    return Run({"1", "1", "57600", "D", Board.PathOf("LIST.TXT")}, NpmPeerArgv(Library, Arguments),
               "IN");
  }
  std::vector<LogRecord> Log() const { return ReadLogRecords(Board.PathOf("TRANSFER.1")); }

  TempBoard Board;
};

TEST_F(NpmPeersTest, UploadsArriveByteExactAndDatedAsOffered) {
  struct Case {
    const char* What;
    NpmLibrary Library;
    std::vector<std::string> Options;
    size_t RandomSize;
    bool Dated;  // the offer carries the file's date; otherwise the door dates it on arrival
  };
  const Case Cases[] = {
      {"zmodem.js, whole files", NpmLibrary::ZmodemJs, {}, 20u << 20, true},
      {"zmodem.js, 1 KB pieces", NpmLibrary::ZmodemJs, {"--chunk", "1024"}, 300000, true},
      {"zmodem.js, no dates", NpmLibrary::ZmodemJs, {"--no-mtime"}, 300000, false},
      {"zmodem2", NpmLibrary::Zmodem2, {}, 2u << 20, false},
  };
  const std::string Every = EveryByteValue();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Both 300000-byte cases seed their noise with the size and so send identical bytes. Without
    // emptying UP, a file left by the first could pass for the arrival of the second.
    std::filesystem::remove_all(Board.PathOf("UP"));
    std::filesystem::create_directories(Board.PathOf("UP"));
    // The count of two records below must cover this session alone.
    std::filesystem::remove(Board.PathOf("TRANSFER.1"));
    const std::string Noise = RandomBytes(C.RandomSize, unsigned(C.RandomSize));
    Source("every.bin", Every);
    Source("random.bin", Noise);
    std::vector<std::string> Arguments = {"send"};
    Arguments.insert(Arguments.end(), C.Options.begin(), C.Options.end());
    // The order matters further down: random.bin goes second, so its record is expected at index
    // 1.
    Arguments.insert(Arguments.end(), {"every.bin", "random.bin"});
    time_t Before = time(nullptr);
    Upload(C.Library, Arguments);
    time_t After = time(nullptr);
    // EXPECT_TRUE on a comparison keeps a mismatch from printing up to 20 MiB of binary data, as
    // EXPECT_EQ would try to.
    EXPECT_TRUE(Board.ReadFile("UP/EVERY.BIN") == Every);
    EXPECT_TRUE(Board.ReadFile("UP/RANDOM.BIN") == Noise);
    for (const char* Name : {"UP/EVERY.BIN", "UP/RANDOM.BIN"}) {
      if (C.Dated) {
        EXPECT_EQ(ModifiedTime(Name), SourceTime) << Name;
      } else {
        // SourceTime lies years before the run, so a file that wrongly took the source's date
        // falls below this bound. The minute on either side allows for small clock differences.
        EXPECT_GE(ModifiedTime(Name), Before - 60) << Name << ": dated within a minute of arrival";
        EXPECT_LE(ModifiedTime(Name), After + 60) << Name;
      }
    }
    auto Records = Log();
    // This has to be an ASSERT, because Records[1] is read below.
    ASSERT_EQ(Records.size(), 2u);
    for (const auto& Record : Records) {
      EXPECT_EQ(Record.Direction, 1) << Record.FilePath;
      EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
      EXPECT_EQ(Record.Skipped, 0) << Record.FilePath;
    }
    EXPECT_EQ(Records[1].ByteCount, int32_t(C.RandomSize));
  }
}

// zmodem.js reads every offer of a three-file list as sz writes it: the batch
// left (this file included) after the date and mode, so a terminal built on
// it can show "file 2 of 3" and the time to go.
TEST_F(NpmPeersTest, ZmodemJsReadsWhatIsLeftOfTheBatchFromEveryOffer) {
  Board.WriteFile("FILES/ONE.BIN", RandomBytes(1000, 1));
  Board.WriteFile("FILES/TWO.BIN", RandomBytes(20000, 2));
  Board.WriteFile("FILES/THREE.BIN", RandomBytes(300000, 3));
  // A mode unlike the other two shows that the offer carries the file's own permissions and not a
  // constant.
  std::filesystem::permissions(Board.PathOf("FILES/TWO.BIN"), std::filesystem::perms(0640),
                               std::filesystem::perm_options::replace);
  const std::string Offers = Board.PathOf("OFFERS.TXT");
  Download(NpmLibrary::ZmodemJs, {"ONE.BIN", "TWO.BIN", "THREE.BIN"},
           {"--session-per-file", "--offers", Offers});
  struct Told {
    const char* Name;
    int Size, Mode, FilesLeft, BytesLeft;
  };
  // The remainder counts the file being offered: 1000 + 20000 + 300000 = 321000 at the first,
  // 320000 once one.bin is done, 300000 for the last. Modes include the regular-file bit, 0100000.
  const Told Expected[] = {{"one.bin", 1000, 0100644, 3, 321000},
                           {"two.bin", 20000, 0100640, 2, 320000},
                           {"three.bin", 300000, 0100644, 1, 300000}};
  std::istringstream Lines(Board.ReadFile("OFFERS.TXT"));
  std::string Line;
  for (const Told& T : Expected) {
    ASSERT_TRUE(std::getline(Lines, Line)) << T.Name;
    auto Has = [&Line](const std::string& Field) { return Line.find(Field) != std::string::npos; };
    EXPECT_TRUE(Has("\"name\":\"" + std::string(T.Name) + "\"")) << Line;
    // The closing comma is part of the match, so a size of 10000 cannot pass for 1000.
    EXPECT_TRUE(Has("\"size\":" + std::to_string(T.Size) + ",")) << Line;
    // to_string writes decimal, so 0100640 is looked for as 33184 and 0100644 as 33188.
    EXPECT_TRUE(Has("\"mode\":" + std::to_string(T.Mode) + ",")) << Line;
    EXPECT_TRUE(Has("\"files_remaining\":" + std::to_string(T.FilesLeft) + ",")) << Line;
    // The closing brace bounds the number and also requires this to be the last field of its
    // object.
    EXPECT_TRUE(Has("\"bytes_remaining\":" + std::to_string(T.BytesLeft) + "}")) << Line;
  }
  // A fourth line would mean that more offers were recorded than the list has files.
  EXPECT_FALSE(std::getline(Lines, Line)) << Line;
  auto Records = Log();
  ASSERT_EQ(Records.size(), 3u);
  for (const auto& Record : Records) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

struct DownloadCase {
  const char* Name;
  NpmLibrary Library;
  std::vector<std::string> Files;
  std::vector<std::string> Options;
};

// zmodem2 announces an 8 KB buffer: the door ends every 8 KB with ZCRCW and
// waits for its ZACK. 2 MiB in classic mode is 256 such waits, which the
// receiver's own 120 s limit would cut short if each one came with a pause.
const DownloadCase DownloadCases[] = {
    {"ZmodemJsOneFile", NpmLibrary::ZmodemJs, {"RANDOM.BIN"}, {}},
    {"Zmodem2OneFile", NpmLibrary::Zmodem2, {"MIDDLE.BIN"}, {}},
    {"Zmodem2TwoMebibytes", NpmLibrary::Zmodem2, {"LARGE.BIN"}, {}},
    {"ZmodemJsBatch", NpmLibrary::ZmodemJs, {"EVERY.BIN", "SMALL.TXT", "RANDOM.BIN"},
     {"--session-per-file"}},
    {"Zmodem2Batch", NpmLibrary::Zmodem2, {"EVERY.BIN", "SMALL.TXT", "MIDDLE.BIN"},
     {"--session-per-file"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DownloadCase; without it a failing case is shown as a dump of raw bytes.
void PrintTo(const DownloadCase& C, std::ostream* Out) { *Out << C.Name; }

// WithParamInterface adds GetParam() to the shared fixture, which leaves the TEST_F tests above
// free of parameters.
class NpmDownloadTest : public NpmPeersTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(NpmDownloadTest, FilesArriveByteExactInOneSessionPerFileOrAsABatch) {
  const DownloadCase& C = GetParam();
  // All five files are written whatever the case, but the door is told of just those in C.Files.
  Board.WriteFile("FILES/EVERY.BIN", EveryByteValue());
  Board.WriteFile("FILES/RANDOM.BIN", RandomBytes(500000, 3));
  // 40000 bytes is four blocks of 8192 and a rest of 7232, so this file ends inside a block, while
  // LARGE.BIN is exactly 256 blocks.
  Board.WriteFile("FILES/MIDDLE.BIN", RandomBytes(40000, 4));
  Board.WriteFile("FILES/LARGE.BIN", RandomBytes(2u << 20, 5));
  Board.WriteFile("FILES/SMALL.TXT", "a small text\r\n");
  Download(C.Library, C.Files, C.Options);
  for (const auto& Name : C.Files) {
    std::string Lower = Name;
    // Names arrive in lower case: FILES/RANDOM.BIN is looked for as IN/random.bin.
    for (char& Ch : Lower) Ch = char(tolower(Ch));
    EXPECT_TRUE(Board.Exists("IN/" + Lower)) << Lower;
    EXPECT_TRUE(Board.ReadFile("IN/" + Lower) == Board.ReadFile("FILES/" + Name)) << Lower;
  }
  auto Records = Log();
  // The log holds a record per file, not per session, so a batch of three must give three.
  ASSERT_EQ(Records.size(), C.Files.size());
  for (const auto& Record : Records) {
    EXPECT_EQ(Record.Direction, 0) << Record.FilePath;
    EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
  }
}

// Case names become part of the test names, so they must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(Libraries, NpmDownloadTest, ::testing::ValuesIn(DownloadCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
