// The console without a terminal: operator lines reach the screen too, nothing
// is shown and no key is seen, and the last screen is dumped at the end.
#include "platform/console/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/lines/caller_line.h"

namespace {
// Drives the console through its global state: operator lines, the choice in QVRZ_CONSOLE, refusal
// of an output that is the caller's line, and the dump at the end. The environment and the port
// are set first, then ConsoleStart settles Console.Kind, which the tests read back. Cases that
// need a real descriptor swap standard output for a socket, or fork a child with a pseudo-terminal
// of its own. Console, Screen, Keyboard, the environment and descriptor 1 are shared by the whole
// process, so a test that changes a descriptor or a port binding has to put it back.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen must start blank with its cursor at the top, since the tests check absolute rows.
    Console = {};
    Screen = {};
    Keyboard = {};
    setenv("QVRZ_CONSOLE", "none", 1);
  }
  void TearDown() override {
    // QVRZ_CONSOLE may stay set because SetUp overwrites it, but a dump path left behind would
    // reach the next test.
    unsetenv("QVRZ_SCREEN_DUMP");
    Console = {};
  }
};
}  // namespace

TEST_F(ConsoleTest, OperatorLinesAreWrittenIntoTheScreenOneRowEach) {
  testing::internal::CaptureStdout();
  ConsoleWriteLine("\xFE one");
  ConsoleWriteLine("two");
  // The same byte takes two forms: standard output gets UTF-8, while the screen cell keeps the
  // CP437 code 0xFE.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\u25A0 one\ntwo\n");
  EXPECT_EQ(ScreenCellAt(1, 1).Character, 0xFE);
  EXPECT_EQ(ScreenCellAt(1, 2).Character, 't');
  // Each line ends with a move to the next row, so two lines from row 1 leave the cursor on row 3.
  EXPECT_EQ(Screen.CursorY, 3);
}

TEST_F(ConsoleTest, WithoutATerminalNoKeyIsEverSeen) {
  ConsoleStart();
  EXPECT_EQ(Console.Kind, ConsoleKind::None);
  // The many calls also show that polling without a terminal never blocks and never starts to
  // report a key.
  for (int Call = 0; Call < 100000; ++Call) ASSERT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0);
}

TEST_F(ConsoleTest, UnknownChoicesShowNothing) {
  setenv("QVRZ_CONSOLE", "printer", 1);
  ConsoleStart();
  EXPECT_EQ(Console.Kind, ConsoleKind::None);
}

// Standard output is the line by the binding's name, or as the same socket
// under another descriptor number.
struct LineOnStandardOutput { const char* Name; bool UseStandardError; uint16_t Port; const char* Binding; };
// The first row has no binding and port 0, so the refusal there follows from UseStandardError
// alone. In the last row "copy" is a marker that the test replaces with the number of a duplicated
// descriptor.
const LineOnStandardOutput LinesOnStandardOutput[] = {
    {"standard error for operator lines", true, 0, nullptr},
    {"stdio", false, 3, "stdio"},
    {"fd:1", false, 1, "fd:1"},
    {"telnet:stdio", false, 2, "telnet:stdio"},
    {"a copy of standard output", false, 1, "copy"},
};

TEST_F(ConsoleTest, StandardOutputIsRefusedWhenItCarriesTheLine) {
  // The copy case puts a socket on descriptor 1, so the real standard output is kept here to be
  // put back.
  int Saved = dup(STDOUT_FILENO);
  for (const auto& C : LinesOnStandardOutput) {
    Console = {};
    setenv("QVRZ_CONSOLE", "stdout", 1);
    int Pair[2] = {-1, -1}, Copy = -1;
    std::string Binding = C.Binding ? C.Binding : "";
    if (Binding == "copy") {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
      // Descriptor 1 and Copy now stand for one socket under two numbers. The binding names Copy,
      // for example fd:7, so comparing the number with 1 would miss that they are the same line.
      dup2(Pair[0], STDOUT_FILENO);
      Copy = dup(Pair[0]);
      Binding = "fd:" + std::to_string(Copy);
    }
    std::string Variable = "QVRZ_COM" + std::to_string(C.Port);
    if (C.Binding) setenv(Variable.c_str(), Binding.c_str(), 1);
    ChooseCallerLine(C.Port);
    ConsoleUseStandardError(C.UseStandardError);
    // Capturing starts just before ConsoleStart, so Said holds its message and nothing from the
    // set-up.
    testing::internal::CaptureStderr();
    ConsoleStart();
    std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Console.Kind, ConsoleKind::None) << C.Name;
    EXPECT_EQ(Said, "qvrz: no status window: standard output is the caller's line\n") << C.Name;
    if (C.Binding) unsetenv(Variable.c_str());
    ChooseCallerLine(0);
    if (Copy >= 0) {
      // Standard output goes back before the next case, otherwise later test output would run into
      // the socket.
      dup2(Saved, STDOUT_FILENO);
      close(Copy);
      close(Pair[0]);
      close(Pair[1]);
    }
  }
  close(Saved);
}

// A standard output that only looks like the line (another socket, an unused
// port's binding) still shows the screen.
TEST_F(ConsoleTest, StandardOutputThatIsNotTheLineShowsTheScreen) {
  int Saved = dup(STDOUT_FILENO);
  int Shown[2], Line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Shown), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Line), 0);
  dup2(Shown[0], STDOUT_FILENO);
  setenv("QVRZ_CONSOLE", "stdout", 1);
  // The line is a different socket from the one on descriptor 1, so nothing stands in the way of
  // showing the screen.
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Line[0])).c_str(), 1);
  // Port 2 is bound to standard output but port 1 is chosen, so this binding must not count.
  setenv("QVRZ_COM2", "stdio", 1);
  ChooseCallerLine(1);
  ConsoleStart();
  EXPECT_EQ(Console.Kind, ConsoleKind::StandardOutput);
  ScreenWrite("on the screen");
  ConsoleFinish();
  // This replaces the socket on descriptor 1. Together with the close of Shown[0] it drops the
  // writing end, without which the read loop below would wait for more instead of reaching end of
  // file.
  dup2(Saved, STDOUT_FILENO);
  close(Saved);
  close(Shown[0]);
  std::string Text;
  char Buffer[4096];
  for (ssize_t Count; (Count = read(Shown[1], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, size_t(Count));
  // The text is searched for rather than compared whole, because the output also carries what
  // draws the rest of the screen.
  EXPECT_NE(Text.find("on the screen"), std::string::npos);
  unsetenv("QVRZ_COM1");
  unsetenv("QVRZ_COM2");
  ChooseCallerLine(0);
  for (int Fd : {Shown[1], Line[0], Line[1]}) close(Fd);
}

TEST_F(ConsoleTest, FinishWritesTheScreenDumpOnce) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char Directory[] = "/tmp/qvrz_console_XXXXXX";
  ASSERT_NE(mkdtemp(Directory), nullptr);
  std::string Path = std::string(Directory) + "/screen.txt";
  setenv("QVRZ_SCREEN_DUMP", Path.c_str(), 1);
  ConsoleStart();
  ScreenGotoXY(5, 3);
  ScreenWrite("\xDB\xB0 dump");
  ConsoleFinish();

  std::ifstream Dump(Path);
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(Dump, Line);) Lines.push_back(Line);
  ASSERT_EQ(Lines.size(), 25u);
  // Row 3 is index 2. Starting at column 5 leaves 4 spaces, then come 2 block characters and the 5
  // characters of " dump": 11 cells, so 69 spaces fill the row to 80.
  EXPECT_EQ(Lines[2], "    \u2588\u2591 dump" + std::string(80 - 11, ' '));
  EXPECT_EQ(Lines[24], std::string(80, ' '));

  // A second finish that wrote the file again would bring this text into it.
  ScreenWrite("later");
  ConsoleFinish();
  std::ifstream Again(Path);
  std::stringstream Text;
  Text << Again.rdbuf();
  EXPECT_EQ(Text.str().find("later"), std::string::npos) << "only the first finish writes";
  unlink(Path.c_str());
  rmdir(Directory);
}

// A door whose controlling terminal is the caller's line: no window, the
// terminal's mode as it was, no keyboard, and a console asked for by name is
// refused in one line on standard error (here a pipe, not the line).
struct TerminalLineCase { const char* Choice; const char* Said; };
// Without a choice, or with an empty one, the console stays away silently; naming tty earns the
// message.
const TerminalLineCase TerminalLineCases[] = {
    {nullptr, ""},
    {"", ""},
    {"tty", "qvrz: no status window: the controlling terminal is the caller's line\n"},
};

TEST_F(ConsoleTest, TheControllingTerminalThatIsTheLineIsLeftAlone) {
  for (const auto& C : TerminalLineCases) {
    int Master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(grantpt(Master), 0);
    ASSERT_EQ(unlockpt(Master), 0);
    std::string Slave = ptsname(Master);
    int Said[2];
    ASSERT_EQ(pipe(Said), 0);
    // A controlling terminal belongs to a session, so the case runs in a child that can start its
    // own and leaves the test runner's terminal alone.
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid comes
      // first.
      setsid();
      int Terminal = open(Slave.c_str(), O_RDWR);
      // Status 2 marks a failed set-up and 1 a failed check. _exit leaves without running the exit
      // handlers copied from the test runner.
      if (Terminal < 0 || ioctl(Terminal, TIOCSCTTY, 0) != 0) _exit(2);
      dup2(Terminal, 0);
      dup2(Terminal, 1);
      // Standard error goes to the pipe so that the parent can read the message apart from the
      // terminal.
      dup2(Said[1], 2);
      termios Before{}, After{};
      tcgetattr(0, &Before);
      if (C.Choice)
        setenv("QVRZ_CONSOLE", C.Choice, 1);
      else
        unsetenv("QVRZ_CONSOLE");
      setenv("QVRZ_COM1", "stdio", 1);
      ChooseCallerLine(1);
      ConsoleStart();
      tcgetattr(0, &After);
      bool Untouched = Before.c_lflag == After.c_lflag && Before.c_iflag == After.c_iflag &&
                       Before.c_cc[VMIN] == After.c_cc[VMIN];
      _exit(Console.Kind == ConsoleKind::None && Keyboard.Fd < 0 && Untouched ? 0 : 1);
    }
    // While the parent held this writing end, its read loop could not see end of file after the
    // child exits.
    close(Said[1]);
    std::string Text;
    char Buffer[256];
    for (ssize_t Count; (Count = read(Said[0], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, size_t(Count));
    close(Said[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    // The master stays open until the child has ended, since closing it would hang up the child's
    // terminal.
    close(Master);
    std::string Name = C.Choice ? std::string("QVRZ_CONSOLE=") + C.Choice : "QVRZ_CONSOLE unset";
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Name << ": a window, a keyboard or a changed mode";
    EXPECT_EQ(Text, C.Said) << Name;
  }
}
