// The keyboard: keys as a terminal sends them, the key test and the key read,
// and the terminal's mode while the door reads it.
#include "platform/console/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/console/console.h"

namespace {
// Feeds the global Keyboard in two ways, with bytes queued directly and with bytes read from a
// pseudo-terminal, and takes the keys out again through KeyboardTakeKey or ConsoleReadKey. The
// queue is shared state, so it is reset around each test. The terminal test follows the whole
// cycle of start, read and stop, and compares the terminal's mode before and after.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { Keyboard = {}; }
  void TearDown() override { Keyboard = {}; }
};

std::vector<int> TakeAllKeys() {
  std::vector<int> Keys;
  while (Keyboard.KeyCount != 0) Keys.push_back(KeyboardTakeKey());
  return Keys;
}

struct InputCase { const char* Bytes; std::vector<int> Keys; };
// An Esc counts as a key unless the bytes after it form a sequence: "\x1b[15~x" yields just 'x',
// while "\x1bq" yields 27 and 'q'.
const InputCase InputCases[] = {
    {"\x1b", {27}},
    {"\x1b\x1b", {27, 27}},
    {"\x1b[A", {}},           // cursor up
    {"\x1b[1;5C", {}},        // Ctrl+cursor right
    {"\x1b[15~x", {'x'}},     // F5, then a letter
    {"a\x1bOPb", {'a', 'b'}}, // F1 between two letters
    {"\x1bq", {27, 'q'}},
    {"\r", {13}},
};
}  // namespace

TEST_F(KeyboardTest, DropsTheSequencesOfCursorAndFunctionKeysButKeepsALoneEsc) {
  for (const auto& C : InputCases) {
    KeyboardQueueInput(C.Bytes);
    EXPECT_EQ(TakeAllKeys(), C.Keys) << "input " << testing::PrintToString(std::string(C.Bytes));
  }
}

TEST_F(KeyboardTest, AFullQueueKeepsTheOldestKeys) {
  // One byte more than the queue holds: the Esc at the end is dropped and no earlier key is pushed
  // out.
  KeyboardQueueInput(std::string(KeyQueueSize, 'k') + "\x1b");
  std::vector<int> Keys = TakeAllKeys();
  EXPECT_EQ(Keys, std::vector<int>(KeyQueueSize, 'k'));
  // An empty queue gives 0 rather than waiting.
  EXPECT_EQ(KeyboardTakeKey(), 0);
}

TEST_F(KeyboardTest, TheKeyTestSeesAWaitingKeyAndTheReadTakesIt) {
  EXPECT_EQ(ConsoleReadKey(), 0) << "no key waiting";
  KeyboardQueueInput("\x1b");
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 27);
  EXPECT_EQ(Keyboard.KeyCount, 0);
}

TEST_F(KeyboardTest, ReadsATerminalInRawModeAndRestoresItsMode) {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Master, 0);
  ASSERT_EQ(grantpt(Master), 0);
  ASSERT_EQ(unlockpt(Master), 0);
  int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  ASSERT_GE(Slave, 0);
  termios Before{};
  tcgetattr(Slave, &Before);

  ASSERT_TRUE(KeyboardStart(Slave, "RESTORED"));
  termios During{};
  tcgetattr(Slave, &During);
  EXPECT_EQ(During.c_lflag & (ICANON | ECHO), 0u);
  // ISIG has to stay on, or the terminal would pass Ctrl-C on as an ordinary byte instead of
  // raising the signal.
  EXPECT_NE(During.c_lflag & ISIG, 0u) << "Ctrl-C still ends the door";

  // Nothing has been typed yet, so a read that waited would hang the test here.
  KeyboardRead();
  EXPECT_EQ(Keyboard.KeyCount, 0) << "the read does not wait for a key";
  ASSERT_EQ(write(Master, "\x1b", 1), 1);
  // Polling the slave side makes the next read certain to find the byte; the limit is 5 seconds.
  pollfd Ready{Slave, POLLIN, 0};
  ASSERT_EQ(poll(&Ready, 1, 5000), 1);  // the pty hands the byte over asynchronously
  KeyboardRead();
  EXPECT_EQ(KeyboardTakeKey(), 27);

  KeyboardStop();
  termios After{};
  tcgetattr(Slave, &After);
  EXPECT_EQ(After.c_lflag, Before.c_lflag);
  EXPECT_EQ(After.c_iflag, Before.c_iflag);
  char Restore[16] = {};
  // The master receives what was written to the slave. With echo off, the Esc typed earlier does
  // not come back, so the text given to KeyboardStart stands alone.
  ssize_t Count = read(Master, Restore, sizeof Restore);
  EXPECT_EQ(std::string(Restore, Count > 0 ? size_t(Count) : 0), "RESTORED");
  close(Slave);
  close(Master);
}
