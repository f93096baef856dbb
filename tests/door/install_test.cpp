// make install into a staging directory: both programs, both manual pages
// (compressed) and the documentation land below DESTDIR/PREFIX, and the
// installed programs run.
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

}  // namespace

TEST(MakeInstall, PutsTheProgramsAndManualPagesBelowDestdirAndPrefix) {
  const std::string Build = std::filesystem::path(QVRZ_BINARY).parent_path().string();
  for (const InstallCase& Case : Installs) {
    TempBoard Stage;
    std::vector<std::string> Arguments = {"-s", "-C", QVRZ_SOURCE_DIR, "install", "BUILD=" + Build,
                                          "JOBS=1", "DESTDIR=" + Stage.Directory()};
    if (!Case.Prefix.empty()) Arguments.push_back("PREFIX=" + Case.Prefix);
    ProcessOptions Options;
    Options.TimeLimitMs = 240000;
    ProcessResult Made = RunProcess("make", Arguments, Options);
    ASSERT_TRUE(Made.Exited && Made.ExitCode == 0) << Made.Stdout << Made.Stderr;

    std::string Root = Stage.Directory() + Case.Installed;
    EXPECT_TRUE(Executable(Root + "/bin/qvrz")) << Root;
    EXPECT_TRUE(Executable(Root + "/bin/qvrz-board")) << Root;
    for (const char* File : {"/share/man/man1/qvrz.1.gz", "/share/man/man1/qvrz-board.1.gz",
                             "/share/doc/qvrz/README.md", "/share/doc/qvrz/copyright",
                             "/share/doc/qvrz/changelog.gz", "/share/doc/qvrz/examples/SKIP.LST"})
      EXPECT_TRUE(std::filesystem::is_regular_file(Root + File)) << Root << File;
    ProcessResult Page = RunProcess("sh", {"-c", "gzip -dc " + Root + "/share/man/man1/qvrz.1.gz"});
    EXPECT_TRUE(Page.Stdout.starts_with(".TH QVRZ 1")) << "a gzip-compressed manual page";
    for (const char* Part : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES", "QUIVER",
                             "QVRZ_COM<n>", "telnet:", "DSZLOG", "QVRZ_LOG", "QVRZ_CONSOLE", "QVRZ_SCREEN_DUMP",
                             "QVRZ_DRIVE_<X>", "QVRZ_FAST"})
      EXPECT_NE(Page.Stdout.find(Part), std::string::npos) << "qvrz(1) has " << Part;
    ProcessResult Help = RunProcess(Root + "/bin/qvrz-board", {"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_NE(Help.Stdout.find("qvrz-board init"), std::string::npos) << Help.Stdout;
    ProcessOptions NoBoard;
    NoBoard.Environment = {"QVRZ_CONSOLE=none", "QUIVER=" + Stage.Directory()};
    ProcessResult Door = RunProcess(Root + "/bin/qvrz", {"1", "1", "57600", "U", "x"}, NoBoard);
    EXPECT_EQ(Door.ExitCode, 0);
    EXPECT_NE((Door.Stdout + Door.Stderr).find("does not exist"), std::string::npos) << Door.Stdout;
  }
}
