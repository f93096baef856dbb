// The door's settings files as a sysop meets them: qvrz --settings showing
// every value with the file line or the environment it came from, values from
// a file reaching a real transfer, the environment overriding a file, and
// each kind of bad input said in one line while the transfer goes on with
// what the environment says.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"

namespace {

// Every variable a settings file may set, kept out of the test's runs unless
// a case gives it.
const std::vector<std::string> SettingNames = {
    "QVRZ_CONF",    "QVRZ_FAST",        "QVRZ_EXIT_STATUS", "QVRZ_PARTIAL",   "QVRZ_LOG",   "QVRZ_CONSOLE",
    "QVRZ_SCREEN_DUMP", "QVRZ_NAME_CASE", "QVRZ_LIST_BASE", "QVRZ_COM1",     "QVRZ_COM2",  "DSZLOG"};

// The text after Name on its line of qvrz --settings; "missing" when none.
std::string ShownValue(const std::string& Output, const std::string& Name) {
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.starts_with(Name + " ")) continue;
    size_t Start = Line.find_first_not_of(' ', Name.size());
    return Start == std::string::npos ? "" : Line.substr(Start);
  }
  return "missing";
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { Board.Board.WriteFile("SRC/DATA.BIN", Data); }

  ProcessResult ShowSettings(const std::string& Node, const std::vector<std::string>& Env) {
    ProcessOptions Options;
    Options.Unset = SettingNames;
    Options.Environment = {"QUIVER=" + Board.Board.Directory()};
    Options.Environment.insert(Options.Environment.end(), Env.begin(), Env.end());
    return RunProcess(QVRZ_BINARY, {"--settings", Node, "1", "38400", "U", Board.Path("UP")}, Options);
  }

  // An upload of DATA.BIN from sz with the door's environment made of Env
  // over the usual one; true when it arrived whole and was logged complete.
  bool UploadArrives(const std::vector<std::string>& Env, const std::vector<std::string>& Dropped,
                     ProgramOutcome& Door) {
    std::filesystem::remove_all(Board.Path("UP"));
    std::filesystem::create_directories(Board.Path("UP"));
    LineProgram Program = DoorProgram(Board, 1, "U", Board.Path("UP"));
    std::erase_if(Program.Env, [&](const std::string& Entry) {
      for (const std::string& Name : Dropped)
        if (Entry.starts_with(Name + "=")) return true;
      return false;
    });
    Program.Env.insert(Program.Env.end(), Env.begin(), Env.end());
    RelayOptions Line;
    Line.TimeLimitSeconds = 60;
    RelayedRun Run = RunRelayedPair(Program, PeerProgram({"sz", "-q", "DATA.BIN"}, Board.Path("SRC")), Line);
    Door = Run.A;
    auto Records = Board.Log();
    return Run.A.Exited && Run.A.ExitCode == 0 && FileText(Board.Path("UP/DATA.BIN")) == Data &&
           Records.size() == 1 && Records[0].Failed == 0;
  }

  std::string Home(const std::string& Name) { return Board.Path(Name); }

  FaultBoard Board;
  const std::string Data = std::string(40000, 's');
};

TEST_F(Settings, EachValueIsShownWithWhereItCameFrom) {
  struct ShowCase {
    const char* Name;
    std::string File;  // qvrz.conf in the door home
    std::string Node;
    std::vector<std::string> Env;
    std::string Setting, Shown;
  };
  const std::string Conf = Home("qvrz.conf");
  const std::string NodeFile = "QVRZ_NAME_CASE = offered\n# node 3 looks for lower case\n[node 3]\nQVRZ_NAME_CASE = lower\n";
  const ShowCase Cases[] = {
      {"from the file", "QVRZ_FAST = 1\n", "1", {}, "QVRZ_FAST", "1  (" + Conf + " line 1)"},
      {"names in any case", "  qvrz_fast=1  \n", "1", {}, "QVRZ_FAST", "1  (" + Conf + " line 1)"},
      {"the environment over the file", "QVRZ_FAST = 1\n", "1", {"QVRZ_FAST=0"}, "QVRZ_FAST", "0  (environment)"},
      {"a node's own value", NodeFile, "3", {}, "QVRZ_NAME_CASE", "lower  (" + Conf + " line 4, [node 3])"},
      {"the node as a number", NodeFile, "03", {}, "QVRZ_NAME_CASE", "lower  (" + Conf + " line 4, [node 3])"},
      {"another node's section", NodeFile, "1", {}, "QVRZ_NAME_CASE", "offered  (" + Conf + " line 1)"},
      {"the line of the port", "QVRZ_COM1 = telnet:fd:3\n", "1", {}, "QVRZ_COM1",
       "telnet:fd:3  (" + Conf + " line 1)"},
      {"no file", "", "1", {}, "QVRZ_COM1", "unset: /dev/ttyS0"},
      {"QVRZ_CONF instead of the home's", "QVRZ_FAST = 1\n", "1", {"QVRZ_CONF=" + Home("other.conf")},
       "QVRZ_FAST", "unset: classic pauses, a session per file"},
      {"QVRZ_CONF's values", "", "1", {"QVRZ_CONF=" + Home("other.conf")}, "QVRZ_EXIT_STATUS",
       "1  (" + Home("other.conf") + " line 1)"},
      {"exit status for downloads only", "QVRZ_EXIT_STATUS = downloads\n", "1", {}, "QVRZ_EXIT_STATUS",
       "downloads  (" + Conf + " line 1)"},
  };
  Board.Board.WriteFile("other.conf", "QVRZ_EXIT_STATUS = 1\n");
  for (const ShowCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Conf);
    if (!C.File.empty()) Board.Board.WriteFile("qvrz.conf", C.File);
    ProcessResult Shown = ShowSettings(C.Node, C.Env);
    EXPECT_TRUE(Shown.Exited && Shown.ExitCode == 0) << Shown.Stderr;
    EXPECT_EQ(ShownValue(Shown.Stdout, C.Setting), C.Shown) << Shown.Stdout;
    EXPECT_EQ(Shown.Stderr, "");
  }
  EXPECT_FALSE(FileIsThere(Board.Path("TRANSFER.1"))) << "--settings touches no board file";
}

// The file alone gives the line and the operator log; where the environment
// names the line too, the file's (unusable) line is not taken.
TEST_F(Settings, FileValuesReachTheTransferAndTheEnvironmentOverridesThem) {
  struct ReachCase {
    const char* Name;
    std::string File;
    bool LineInEnvironment;
    bool Logged;
  };
  const ReachCase Cases[] = {
      {"the file binds the line", "QVRZ_COM1 = fd:3\nQVRZ_LOG = " + Board.Path("op.log") + "\n", false, true},
      {"the environment's line wins", "QVRZ_COM1 = tcp:127.0.0.1:9\n", true, false},
  };
  for (const ReachCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Board.Board.WriteFile("qvrz.conf", C.File);
    std::filesystem::remove(Board.Path("op.log"));
    ProgramOutcome Door;
    std::vector<std::string> Dropped;
    if (!C.LineInEnvironment) Dropped.push_back("QVRZ_COM1");
    EXPECT_TRUE(UploadArrives({}, Dropped, Door)) << Door.Errors;
    EXPECT_EQ(Door.Errors, "");
    EXPECT_EQ(FileText(Board.Path("op.log")).find("start upload line fd:3") != std::string::npos, C.Logged);
  }
}

// Unknown names, bad values, a file that cannot be read and a named file that
// is not there: one line each on standard error, the transfer as the
// environment says. A file that cannot be read is said so, never taken as
// empty; the home's file that is simply not there says nothing.
TEST_F(Settings, BadInputIsOneLineAndTheTransferGoesOn) {
  struct BadCase {
    const char* Name;
    std::string File;   // qvrz.conf; "DIR" makes it a directory
    std::vector<std::string> Env;
    std::string Said;   // standard error, whole
  };
  const std::string Conf = Home("qvrz.conf");
  const BadCase Cases[] = {
      {"an unknown name", "QVRZ_FST = 1\n", {}, "qvrz: " + Conf + " line 1: unknown setting QVRZ_FST; not used\n"},
      {"a bad value", "\nQVRZ_PARTIAL = yes\n", {},
       "qvrz: " + Conf + " line 2: QVRZ_PARTIAL \"yes\" is not one of: keep remove; not used\n"},
      {"a bad line binding", "QVRZ_COM1 = ttyS0\n", {},
       "qvrz: " + Conf + " line 1: QVRZ_COM1 \"ttyS0\" is not a device path, stdio, fd:N or tcp:HOST:PORT; not used\n"},
      {"a line that is no setting", "QVRZ_FAST\n", {}, "qvrz: " + Conf + " line 1: \"QVRZ_FAST\" is not NAME = value; not used\n"},
      {"a bad section head", "[nodes 1]\nQVRZ_COM1 = tcp:127.0.0.1:9\n", {},
       "qvrz: " + Conf + " line 1: \"[nodes 1]\" is not a [node N] head; what follows it is not used\n"},
      {"QUIVER in the home's file", "QUIVER = /elsewhere\n", {},
       "qvrz: " + Conf + " line 1: QUIVER cannot be set in the door home's own file; not used\n"},
      {"an unreadable file", "DIR", {}, "qvrz: cannot read " + Conf + ": Is a directory; none of its settings are used\n"},
      {"a named file not there", "", {"QVRZ_CONF=" + Home("gone.conf")},
       "qvrz: the settings file " + Home("gone.conf") + " is not there\n"},
      {"no file at all", "", {}, ""},
  };
  for (const BadCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove_all(Conf);
    if (C.File == "DIR")
      std::filesystem::create_directories(Conf);
    else if (!C.File.empty())
      Board.Board.WriteFile("qvrz.conf", C.File);
    ProgramOutcome Door;
    EXPECT_TRUE(UploadArrives(C.Env, {}, Door)) << Door.Errors;
    EXPECT_EQ(Door.Errors, C.Said);
  }
}

}  // namespace
