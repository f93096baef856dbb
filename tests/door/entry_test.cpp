// The start-up checks, run in the test's own process: what they hand to the
// transfer, the protocol options they set, the records and the old log.
#include "door/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/pc/clock.h"
#include "tests/support/temp_board.h"
#include "zmodem/link/state.h"

namespace {

// Calls CheckStartUp directly and examines everything it leaves behind: its return value, the
// request, the exit code, the console text, global state and files on the board. Engine,
// ConfigRecords, the clock and the environment belong to the whole process, so SetUp puts them
// into a known state and TearDown restores the real clock and removes QUIVER. Tests prepare the
// board's files first, then call Check, and read the fixture's fields before the next Check
// replaces them.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSimulatedClock();
    Engine = {};
    ConfigRecords = {};
    setenv("QUIVER", Board.Directory().c_str(), 1);
    // Node 1 has a configuration record in every test; other node parameters need one of their
    // own.
    Board.WriteConfig("1");
  }
  void TearDown() override {
    unsetenv("QUIVER");
    UseRealClock();
  }
  // Runs the checks; the console lines they wrote go to Output.
  bool Check(const std::vector<std::string>& Parameters) {
    // Both results are reset so that nothing from an earlier call can satisfy an expectation. An
    // ExitCode still at -1 means the checks did not set it.
    Request = {};
    ExitCode = -1;
    // The capture spans just this one call and has to be fetched before another can begin.
    testing::internal::CaptureStdout();
    bool Transfer = CheckStartUp(Parameters, Request, ExitCode);
    Output = testing::internal::GetCapturedStdout();
    return Transfer;
  }
  TempBoard Board;
  TransferRequest Request;
  int ExitCode = -1;
  std::string Output;
};

// Parameters stand in command-line order: node, port, speed, direction, path, then switches. The
// other fields are what the checks must make of them.
struct RequestCase {
  std::vector<std::string> Parameters;
  bool SendMode;
  int32_t Speed;
  bool Rts;
};

// Only a lone U in either case receives; UP and x send. A speed may be hexadecimal, $E100 being
// 57600, and 0 or a word gives 57600 too, while -5 and 65536 pass through unchanged. The -rts
// switch matches in any case but only as a whole word, so -rtsx does not count.
const RequestCase RequestCases[] = {
    {{"1", "1", "38400", "D", "/x/LIST"}, true, 38400, false},
    {{"1", "1", "38400", "u", "/x/"}, false, 38400, false},
    {{"1", "1", "38400", "U", "/x/"}, false, 38400, false},
    {{"1", "1", "38400", "UP", "/x/"}, true, 38400, false},
    {{"1", "1", "38400", "x", "/x/"}, true, 38400, false},
    {{"1", "1", "$E100", "D", "/x/"}, true, 57600, false},
    {{"1", "1", "0", "D", "/x/"}, true, 57600, false},
    {{"1", "1", "fast", "D", "/x/"}, true, 57600, false},
    {{"1", "1", "-5", "D", "/x/"}, true, -5, false},
    {{"1", "1", "65536", "D", "/x/"}, true, 65536, false},
    {{"1", "1", "2400", "D", "/x/", "-rts"}, true, 2400, true},
    {{"-RTS", "1", "2400", "D", "/x/"}, true, 2400, true},
    {{"1", "1", "2400", "D", "-Rts"}, true, 2400, true},
    {{"1", "1", "2400", "D", "/x/", "-rtsx"}, true, 2400, false},
    {{"1", "$101", "2400", "D", "/x/"}, true, 2400, false},  // port 257 is COM1
};

TEST_F(StartUp, HandsTheDirectionSpeedPortAndPathToTheTransfer) {
  for (const auto& C : RequestCases) {
    // The first parameter names the config file even when it is a switch, so this row needs a
    // record under that name.
    if (C.Parameters[0] == "-RTS") Board.WriteConfig("-RTS");
    Engine = {};
    // Set against the expected result, so the later check proves that the start-up turned it on.
    Engine.AllowCrc32 = false;
    ASSERT_TRUE(Check(C.Parameters)) << C.Parameters[3] << " " << C.Parameters[2] << "\n" << Output;
    EXPECT_EQ(Request.SendMode, C.SendMode) << C.Parameters[3];
    EXPECT_EQ(Request.Speed, C.Speed) << C.Parameters[2];
    EXPECT_EQ(Request.Port, 1);
    // In the row where -Rts stands fifth, it is both the switch and the path.
    EXPECT_EQ(Request.Path, C.Parameters[4]);
    EXPECT_EQ(Engine.RtsFlowControl, C.Rts) << C.Parameters.back();
    EXPECT_TRUE(Engine.AllowCrc32);
    EXPECT_EQ(Output, "");
  }
}

// Fast mode is opt-in: the switch in any position and case, or QVRZ_FAST set
// to anything but empty or 0; the switch, like -RTS, still counts as the
// positional parameter it stands in.
TEST_F(StartUp, FastModeComesFromTheSwitchOrTheEnvironment) {
  struct Case {
    std::vector<std::string> Parameters;
    const char* Variable;  // QVRZ_FAST, or null for unset
    bool Fast;
  };
  const Case Cases[] = {
      {{"1", "1", "2400", "D", "/x/"}, nullptr, false},
      {{"1", "1", "2400", "D", "/x/", "-FAST"}, nullptr, true},
      {{"1", "1", "2400", "D", "/x/", "-rts", "-fast"}, nullptr, true},
      {{"1", "1", "2400", "D", "-Fast"}, nullptr, true},
      {{"1", "1", "2400", "D", "/x/", "-FASTER"}, nullptr, false},
      {{"1", "1", "2400", "D", "/x/"}, "1", true},
      {{"1", "1", "2400", "D", "/x/"}, "yes", true},
      {{"1", "1", "2400", "D", "/x/"}, "0", false},
      {{"1", "1", "2400", "D", "/x/"}, "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Variable ? C.Variable : "unset") + " " + C.Parameters.back());
    // A null entry must remove the variable, both because setenv needs a string and because the
    // previous row may have left a value.
    if (C.Variable)
      setenv("QVRZ_FAST", C.Variable, 1);
    else
      unsetenv("QVRZ_FAST");
    Engine = {};
    ASSERT_TRUE(Check(C.Parameters)) << Output;
    EXPECT_EQ(Engine.FastMode, C.Fast);
    EXPECT_EQ(Request.Path, C.Parameters[4]);
  }
  // Removed so that later tests in this process do not start in fast mode.
  unsetenv("QVRZ_FAST");
}

TEST_F(StartUp, UsesTheFirstParameterAsTypedForConfigAndLogButItsNumberForTheDoorRecord) {
  // CONFIG.1 from SetUp exists as well, so the two spellings 01 and 1 can be told apart by which
  // files are touched.
  Board.WriteConfig("01");
  Board.WriteFile("TRANSFER.01", "old log");
  Board.WriteFile("TRANSFER.1", "another node's log");
  DoorInfoFields Info;
  Info.NodeNumber = 1;
  Info.InfoText1 = "from QVRDOOR.1";
  // The parameter 01 has the number 1, and that number finds QVRDOOR.1.
  Board.WriteDoorInfo("1", Info);
  ASSERT_TRUE(Check({"01", "2", "2400", "D", "LIST"}));
  EXPECT_FALSE(Board.Exists("TRANSFER.01"));
  EXPECT_TRUE(Board.Exists("TRANSFER.1"));
  EXPECT_EQ(CountedText(ConfigRecords.Info.InfoText1), "from QVRDOOR.1");
  EXPECT_EQ(TransferLog.NodeParameter, "01");
}

TEST_F(StartUp, WithoutADoorRecordTheNodeNumberComesFromTheFirstParameter) {
  Board.WriteConfig("300");
  ASSERT_TRUE(Check({"300", "1", "2400", "D", "LIST"}));
  // The node number keeps only the low byte: 300 - 256 = 44.
  EXPECT_EQ(ConfigRecords.Info.NodeNumber, 44);
  // Cleared so that the 44 from the first check cannot linger into the second.
  ConfigRecords = {};
  ASSERT_TRUE(Check({"1", "1", "2400", "D", "LIST"}));
  EXPECT_EQ(ConfigRecords.Info.NodeNumber, 1);
}

TEST_F(StartUp, FindsTheDoorRecordInTheHomeDirectoryOfTheConfiguration) {
  TempBoard Home;
  BoardConfigFields Fields;
  // The config itself is found through QUIVER on Board, but it points to Home for the door record
  // and the log.
  Fields.HomeDirectory = Home.Directory();
  Board.WriteConfig("5", Fields);
  Home.WriteDoorInfo("5", DoorInfoFields{.InfoByte1 = 0x77, .NodeNumber = 5});
  Home.WriteFile("TRANSFER.5", "old");
  // A log of the same name in the QUIVER directory must survive, which shows that only the home
  // directory's log is deleted.
  Board.WriteFile("TRANSFER.5", "not this one");
  ASSERT_TRUE(Check({"5", "1", "2400", "D", "LIST"}));
  EXPECT_EQ(ConfigRecords.Info.InfoByte1, 0x77);
  EXPECT_FALSE(Home.Exists("TRANSFER.5"));
  EXPECT_TRUE(Board.Exists("TRANSFER.5"));
}

struct PortCase {
  const char* Port;
  bool Found;
};

// Ports are judged by their low byte where they are numbers: 257 counted as port 1 earlier, and
// 256 becomes 0 here, which is no port.
const PortCase PortCases[] = {
    {"1", true}, {"8", true}, {"0", false}, {"9", false}, {"255", false},
    {"256", false}, {"", false}, {"com1", false}, {"-1", false},
};

TEST_F(StartUp, OnlyComOneToEightAreFound) {
  for (const auto& C : PortCases) {
    // Written anew for each row, because every check deletes it.
    Board.WriteFile("TRANSFER.1", "old");
    bool Transfer = Check({"1", C.Port, "2400", "D", "LIST"});
    EXPECT_EQ(Transfer, C.Found) << "port " << C.Port;
    // An unknown port is no error by exit code; only the return value and the message tell it from
    // success.
    EXPECT_EQ(ExitCode, 0) << "port " << C.Port;
    EXPECT_EQ(Output, C.Found ? "" : "Comport not found!\n") << "port " << C.Port;
    // The old log goes even when the port is not found, so no earlier run's records remain.
    EXPECT_FALSE(Board.Exists("TRANSFER.1")) << "port " << C.Port;
  }
}

TEST_F(StartUp, AShortRecordEndsWithItsErrorNumber) {
  Board.WriteFile("CONFIG.2", "short");
  EXPECT_FALSE(Check({"2", "1", "2400", "D", "LIST"}));
  // This code is the program's own, where the failures to open or delete further down report the
  // system's errno.
  EXPECT_EQ(ExitCode, RecordTooShort);
  EXPECT_EQ(Output, "Cannot read the configuration record " + Board.Directory() +
                        "\\CONFIG.2: the file is shorter than one record\n");
}

TEST_F(StartUp, ADoorRecordThatCannotBeOpenedEndsWithItsErrorNumber) {
  // File modes do not stop the superuser, so the refusal this test relies on would not happen.
  if (getuid() == 0) GTEST_SKIP() << "the superuser opens every file";
  Board.WriteFile("QVRDOOR.1", std::string(1453, '\0'));
  chmod(Board.PathOf("QVRDOOR.1").c_str(), 0);
  EXPECT_FALSE(Check({"1", "1", "2400", "D", "LIST"}));
  EXPECT_EQ(ExitCode, EACCES);
}

TEST_F(StartUp, AnOldLogThatCannotBeDeletedEndsWithItsErrorNumber) {
  Board.WriteFile("TRANSFER.1", "old");
  // On POSIX systems unlink goes by the directory's permissions, not the file's. The expected
  // EACCES therefore depends on a read-only log being treated as one that cannot be deleted, and
  // the log must still be there afterwards.
  chmod(Board.PathOf("TRANSFER.1").c_str(), 0444);
  EXPECT_FALSE(Check({"1", "1", "2400", "D", "LIST"}));
  EXPECT_EQ(ExitCode, EACCES);
  EXPECT_EQ(Output, "Cannot delete the transfer log " + Board.Directory() + "\\TRANSFER.1: " +
                        strerror(EACCES) + "\n");
  EXPECT_TRUE(Board.Exists("TRANSFER.1"));
}

TEST_F(StartUp, ANodeParameterWithWildcardsDeletesNoOtherLog) {
  // The star is an ordinary character in this file name. Expanded as a pattern, TRANSFER.* would
  // match node 1's log.
  Board.WriteConfig("*");
  Board.WriteFile("TRANSFER.1", "node 1");
  // There is no log literally named TRANSFER.*, and an absent old log does not stop the start-up.
  EXPECT_TRUE(Check({"*", "1", "2400", "D", "LIST"}));
  EXPECT_TRUE(Board.Exists("TRANSFER.1"));
}

}  // namespace
