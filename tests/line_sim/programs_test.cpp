// Two programs on one line: their line as standard input and output or as descriptor 3,
// their exit and their standard error reported, and only they are killed when they outlive
// the line.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/line_relay_harness.h"

// Puts two real programs on the ends of a relayed line with RunRelayedPair and checks what the run
// reports for each of them: exit code or signal, captured output and errors, and the relay's
// counts. The fixture writes 300000 random bytes to a file that the first program usually sends,
// and the second writes what it receives to another file for comparison. The time limit test adds
// a process started outside the harness, which must survive the run.
extern char** environ;

namespace {

struct TwoPrograms : testing::Test {
  std::string Dir = MakeTempDirectory();
  LineBytes Data = RandomBytes(300000, 1);
  void SetUp() override { WriteFileBytes(Dir + "/in", Data); }
  void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }
};

pid_t StartBystander() {
  pid_t Pid = -1;
  // The arguments are arrays because posix_spawnp takes pointers to non-const char, which string
  // literals do not convert to.
  char Sleep[] = "sleep", Long[] = "1000";
  char* Argv[] = {Sleep, Long, nullptr};
  posix_spawnp(&Pid, "sleep", nullptr, nullptr, Argv, environ);
  return Pid;
}

}  // namespace

TEST_F(TwoPrograms, CarriesAFileAndReportsHowTheyEnded) {
  LineProgram A{{"cat", "in"}, {}, true, false, Dir};
  // The shell expands $MARK from the environment entry given beside the command, so "got it 7"
  // proves that the entry arrived as well as that standard error was captured.
  LineProgram B{{"sh", "-c", "cat > out; echo \"got it $MARK\" >&2; exit 3"}, {"MARK=7"}, true, false, Dir};
  RelayedRun Run = RunRelayedPair(A, B, RelayOptions{});
  EXPECT_TRUE(ReadFileBytes(Dir + "/out") == Data);
  EXPECT_TRUE(Run.A.Exited);
  EXPECT_EQ(Run.A.ExitCode, 0);
  EXPECT_EQ(Run.B.ExitCode, 3);
  EXPECT_EQ(Run.B.Errors, "got it 7\n");
  EXPECT_FALSE(Run.A.Killed || Run.B.Killed);
  EXPECT_EQ(Run.Stats.AtoB.BytesCarried, Data.size());
  EXPECT_FALSE(Run.Stats.Cut);
}

TEST_F(TwoPrograms, GivesTheLineAsDescriptor3) {
  LineProgram A{{"cat", "in"}, {}, true, false, Dir};
  // The first cat empties the line through descriptor 3 until it hangs up. The second copies
  // standard input to standard output, so any bytes found there would stand before "stdout" in
  // Output.
  LineProgram B{{"sh", "-c", "cat <&3 > out; cat; echo stdout"}, {}, false, true, Dir};
  RelayedRun Run = RunRelayedPair(A, B, RelayOptions{});
  EXPECT_TRUE(ReadFileBytes(Dir + "/out") == Data);
  EXPECT_EQ(Run.B.Output, "stdout\n");  // its standard input was not the line
  EXPECT_EQ(Run.B.ExitCode, 0);
}

TEST_F(TwoPrograms, AProgramThatCannotStartLeavesItsPartnerAHangUp) {
  LineProgram A{{"/nonexistent/program"}, {}, true, false, ""};
  LineProgram B{{"sh", "-c", "cat > out"}, {}, true, false, Dir};
  RelayedRun Run = RunRelayedPair(A, B, RelayOptions{});
  EXPECT_FALSE(Run.A.Started);
  EXPECT_NE(Run.A.Errors.find("/nonexistent/program"), std::string::npos);
  EXPECT_EQ(Run.B.ExitCode, 0);
  // The shell creates the file before cat reads, so it exists even though nothing was sent.
  EXPECT_TRUE(ReadFileBytes(Dir + "/out").empty());
}

TEST_F(TwoPrograms, TimeLimitKillsOnlyTheProgramsThatOutliveTheLine) {
  pid_t Bystander = StartBystander();
  ASSERT_GT(Bystander, 0);
  RelayOptions Options;
  Options.TimeLimitSeconds = 0.3;
  LineProgram Echo{{"cat"}, {}, true, false, ""};  // ends when its line hangs up
  // sleep never reads its input, so a hang-up does not end it and only a signal can.
  LineProgram Deaf{{"sleep", "1000"}, {}, true, false, ""};
  RelayedRun Run = RunRelayedPair(Echo, Deaf, Options, 0.5);

  EXPECT_TRUE(Run.Stats.TimedOut);
  EXPECT_FALSE(Run.A.Killed);
  EXPECT_EQ(Run.A.ExitCode, 0);
  EXPECT_TRUE(Run.B.Killed);
  EXPECT_EQ(Run.B.Signal, SIGKILL);
  // With WNOHANG, waitpid gives 0 only while the child is still running; it would give the pid if
  // the child had ended, or -1 if something else had already reaped it.
  EXPECT_EQ(waitpid(Bystander, nullptr, WNOHANG), 0) << "a process it did not start was ended";
  kill(Bystander, SIGKILL);
  waitpid(Bystander, nullptr, 0);
}
