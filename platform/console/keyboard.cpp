// The terminal as the PC's keyboard.
//
// Raw mode here means: no line editing, no echo, no flow control characters
// taken by the terminal, reads that return at once. Signal generation stays on,
// so Ctrl-C still ends the door; the handlers restore the mode before the
// signal takes its default course. The saved mode and the restore text live in
// plain arrays so that a signal handler may use them.
#include "platform/console/keyboard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/pc/wait.h"

KeyboardState Keyboard;

namespace {
constexpr uint8_t Escape = 27;
const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TerminalMode {
  int Fd = -1;  // terminal whose mode was changed, -1 when nothing to restore
  termios Saved{};
  char RestoreText[64] = {};
  size_t RestoreLength = 0;
  bool HandlersInstalled = false;
};
TerminalMode Mode;

void RestoreMode() {
  if (Mode.Fd < 0) return;
  tcsetattr(Mode.Fd, TCSANOW, &Mode.Saved);
  ssize_t Written = write(Mode.Fd, Mode.RestoreText, Mode.RestoreLength);
  (void)Written;
}

void RestoreAndEnd(int Signal) {
  RestoreMode();
  signal(Signal, SIG_DFL);
  raise(Signal);
}

void InstallHandlers() {
  if (Mode.HandlersInstalled) return;
  Mode.HandlersInstalled = true;
  for (int Signal : EndingSignals) {
    struct sigaction Old {};
    sigaction(Signal, nullptr, &Old);
    // A signal the door ignores, or one the line already turns into a hang-up
    // (SIGHUP, SIGTERM), keeps its handler: the door then ends in order and
    // restores the terminal itself.
    if (Old.sa_handler != SIG_DFL) continue;
    struct sigaction New {};
    New.sa_handler = RestoreAndEnd;
    sigemptyset(&New.sa_mask);
    sigaction(Signal, &New, nullptr);
  }
  atexit(RestoreMode);
}

void QueueKey(uint8_t Key) {
  if (Keyboard.KeyCount == KeyQueueSize) return;  // a full queue drops keys, as the PC's buffer does
  Keyboard.Keys[(Keyboard.KeyHead + Keyboard.KeyCount) % KeyQueueSize] = Key;
  ++Keyboard.KeyCount;
}

// Length of the escape sequence that starts at Bytes[0] (ESC), or 0 for a lone ESC.
size_t EscapeSequenceLength(std::string_view Bytes) {
  if (Bytes.size() < 2) return 0;
  if (Bytes[1] == 'O') return Bytes.size() >= 3 ? 3 : 2;
  if (Bytes[1] != '[') return 0;
  size_t Length = 2;
  while (Length < Bytes.size() && static_cast<uint8_t>(Bytes[Length]) >= 0x20 &&
         static_cast<uint8_t>(Bytes[Length]) <= 0x3F)
    ++Length;
  return Length < Bytes.size() ? Length + 1 : Length;
}
}  // namespace

bool KeyboardStart(int Fd, std::string_view RestoreText) {
  termios Raw{};
  if (tcgetattr(Fd, &Raw) != 0) return false;
  Mode.Saved = Raw;
  Mode.RestoreLength = std::min(RestoreText.size(), sizeof Mode.RestoreText - 1);
  memcpy(Mode.RestoreText, RestoreText.data(), Mode.RestoreLength);
  Raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  Raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  Raw.c_cc[VMIN] = 0;
  Raw.c_cc[VTIME] = 0;
  if (tcsetattr(Fd, TCSANOW, &Raw) != 0) return false;
  Mode.Fd = Fd;
  Keyboard.Fd = Fd;
  WatchKeyboard(Fd, KeyboardRead);
  InstallHandlers();
  return true;
}

void KeyboardQueueInput(std::string_view Bytes) {
  size_t At = 0;
  while (At < Bytes.size()) {
    uint8_t Byte = static_cast<uint8_t>(Bytes[At]);
    size_t Skip = Byte == Escape ? EscapeSequenceLength(Bytes.substr(At)) : 0;
    if (Skip == 0) {
      QueueKey(Byte);
      Skip = 1;
    }
    At += Skip;
  }
}

void KeyboardRead() {
  if (Keyboard.Fd < 0) return;
  char Bytes[64];
  ssize_t Count = read(Keyboard.Fd, Bytes, sizeof Bytes);
  if (Count > 0) KeyboardQueueInput(std::string_view(Bytes, static_cast<size_t>(Count)));
}

uint8_t KeyboardTakeKey() {
  if (Keyboard.KeyCount == 0) return 0;
  uint8_t Key = Keyboard.Keys[Keyboard.KeyHead];
  Keyboard.KeyHead = (Keyboard.KeyHead + 1) % KeyQueueSize;
  --Keyboard.KeyCount;
  return Key;
}

void KeyboardStop() {
  RestoreMode();
  Mode.Fd = -1;
  Keyboard.Fd = -1;
  WatchKeyboard(-1, nullptr);
}
