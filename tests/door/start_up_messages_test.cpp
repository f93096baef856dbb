// The built door run as the board runs it: the operator's lines byte for
// byte, the files it touches and its exit code for each kind of command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "tests/support/run_process.h"
#include "tests/support/temp_board.h"

namespace {

// The board tool is expected in the same directory as the door binary, so both programs have to be
// built into one place for the version test to find it.
std::string BoardTool() {
  return (std::filesystem::path(QVRZ_BINARY).parent_path() / "qvrz-board").string();
}

// The two banners differ in a space and in the case of one letter ("2.1 /beta" against
// "2.1/Beta"). The first goes with a missing configuration record, the second with too few
// parameters when the record is there. Output is compared byte for byte, so they can't be merged
// into one constant.
const std::string FirstBanner = "tORQUe qUIvER zMODEM Version 2.1 /beta";
const std::string SecondBanner = "tORQUe qUIvER zMODEM Version 2.1/Beta";
// 79 line characters, not 79 bytes: in UTF-8 each takes three, so the rule is 237 bytes long.
std::string Rule() {
  std::string Line;
  for (int I = 0; I < 79; ++I) Line += "\u2500";
  return Line;
}
const std::string Usage = "\u25A0 Usage: QVRZ <node> <comport> <baudrate> <D/U> [<ul-path>|<path to dlfiles>]";

// The cast to uint8_t matters because toupper is undefined for a negative char other than EOF,
// which a byte above 127 would be where char is signed.
std::string Upper(std::string Text) {
  for (char& C : Text) C = char(toupper(uint8_t(C)));
  return Text;
}

// Every text gets a newline, the last one too, so a comparison also proves that the output ends
// its final line. An empty list gives an empty string.
std::string Lines(const std::vector<std::string>& Texts) {
  std::string All;
  for (const auto& Text : Texts) All += Text + "\n";
  return All;
}

// Only names are gathered, without descending into subdirectories, so a run that rewrites a file
// in place does not show up here.
std::set<std::string> FilesIn(const TempBoard& Board) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Board.Directory()))
    Names.insert(Entry.path().filename().string());
  return Names;
}

// A board with CONFIG.1, CONFIG.01, CONFIG.300, QVRDOOR.1 and an old log for
// nodes 1, 01 and 300.
class DoorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Node : {"1", "01", "300"}) {
      Board.WriteConfig(Node);
      Board.WriteFile(std::string("TRANSFER.") + Node, "old log");
    }
    Board.WriteDoorInfo("1");
    // Taken last, so that the snapshot holds every file written above.
    Before = FilesIn(Board);
  }
  // The extra entries follow the defaults. Tests that pass their own QVRZ_COM1 count on the later
  // entry winning over the nonexistent path.
  ProcessResult Run(const std::vector<std::string>& Arguments, std::vector<std::string> Environment = {}) {
    ProcessOptions Options;
    Options.Environment = {"QUIVER=" + Board.Directory(), "QVRZ_CONSOLE=none",
                           "QVRZ_COM1=/nonexistent/qvrz-line"};
    Options.Environment.insert(Options.Environment.end(), Environment.begin(), Environment.end());
    Options.TimeLimitMs = 10000;
    return RunProcess(QVRZ_BINARY, Arguments, Options);
  }
  // The files of the board after a run, with Gone removed from those before.
  std::set<std::string> Without(std::set<std::string> Gone) {
    // Built from Before and not from the directory, so comparing it with FilesIn catches both a
    // file wrongly deleted and a new file left behind.
    std::set<std::string> Left;
    for (const auto& Name : Before)
      if (!Gone.count(Name)) Left.insert(Name);
    return Left;
  }
  TempBoard Board;
  std::set<std::string> Before;
};

struct ProgramCase {
  const char* Name;
  std::vector<std::string> Arguments;
  // An empty list would mean something else than nullopt: it demands that standard output be
  // empty.
  std::optional<std::vector<std::string>> Output;  // nullopt: whatever the transfer shows
  int ExitCode;
  std::set<std::string> Deleted;
};

TEST_F(DoorProgram, WritesTheOperatorLinesAndTouchesOnlyTheOldLog) {
  // The message shows the directory in capitals and with a backslash. Without parameters the node
  // is empty, so the name ends at "CONFIG."; with node 2 the case adds the digit.
  const std::string Missing = "\u25A0 " + Upper(Board.Directory()) + "\\CONFIG.";
  // The old log goes once the door gets past its parameters, even if the port is then refused;
  // runs that end in the usage line leave it. The log is named by the node as typed: node 01
  // deletes TRANSFER.01 and leaves TRANSFER.1. The single argument "300 0\t0 D" is split at blanks
  // and tabs, as the deletion of TRANSFER.300 shows.
  const ProgramCase Cases[] = {
      {"no parameters", {}, {{FirstBanner, Rule(), Missing + " does not exist!", Usage}}, 0, {}},
      {"no configuration record", {"2", "1", "2400", "D", "LIST"},
       {{FirstBanner, Rule(), Missing + "2 does not exist!", Usage}}, 0, {}},
      {"only three parameters", {"1", "1", "38400"}, {{SecondBanner, Rule(), Usage}}, 0, {}},
      {"port 0", {"1", "0", "38400", "D", "LIST"}, {{"Comport not found!"}}, 0, {"TRANSFER.1"}},
      {"port not a number", {"1", "COM1", "38400", "U", "/tmp"}, {{"Comport not found!"}}, 0, {"TRANSFER.1"}},
      {"port 9", {"1", "9", "38400", "U", "/tmp"}, {{"Comport not found!"}}, 0, {"TRANSFER.1"}},
      {"port 255", {"1", "255", "38400", "U", "/tmp"}, {{"Comport not found!"}}, 0, {"TRANSFER.1"}},
      {"node 01", {"01", "0", "0", "D"}, {{"Comport not found!"}}, 0, {"TRANSFER.01"}},
      {"node 300", {"300", "0", "0", "D"}, {{"Comport not found!"}}, 0, {"TRANSFER.300"}},
      {"one argument for the whole tail", {"300 0\t0 D"}, {{"Comport not found!"}}, 0, {"TRANSFER.300"}},
      {"upload with -rts", {"1", "1", "$E100", "u", Board.Directory() + "\\", "-rts"}, std::nullopt, 0, {"TRANSFER.1"}},
      {"UP sends", {"-RTS", "1", "x", "UP", "LIST"}, std::nullopt, 0, {}},
  };
  // The last case has -RTS as its first word, which makes it the node. Without this record the run
  // would stop at the usage line. No TRANSFER.-RTS exists, so that case deletes nothing.
  Board.WriteConfig("-RTS");
  Before = FilesIn(Board);
  for (const auto& C : Cases) {
    // Puts back what the case before deleted. Otherwise the second case that expects TRANSFER.1 to
    // go would pass without the door deleting anything.
    for (const auto& Name : Before)
      if (!Board.Exists(Name)) Board.WriteFile(Name, "old log");
    ProcessResult Result = Run(C.Arguments);
    ASSERT_TRUE(Result.Exited) << C.Name << " signal " << Result.Signal << " timed out " << Result.TimedOut;
    EXPECT_EQ(Result.ExitCode, C.ExitCode) << C.Name;
    if (C.Output) {
      EXPECT_EQ(Result.Stdout, Lines(*C.Output)) << C.Name;
    } else {
      EXPECT_EQ(Result.Stdout.find("Usage"), std::string::npos) << C.Name;
    }
    EXPECT_EQ(FilesIn(Board), Without(C.Deleted)) << C.Name;
  }
}

TEST_F(DoorProgram, NamesTheDoorRecordByTheNodeNumber) {
  // The log is named by the text of the node, the door record by its number in one byte: "01"
  // gives 1, and 300 - 256 gives 44. Both records are too short on purpose, so the error message
  // tells which one was opened.
  Board.WriteFile("QVRDOOR.1", "short");
  Board.WriteFile("QVRDOOR.44", "short");
  for (const std::string Node : {"01", "300"}) {
    ProcessResult Result = Run({Node, "0", "0", "D"});
    std::string Record = Node == "01" ? "QVRDOOR.1" : "QVRDOOR.44";
    EXPECT_EQ(Result.Stdout, "Cannot read the door-information record " + Board.Directory() + "\\" + Record +
                                 ": the file is shorter than one record\n");
    EXPECT_EQ(Result.ExitCode, ENODATA) << Node;
    EXPECT_TRUE(Board.Exists("TRANSFER." + Node)) << "the old log stays when the door ends early";
  }
}

TEST_F(DoorProgram, WithoutQuiverLooksInTheRootDirectory) {
  ProcessOptions Options;
  // Removed and not merely left out, since the environment of the test run may hold QUIVER itself.
  // Run can't be used here because it sets the variable.
  Options.Unset = {"QUIVER"};
  Options.Environment = {"QVRZ_CONSOLE=none"};
  ProcessResult Result = RunProcess(QVRZ_BINARY, {"1"}, Options);
  EXPECT_EQ(Result.Stdout, Lines({FirstBanner, Rule(), "\u25A0 \\CONFIG.1 does not exist!", Usage}));
  EXPECT_EQ(Result.Stderr, "qvrz: QUIVER is not set, so CONFIG.<node> is looked for in the root directory\n");
  EXPECT_EQ(Result.ExitCode, 0);
}

// What the door assumed goes to standard error, one line each; standard
// output (the console, or the caller's line) holds exactly what it holds
// without the hint.
TEST_F(DoorProgram, HintsOnStandardErrorWhatItAssumed) {
  // Reading /dev/null meets end of file at once, so a line bound to it has no peer that could keep
  // a transfer going.
  int Silent = open("/dev/null", O_RDONLY);
  ASSERT_GE(Silent, 0);
  struct HintCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::vector<std::string> Environment;
    std::string Stdout;  // "-": not looked at
    std::string Stderr;
  };
  const std::string List = Board.PathOf("NOLIST");
  // Port 0 ends a run early, which leaves the baud rate hint alone on standard error. The whole
  // word has to be a number: "2400x" is refused, while 0 and the hexadecimal "$E100" (57600) pass
  // without a hint.
  const HintCase Cases[] = {
      {"baud rate not a number", {"1", "0", "abc", "D", "LIST"}, {}, "Comport not found!\n",
       "qvrz: the baud rate \"abc\" is not a number; 57600 is used\n"},
      {"baud rate with trailing letters", {"1", "0", "2400x", "D", "LIST"}, {}, "Comport not found!\n",
       "qvrz: the baud rate \"2400x\" is not a number; 57600 is used\n"},
      {"baud rate 0", {"1", "0", "0", "D", "LIST"}, {}, "Comport not found!\n", ""},
      {"baud rate in hexadecimal", {"1", "0", "$E100", "D", "LIST"}, {}, "Comport not found!\n", ""},
      {"baud rate missing", {"1", "0"}, {}, "-", ""},
      {"download list missing", {"1", "1", "2400", "D", List}, {"QVRZ_COM1=fd:" + std::to_string(Silent)}, "",
       "qvrz: the download list " + List + " does not exist; receiving into " + List + " instead\n"},
      {"download list present", {"1", "1", "2400", "D", Board.PathOf("CONFIG.1")},
       {"QVRZ_COM1=fd:" + std::to_string(Silent)}, "", ""},
      {"line bound", {"1", "1", "2400", "U", Board.Directory()}, {"QVRZ_COM1=fd:" + std::to_string(Silent)}, "", ""},
  };
  for (const auto& C : Cases) {
    ProcessOptions Options;
    Options.Environment = {"QUIVER=" + Board.Directory(), "QVRZ_CONSOLE=none", "QVRZ_COM1=/nonexistent/qvrz-line"};
    Options.Environment.insert(Options.Environment.end(), C.Environment.begin(), C.Environment.end());
    // The number in "fd:<n>" means the same open file in the door only if the descriptor is
    // inherited.
    Options.InheritedFds = {Silent};
    ProcessResult Result = RunProcess(QVRZ_BINARY, C.Arguments, Options);
    ASSERT_TRUE(Result.Exited) << C.Name;
    EXPECT_EQ(Result.ExitCode, 0) << C.Name;
    if (C.Stdout != "-") {
      EXPECT_EQ(Result.Stdout, C.Stdout) << C.Name;
    }
    EXPECT_EQ(Result.Stderr, C.Stderr) << C.Name;
  }
  close(Silent);
}

// An unbound port names the device it falls back to before the door waits on
// it; COM8 is /dev/ttyS7, which opens or fails, and either way the hint comes first.
TEST_F(DoorProgram, NamesTheDeviceOfAnUnboundPort) {
  ProcessOptions Options;
  Options.Environment = {"QUIVER=" + Board.Directory(), "QVRZ_CONSOLE=none"};
  Options.Unset = {"QVRZ_COM8"};
  // The door may wait on a real serial device, so the run is cut after three seconds and its exit
  // is not checked.
  Options.TimeLimitMs = 3000;
  ProcessResult Result = RunProcess(QVRZ_BINARY, {"1", "8", "2400", "U", Board.Directory()}, Options);
  // Only the first line is compared. If there is no newline, npos + 1 wraps to 0 and the text is
  // empty, which fails the comparison.
  EXPECT_EQ(Result.Stderr.substr(0, Result.Stderr.find('\n') + 1),
            "qvrz: QVRZ_COM8 is not set, so COM8 is /dev/ttyS7\n");
}

// --help and --version answer only as the whole command line; among the
// board's words they are parameters like any other.
TEST_F(DoorProgram, AnswersHelpAndVersionOnlyAsTheSoleArgument) {
  // This local hides the fixture's Board in this test; Run still uses the fixture's.
  ProcessResult Board = RunProcess(BoardTool(), {"--version"});
  ASSERT_EQ(Board.ExitCode, 0);
  ASSERT_TRUE(Board.Stdout.starts_with("qvrz-board ")) << Board.Stdout;
  // The line end stays in Version, so the size check refuses a bare newline and the comparison
  // with the door's answer covers the newline too.
  const std::string Version = Board.Stdout.substr(std::string("qvrz-board ").size());
  ASSERT_GT(Version.size(), 1u);

  ProcessOptions Options;
  Options.Unset = {"QUIVER"};
  ProcessResult Help = RunProcess(QVRZ_BINARY, {"--help"}, Options);
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_EQ(Help.Stderr, "");
  EXPECT_TRUE(Help.Stdout.starts_with("usage: qvrz <node> <comport> <baudrate> <D/U> <path>")) << Help.Stdout;
  for (const char* Word : {"-RTS", "-FAST", "QVRZ_FAST", "QUIVER", "QVRZ_COM<n>", "telnet:", "DSZLOG", "QVRZ_LOG", "QVRZ_DRIVE_<X>", "QVRZ_CONSOLE",
                           "QVRZ_SCREEN_DUMP", "QVRZ_EXIT_STATUS", "QVRZ_PARTIAL", "QVRZ_NAME_CASE", "QVRZ_LIST_BASE",
                           "QVRZ_CONF", "--settings", "qvrz(1)"})
    EXPECT_NE(Help.Stdout.find(Word), std::string::npos) << Word;

  ProcessResult Own = RunProcess(QVRZ_BINARY, {"--version"}, Options);
  EXPECT_EQ(Own.ExitCode, 0);
  EXPECT_EQ(Own.Stdout, "qvrz " + Version) << "one version for both programs";

  // "--help " with a trailing blank is not the option itself, so it counts as a board parameter.
  const std::vector<std::vector<std::string>> BoardLines = {{"--help", "1"}, {"1", "--version"}, {"--help "}};
  for (const auto& Arguments : BoardLines) {
    ProcessResult Result = Run(Arguments);
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_NE(Result.Stdout.find(Usage), std::string::npos) << "the door's own usage lines: " << Arguments[0];
    // The search minds case, so the door's own "Usage: QVRZ" does not match.
    EXPECT_EQ(Result.Stdout.find("usage: qvrz"), std::string::npos) << Arguments[0];
  }
}

TEST_F(DoorProgram, KeepsStandardOutputForALineOnStandardOutput) {
  // Both bindings put the line on descriptor 1, where operator text would mix with the transfer's
  // bytes; it has to move to standard error unchanged.
  for (const char* Binding : {"QVRZ_COM1=stdio", "QVRZ_COM1=fd:1"}) {
    ProcessResult Result = Run({"1", "1", "38400"}, {Binding});
    EXPECT_EQ(Result.Stdout, "") << Binding;
    EXPECT_EQ(Result.Stderr, Lines({SecondBanner, Rule(), Usage})) << Binding;
    EXPECT_EQ(Result.ExitCode, 0) << Binding;
  }
}

}  // namespace
