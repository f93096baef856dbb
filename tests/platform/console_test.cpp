// The console without a terminal: operator lines reach the screen too, nothing
// is shown and no key is seen, and the last screen is dumped at the end.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {
// Checks the console without a terminal: operator lines go to standard output and the screen, an
// unknown choice shows nothing, and the dump is written once. Each test starts from cleared
// globals with QVRZ_CONSOLE set to none, changes the environment where needed and then calls
// ConsoleStart. The result is read from Console.Kind, the screen cells or the dump file.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console = {};
    Screen = {};
    Keyboard = {};
    setenv("QVRZ_CONSOLE", "none", 1);
  }
  void TearDown() override {
    // Environment variables outlive a test, so the dump path is removed before another test can
    // finish a console.
    unsetenv("QVRZ_SCREEN_DUMP");
    Console = {};
  }
};
}  // namespace

TEST_F(ConsoleTest, OperatorLinesAreWrittenIntoTheScreenOneRowEach) {
  testing::internal::CaptureStdout();
  ConsoleWriteLine("\xFE one");
  ConsoleWriteLine("two");
  // Standard output carries the UTF-8 form of 0xFE, while the cell checked next still holds the
  // CP437 byte.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\u25A0 one\ntwo\n");
  EXPECT_EQ(ScreenCellAt(1, 1).Character, 0xFE);
  EXPECT_EQ(ScreenCellAt(1, 2).Character, 't');
  EXPECT_EQ(Screen.CursorY, 3);
}

TEST_F(ConsoleTest, WithoutATerminalNoKeyIsEverSeen) {
  ConsoleStart();
  EXPECT_EQ(Console.Kind, ConsoleKind::None);
  for (int Call = 0; Call < 100000; ++Call) ASSERT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0);
}

TEST_F(ConsoleTest, UnknownChoicesShowNothing) {
  setenv("QVRZ_CONSOLE", "printer", 1);
  ConsoleStart();
  EXPECT_EQ(Console.Kind, ConsoleKind::None);
}

struct LineOnStandardOutput { bool UseStandardError; const char* Variable; const char* Binding; };
// The first row binds no port and is refused for the use of standard error alone. The others name
// descriptor 1 as "stdio" and as "fd:1", on different ports.
const LineOnStandardOutput LinesOnStandardOutput[] = {
    {true, nullptr, nullptr},
    {false, "QVRZ_COM3", "stdio"},
    {false, "QVRZ_COM1", "fd:1"},
};

TEST_F(ConsoleTest, StandardOutputIsRefusedWhenItCarriesTheLine) {
  for (const auto& C : LinesOnStandardOutput) {
    // The kind left by the row before must not pass for this row's result.
    Console = {};
    setenv("QVRZ_CONSOLE", "stdout", 1);
    if (C.Variable) setenv(C.Variable, C.Binding, 1);
    ConsoleUseStandardError(C.UseStandardError);
    ConsoleStart();
    EXPECT_EQ(Console.Kind, ConsoleKind::None) << (C.Variable ? C.Binding : "standard error for operator lines");
    // A binding left set would make the next row refuse for the wrong reason.
    if (C.Variable) unsetenv(C.Variable);
  }
}

TEST_F(ConsoleTest, FinishWritesTheScreenDumpOnce) {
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
  // Index 2 is row 3: 4 spaces before column 5, 11 cells up to the end of the text, and 69 spaces
  // to reach 80.
  EXPECT_EQ(Lines[2], "    \u2588\u2591 dump" + std::string(80 - 11, ' '));
  EXPECT_EQ(Lines[24], std::string(80, ' '));

  // The screen changes after the first finish, so a second dump would show up as this word in the
  // file.
  ScreenWrite("later");
  ConsoleFinish();
  std::ifstream Again(Path);
  std::stringstream Text;
  Text << Again.rdbuf();
  EXPECT_EQ(Text.str().find("later"), std::string::npos) << "only the first finish writes";
  unlink(Path.c_str());
  rmdir(Directory);
}
