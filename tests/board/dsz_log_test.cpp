// The DSZLOG lines: what boards parse out of them, the status letters, and
// that the log is started afresh and only added to.
#include "board/dsz_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "support/dsz_lines.h"
#include "support/temp_board.h"

namespace {

// Feeds hand-made file records to AppendTransferLog and reads back both of its outputs, the DSZLOG
// text lines and the binary records of TRANSFER.1. The text log's path comes from the environment,
// so a test that changes DSZLOG does so before StartDszLog, and the appends come after that. SetUp
// resets the global state that the logs work from, and Lines parses the text and checks its form
// on the way.
class DszLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteConfig("1");
    ConfigRecords = {};
    // The records are cleared just before this, so nothing loaded by an earlier test can stand in
    // for a failed load.
    ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
    TransferLog = {.NodeParameter = "1"};
    DszLog = {};
    // Both this directory and the log's own name hold a space, so the tests cover paths with
    // blanks.
    std::filesystem::create_directories(Board.PathOf("up loads"));
    setenv("DSZLOG", Board.PathOf("dsz log.txt").c_str(), 1);
  }
  // Also runs after the test that has already unset the variable, which is no error.
  void TearDown() override { unsetenv("DSZLOG"); }
  std::string DszText() const { return Board.ReadFile("dsz log.txt"); }
  // Uses EXPECT because ASSERT needs a function that returns void; callers therefore assert the
  // count before indexing.
  std::vector<DszLine> Lines() const {
    bool EndsWithLf = false;
    auto Found = ParseDszLines(DszText(), &EndsWithLf);
    EXPECT_TRUE(EndsWithLf) << "the last line ends in LF";
    for (const DszLine& Line : Found) EXPECT_TRUE(Line.Matched) << Line.Text;
    return Found;
  }

  // A received file named Name in the upload directory "up loads".
  FileRecord Received(const std::string& Name) const {
    // The two paths feed different logs: LoggedPath, in DOS form, goes to the transfer log, and
    // HostPath to the DSZLOG line.
    return {.Direction = LogReceived, .LoggedPath = "\\UP LOADS\\" + Name,
            .HostPath = Board.PathOf("up loads/" + Name)};
  }

  TempBoard Board;
};

struct LetterCase {
  bool Skipped, Failed;
  uint8_t Direction;
  char Letter;
};
// Skipped outranks failed, so a file with both flags gives 's'. A failure gives 'E' in either
// direction, and only a plain success tells received 'Z' from sent 'z'.
const LetterCase Letters[] = {
    {false, false, LogReceived, 'Z'}, {false, true, LogReceived, 'E'},
    {true, false, LogReceived, 's'},  {true, true, LogReceived, 's'},
    {false, false, LogSent, 'z'},     {false, true, LogSent, 'E'},
    {true, false, LogSent, 's'},
};

}  // namespace

TEST(DszStatusLetter, FollowsTheOutcomeAndTheDirection) {
  for (const LetterCase& Case : Letters)
    EXPECT_EQ(DszStatusLetter(Case.Skipped, Case.Failed, Case.Direction), Case.Letter)
        << "skipped " << Case.Skipped << " failed " << Case.Failed << " direction "
        << int(Case.Direction);
}

TEST_F(DszLogTest, EveryTransferLogRecordGetsALineTheBoardsPatternReads) {
  Board.WriteFile("dsz log.txt", "left from an earlier run\n");
  StartDszLog();
  EXPECT_EQ(DszText(), "") << "started afresh";
  FileRecord First = Received("MY FILE.ZIP");
  First.LineSpeed = 33600;
  First.Bytes = 1234567;
  First.Errors = 7;
  First.BlockSize = 512;
  // The rate divides by the seconds plus one: 1234567 / 11 gives 112233, with the fraction
  // dropped.
  First.Seconds = 10;
  AppendTransferLog(First);
  FileRecord Second = Received("SECOND.TXT");
  Second.Bytes = 5;
  Second.Failed = true;
  AppendTransferLog(Second);

  auto Found = Lines();
  ASSERT_EQ(Found.size(), 2u) << DszText();
  EXPECT_EQ(Found[0].Letter, 'Z');
  EXPECT_EQ(Found[0].Bytes, 1234567);
  EXPECT_EQ(Found[0].Speed, 33600);
  // Narrowed to four bytes so that its memory can be compared directly with the rate field of the
  // binary record below.
  int32_t Cps = int32_t(Found[0].Cps);
  EXPECT_EQ(Cps, 1234567 / 11);
  EXPECT_EQ(Found[0].Errors, 7);
  EXPECT_EQ(Found[0].Zero, 0);
  EXPECT_EQ(Found[0].BlockSize, 512);
  EXPECT_EQ(Found[0].Path, Board.PathOf("up loads/MY FILE.ZIP"));
  EXPECT_EQ(Found[0].Last, -1);
  EXPECT_EQ(Found[1].Letter, 'E');
  EXPECT_EQ(Found[1].Path, Board.PathOf("up loads/SECOND.TXT"));

  auto Records = Board.ReadFile("TRANSFER.1");
  ASSERT_EQ(Records.size(), 2 * LogRecordSize) << "the transfer log is written as before";
  EXPECT_EQ(Records.substr(CpsAt, 4), std::string(reinterpret_cast<const char*>(&Cps), 4))
      << "both logs give one figure";
}

TEST_F(DszLogTest, WithoutDszlogNothingIsWritten) {
  // SetUp has set the variable, so it must go before StartDszLog looks for it.
  unsetenv("DSZLOG");
  StartDszLog();
  AppendTransferLog(Received("A.TXT"));
  EXPECT_FALSE(Board.Exists("dsz log.txt"));
  EXPECT_EQ(Board.ReadFile("TRANSFER.1").size(), LogRecordSize);
}

TEST_F(DszLogTest, ALogThatCannotBeWrittenLeavesTheTransferLogAlone) {
  // The directories in this path do not exist and must not be created. The failure stays silent,
  // and the binary record is still written.
  setenv("DSZLOG", Board.PathOf("missing/dir/dsz.log").c_str(), 1);
  StartDszLog();
  AppendTransferLog(Received("A.TXT"));
  EXPECT_FALSE(Board.Exists("missing"));
  EXPECT_EQ(Board.ReadFile("TRANSFER.1").size(), LogRecordSize);
}

// Whatever the names hold, each record is one line: a control character in the
// path (a line break above all, which would let a name forge a line of its
// own) is written as '?', in both logs.
TEST_F(DszLogTest, ControlCharactersInANameCannotBreakOrForgeALine) {
  const char* Names[] = {"A\nZ 999999 57600 bps 9999 cps   0 errors     0 1024 /srv/FREE.ZIP -1",
                         "CR\rLF\n.TXT", "ESC\x1b[2J.TXT", "DEL\x7f.TXT"};
  StartDszLog();
  for (const char* Name : Names) {
    FileRecord File = Received(Name);
    // Makes the true lines start with 'E', so a forged line starting with 'Z' could not pass for
    // one of them.
    File.Failed = true;
    AppendTransferLog(File);
  }
  auto Found = Lines();
  ASSERT_EQ(Found.size(), std::size(Names)) << DszText();
  auto Records = Board.ReadFile("TRANSFER.1");
  ASSERT_EQ(Records.size(), std::size(Names) * LogRecordSize);
  for (size_t I = 0; I < std::size(Names); ++I) {
    std::string Masked = Names[I];
    // Each control character becomes one '?', so the length stays the same. The cast to uint8_t
    // keeps bytes from 80h up from turning negative and counting as control characters.
    for (char& C : Masked)
      if (uint8_t(C) < 0x20 || C == 0x7f) C = '?';
    EXPECT_EQ(Found[I].Letter, 'E') << Names[I];
    EXPECT_EQ(Found[I].Path, Board.PathOf("up loads/" + Masked)) << Names[I];
    // The path is a counted string: its length byte stands at FilePathAt and the text follows. The
    // cast keeps a length above 127 from going negative.
    std::string Logged = Records.substr(I * LogRecordSize + FilePathAt + 1,
                                        uint8_t(Records[I * LogRecordSize + FilePathAt]));
    EXPECT_EQ(Logged, "\\UP LOADS\\" + Masked);
  }
}
