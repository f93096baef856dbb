// The case a received file is stored in, with sz as the caller's program:
// upper case unless QVRZ_NAME_CASE asks for lower case or the name as
// offered; and a copy held in another case is still the copy that a resume,
// a skip or a replacement finds, never a second file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <set>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

std::set<std::string> FilesIn(const std::string& Directory) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    Names.insert(Entry.path().filename().string());
  return Names;
}

void SetTime(const std::string& Path, time_t Time) {
  struct utimbuf Times = {Time, Time};
  utime(Path.c_str(), &Times);
}

class ReceivedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    LineBytes Bytes = RandomBytes(60000, 11);
    Data.assign(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/Mixed.Bin", Data);
    SetTime(Board.Path("SRC/Mixed.Bin"), SentTime);
  }

  // Receives Mixed.Bin from sz (with its options) into a fresh UP that holds
  // Held, when given, as MIXED.BIN with the time HeldTime.
  RelayedRun Upload(const std::string& Case, std::vector<std::string> Sz, const std::string& Held = {},
                    time_t HeldTime = 0) {
    std::filesystem::remove_all(Board.Path("UP"));
    std::filesystem::create_directories(Board.Path("UP"));
    if (!Held.empty()) {
      Board.Board.WriteFile("UP/MIXED.BIN", Held);
      SetTime(Board.Path("UP/MIXED.BIN"), HeldTime);
    }
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    if (!Case.empty()) Door.Env.push_back("QVRZ_NAME_CASE=" + Case);
    Sz.push_back("Mixed.Bin");
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    return RunRelayedPair(Door, PeerProgram(Sz, Board.Path("SRC")), Line);
  }

  FaultBoard Board;
  std::string Data;
  const time_t SentTime = 1700000000;
};

TEST_F(ReceivedNames, AFileIsStoredInTheCaseTheSettingAsksFor) {
  struct CaseCase {
    const char* Setting;  // empty: unset
    const char* Stored;
  };
  const CaseCase Cases[] = {
      {"", "MIXED.BIN"}, {"upper", "MIXED.BIN"}, {"lower", "mixed.bin"}, {"offered", "Mixed.Bin"}};
  for (const CaseCase& C : Cases) {
    SCOPED_TRACE(std::string("setting \"") + C.Setting + "\"");
    RelayedRun Run = Upload(C.Setting, {"sz", "-q"});
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_EQ(FilesIn(Board.Path("UP")), (std::set<std::string>{C.Stored}));
    EXPECT_EQ(FileText(Board.Path(std::string("UP/") + C.Stored)), Data);
    auto Records = Board.Log();
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Failed, 0);
  }
}

// With lower case asked for, a copy held as MIXED.BIN: the first half with
// the sent date is resumed, the whole file with it is skipped, and one of
// another date is replaced; each time MIXED.BIN is the only file.
TEST_F(ReceivedNames, ACopyInAnotherCaseIsResumedSkippedOrReplaced) {
  struct CopyCase {
    const char* Name;
    std::vector<std::string> Sz;
    std::string Held;
    time_t HeldTime;
    uint8_t Skipped;
    int32_t BytesMoved;
  };
  const std::string Half = Data.substr(0, 30000);
  const CopyCase Cases[] = {
      {"resumed", {"sz", "-q", "-r"}, Half, SentTime, 0, int32_t(Data.size() - Half.size())},
      {"skipped", {"sz", "-q", "-r"}, Data, SentTime, 1, 0},
      {"replaced", {"sz", "-q"}, std::string(70000, 'o'), SentTime - 86400, 0, int32_t(Data.size())},
  };
  for (const CopyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RelayedRun Run = Upload("lower", C.Sz, C.Held, C.HeldTime);
    EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    EXPECT_EQ(FilesIn(Board.Path("UP")), (std::set<std::string>{"MIXED.BIN"}));
    EXPECT_EQ(FileText(Board.Path("UP/MIXED.BIN")), Data);
    auto Records = Board.Log();
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Failed, 0);
    EXPECT_EQ(Records[0].Skipped, C.Skipped);
    EXPECT_EQ(Records[0].ByteCount, C.BytesMoved);
  }
}

}  // namespace
