// The line_sim program: options per direction, results as name=value lines, exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>

#include "tests/support/line_relay_harness.h"

namespace {

// Runs the line_sim binary through a shell and checks its exit code and the name=value lines it
// prints. RunLineSim collects both in a ToolRun, and the fixture gives each test its own directory
// with a 200000-byte input file, removed afterwards. The programs on the line run in that
// directory, so the tests can read back what came out at the far end.
struct ToolRun {
  int ExitCode = -1;
  std::map<std::string, std::string> Results;
};

ToolRun RunLineSim(const std::string& Dir, const std::string& Arguments) {
  // The shell's status is that of its last command, so once cd succeeds the status seen by pclose
  // is line_sim's own.
  std::string Command = "cd '" + Dir + "' && '" QVRZ_TOOLS_DIR "/line_sim' " + Arguments + " 2>/dev/null";
  ToolRun Run;
  FILE* Out = popen(Command.c_str(), "r");
  if (!Out) return Run;
  char Line[256];
  while (fgets(Line, sizeof Line, Out)) {
    std::string Text(Line);
    size_t Equals = Text.find('=');
    // Lines without '=' are skipped. The length leaves out the '=' and the newline kept by fgets:
    // "cut=0\n" has 6 characters with '=' at 3, so 6 - 3 - 2 = 1 character remains, "0".
    if (Equals != std::string::npos)
      Run.Results[Text.substr(0, Equals)] = Text.substr(Equals + 1, Text.size() - Equals - 2);
  }
  int Status = pclose(Out);
  Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Run;
}

struct LineSimTool : testing::Test {
  std::string Dir = MakeTempDirectory();
  void SetUp() override { WriteFileBytes(Dir + "/in", RandomBytes(200000, 2)); }
  void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }
};

}  // namespace

TEST_F(LineSimTool, AppliesOptionsToTheDirectionsNamed) {
  ToolRun Run = RunLineSim(Dir, "--seed 3 --flip-ab 1e-3 --time-limit 30 -- cat in --- sh -c 'cat > out'");
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Results["ab.carried"], "200000");
  EXPECT_NE(Run.Results["ab.flipped"], "0");
  EXPECT_EQ(Run.Results["ba.flipped"], "0");
  EXPECT_EQ(Run.Results["a.exit"], "0");
  EXPECT_EQ(Run.Results["cut"], "0");
  // Only the size is compared, since flips change the content but not the number of bytes.
  EXPECT_EQ(ReadFileBytes(Dir + "/out").size(), 200000u);
}

TEST_F(LineSimTool, ReportsACutAndTheProgramsEnds) {
  ToolRun Run = RunLineSim(Dir, "--cut-after-ab 1000 -- cat in --- sh -c 'cat > out; exit 4'");
  // The tool's own code tells of the cut, while the 4 of the second program is passed on as
  // b.exit.
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Results["ab.carried"], "1000");
  EXPECT_EQ(Run.Results["ab.cut"], "1");
  EXPECT_EQ(Run.Results["cut"], "1");
  EXPECT_EQ(Run.Results["b.exit"], "4");
}

TEST_F(LineSimTool, RefusesBadOptions) {
  for (const char* Arguments : {"--flip x -- cat --- cat", "--rate-ab -- cat --- cat", "--bogus 1 -- cat --- cat",
                                "--a-line tty -- cat --- cat", "-- cat", "--burst 0 -- cat --- cat"}) {
    EXPECT_EQ(RunLineSim(Dir, Arguments).ExitCode, 2) << Arguments;
  }
}
