// make install into a staging directory: both programs, both manual pages
// (compressed), the documentation and the licence land below DESTDIR/PREFIX,
// and the installed programs run; from the build tree of the tests, and from a
// fresh clone on which nothing has been built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run_process.h"
#include "support/temp_board.h"

namespace {

struct InstallCase {
  std::string Prefix;  // empty: the Makefile's default
  std::string Installed;
};
const InstallCase Installs[] = {{"", "/usr/local"}, {"/opt/qvrz", "/opt/qvrz"}};

bool Executable(const std::string& Path) {
  struct stat Info {};
  return stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && (Info.st_mode & S_IXUSR);
}

// make in Directory with Arguments; fails the test unless it succeeds.
void Make(const std::string& Directory, std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), {"-s", "-C", Directory});
  ProcessOptions Options;
  Options.TimeLimitMs = 240000;
  ProcessResult Made = RunProcess("make", Arguments, Options);
  ASSERT_TRUE(Made.Exited && Made.ExitCode == 0) << Made.Stdout << Made.Stderr;
}

// What an install below Root holds, and that its programs run.
void ExpectInstalled(const std::string& Root, const std::string& Stage) {
  EXPECT_TRUE(Executable(Root + "/bin/qvrz")) << Root;
  EXPECT_TRUE(Executable(Root + "/bin/qvrz-board")) << Root;
  for (const char* File : {"/share/man/man1/qvrz.1.gz", "/share/man/man1/qvrz-board.1.gz",
                           "/share/doc/qvrz/README.md", "/share/doc/qvrz/copyright",
                           "/share/doc/qvrz/changelog.gz", "/share/doc/qvrz/examples/SKIP.LST"})
    EXPECT_TRUE(std::filesystem::is_regular_file(Root + File)) << Root << File;
  ProcessResult Copyright = RunProcess("cat", {Root + "/share/doc/qvrz/copyright"});
  EXPECT_NE(Copyright.Stdout.find("License: Expat"), std::string::npos) << Copyright.Stdout;
  ProcessResult Page = RunProcess("sh", {"-c", "gzip -dc " + Root + "/share/man/man1/qvrz.1.gz"});
  EXPECT_TRUE(Page.Stdout.starts_with(".TH QVRZ 1")) << "a gzip-compressed manual page";
  for (const char* Part : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES", "QUIVER",
                           "QVRZ_COM<n>", "telnet:", "DSZLOG", "QVRZ_LOG", "QVRZ_CONSOLE", "QVRZ_SCREEN_DUMP",
                           "QVRZ_DRIVE_<X>", "QVRZ_FAST", "QVRZ_EXIT_STATUS", "QVRZ_PARTIAL"})
    EXPECT_NE(Page.Stdout.find(Part), std::string::npos) << "qvrz(1) has " << Part;
  ProcessResult Help = RunProcess(Root + "/bin/qvrz-board", {"--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_NE(Help.Stdout.find("qvrz-board init"), std::string::npos) << Help.Stdout;
  ProcessOptions NoBoard;
  NoBoard.Environment = {"QVRZ_CONSOLE=none", "QUIVER=" + Stage};
  ProcessResult Door = RunProcess(Root + "/bin/qvrz", {"1", "1", "57600", "U", "x"}, NoBoard);
  EXPECT_EQ(Door.ExitCode, 0);
  EXPECT_NE((Door.Stdout + Door.Stderr).find("does not exist"), std::string::npos) << Door.Stdout;
}

}  // namespace

TEST(MakeInstall, PutsTheProgramsAndManualPagesBelowDestdirAndPrefix) {
  const std::string Build = std::filesystem::path(QVRZ_BINARY).parent_path().string();
  for (const InstallCase& Case : Installs) {
    TempBoard Stage;
    std::vector<std::string> Arguments = {"install", "BUILD=" + Build, "JOBS=1",
                                          "DESTDIR=" + Stage.Directory()};
    if (!Case.Prefix.empty()) Arguments.push_back("PREFIX=" + Case.Prefix);
    Make(QVRZ_SOURCE_DIR, Arguments);
    if (::testing::Test::HasFatalFailure()) return;
    ExpectInstalled(Stage.Directory() + Case.Installed, Stage.Directory());
  }
}

// A sysop's first step: clone, then `make install`, with no `make` before it.
// The clone holds what is committed, as any clone would.
TEST(MakeInstall, WorksOnAFreshCloneWithoutAMakeFirst) {
  ProcessResult Git = RunProcess("git", {"-C", QVRZ_SOURCE_DIR, "rev-parse", "--is-inside-work-tree"});
  if (Git.ExitCode != 0) GTEST_SKIP() << "the source is not a git checkout: " << Git.Stderr;
  for (const InstallCase& Case : Installs) {
    TempBoard Stage;
    std::string Clone = Stage.PathOf("qvrz");
    ProcessResult Cloned =
        RunProcess("git", {"-c", "safe.directory=*", "clone", "-q", QVRZ_SOURCE_DIR, Clone});
    ASSERT_EQ(Cloned.ExitCode, 0) << Cloned.Stderr;
    std::vector<std::string> Arguments = {"install", "JOBS=2", "DESTDIR=" + Stage.PathOf("root")};
    if (!Case.Prefix.empty()) Arguments.push_back("PREFIX=" + Case.Prefix);
    Make(Clone, Arguments);
    if (::testing::Test::HasFatalFailure()) return;
    ExpectInstalled(Stage.PathOf("root") + Case.Installed, Stage.Directory());
  }
}
