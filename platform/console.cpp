// The console's terminal side: choosing where the screen is shown, showing its
// changes at a bounded rate, polling the keyboard cheaply, and the ending.
//
// A transfer calls the display for every subpacket and asks for a key before
// every byte, so both are rate-limited on wall time: the screen is sent at most
// every 50 ms (and at once when asked or at the end), and the keyboard is read
// at most every 20 ms. ConsoleKeyPressed only counts down; the count between
// clock checks adapts so that the clock is read about once a millisecond
// whether the caller asks a million times a second or once per slow wait.
#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/screen_render.h"

ConsoleState Console;

namespace {
constexpr int64_t ShowPeriodNs = 50'000'000;
constexpr int64_t KeyPollPeriodNs = 20'000'000;
constexpr int64_t ClockCheckNs = 1'000'000;
constexpr uint32_t MaxPollInterval = 1u << 16;
constexpr uint32_t InactivePollInterval = 1u << 30;
constexpr int MaxScannedDescriptor = 1024;
constexpr std::string_view RestoreText = "\x1b[0m\x1b[?25h";

[[maybe_unused]] const int FinishAtExit = atexit(ConsoleFinish);

int64_t WallNs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

bool Showing() { return Console.Kind == ConsoleKind::Terminal || Console.Kind == ConsoleKind::StandardOutput; }

bool SameDevice(int Fd, const struct stat& Device) {
  struct stat Info {};
  return fstat(Fd, &Info) == 0 && S_ISCHR(Info.st_mode) && Info.st_rdev == Device.st_rdev;
}

bool StandardDescriptorsAreTheLine() {
  if (Console.UseStandardError) return true;
  for (int Port = 1; Port <= 8; ++Port) {
    const char* Binding = getenv(("QVRZ_COM" + std::to_string(Port)).c_str());
    if (Binding && (!strcmp(Binding, "stdio") || !strcmp(Binding, "fd:0") || !strcmp(Binding, "fd:1")))
      return true;
  }
  return false;
}

// True when the caller's line is the terminal Fd: another descriptor of the
// door refers to the same device, or standard input and output are the line and
// the terminal at once.
bool LineIsTerminal(int Fd) {
  struct stat Terminal {};
  if (fstat(Fd, &Terminal) != 0) return true;
  bool StandardIsLine = StandardDescriptorsAreTheLine();
  for (int Other = 0; Other < MaxScannedDescriptor; ++Other) {
    if (Other == Fd || (Other <= 2 && !StandardIsLine)) continue;
    if (SameDevice(Other, Terminal)) return true;
  }
  return false;
}

void WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    ssize_t Written = write(Fd, Bytes.data(), Bytes.size());
    if (Written <= 0) return;  // a terminal that is gone takes nothing more
    Bytes.remove_prefix(static_cast<size_t>(Written));
  }
}

void OpenTerminal() {
  int Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return;
  if (LineIsTerminal(Fd) || !KeyboardStart(Fd, RestoreText)) {
    close(Fd);
    return;
  }
  Console.Kind = ConsoleKind::Terminal;
  Console.OutputFd = Fd;
  Console.OwnsOutputFd = true;
}

void UseStandardOutput() {
  if (StandardDescriptorsAreTheLine()) return;
  Console.Kind = ConsoleKind::StandardOutput;
  Console.OutputFd = STDOUT_FILENO;
}

void Show(int64_t Now) {
  if (Console.Repaint) Console.Pending += "\x1b[?25l";
  RenderScreenChanges(Console.Shown, Screen.Cells, Console.Repaint, Console.Pending);
  Console.Repaint = false;
  Screen.Changed = false;
  Console.LastShowNs = Now;
  WriteAll(Console.OutputFd, Console.Pending);
  Console.Pending.clear();
}

void RefreshAt(int64_t Now) {
  if (!Showing() || !Screen.Changed || Now - Console.LastShowNs < ShowPeriodNs) return;
  Show(Now);
}

// Adapts the number of calls between clock checks to about one check per millisecond.
void AdaptPollInterval(int64_t Gap) {
  if (Gap > 2 * ClockCheckNs)
    Console.PollInterval = uint32_t(std::max<int64_t>(1, Console.PollInterval * ClockCheckNs / Gap));
  else if (Gap < ClockCheckNs / 2)
    Console.PollInterval = std::min(Console.PollInterval * 2, MaxPollInterval);
  Console.CallsUntilPoll = Console.PollInterval;
}

void WriteScreenDump() {
  const char* Path = getenv("QVRZ_SCREEN_DUMP");
  if (!Path || !*Path) return;
  FILE* Dump = fopen(Path, "w");
  if (!Dump) return;
  std::string Text = ScreenText();
  fwrite(Text.data(), 1, Text.size(), Dump);
  fclose(Dump);
}

// The terminal's cursor goes where the screen's cursor stands, as the PC leaves it.
std::string CursorPlacement() {
  int Row = Screen.WindowTop + Screen.CursorY - 1;
  int Column = Screen.WindowLeft + Screen.CursorX - 1;
  return "\x1b[" + std::to_string(Row) + ";" + std::to_string(Column) + "H";
}
}  // namespace

void ConsoleUseStandardError(bool UseStandardError) { Console.UseStandardError = UseStandardError; }

void ConsoleWriteLine(std::string_view Cp437Text) {
  std::string Line = Cp437TextToUtf8(Cp437Text) + "\n";
  FILE* Out = Console.UseStandardError ? stderr : stdout;
  fwrite(Line.data(), 1, Line.size(), Out);
  fflush(Out);
  ScreenWrite(Cp437Text);
  ScreenNewLine();
  if (Showing() && !Console.Finished) Console.Repaint = true;  // the line went past the picture
}

void ConsoleStart() {
  if (Console.Kind != ConsoleKind::Unchosen) return;
  Console.Kind = ConsoleKind::None;
  const char* Choice = getenv("QVRZ_CONSOLE");
  std::string_view Kind = Choice ? Choice : "tty";
  if (Kind == "tty" || Kind.empty()) OpenTerminal();
  if (Kind == "stdout") UseStandardOutput();
  Console.CallsUntilPoll = Console.PollInterval = 1;
  Console.Repaint = true;
}

void ConsoleRefresh() {
  if (Showing() && Screen.Changed) RefreshAt(WallNs());
}

void ConsoleShowNow() {
  if (Showing()) Show(WallNs());
}

bool ConsolePoll() {
  if (!Showing()) {
    Console.CallsUntilPoll = InactivePollInterval;
    return false;
  }
  int64_t Now = WallNs();
  AdaptPollInterval(Now - Console.LastCheckNs);
  Console.LastCheckNs = Now;
  if (Now - Console.LastPollNs >= KeyPollPeriodNs) {
    Console.LastPollNs = Now;
    KeyboardRead();
    RefreshAt(Now);
  }
  return Keyboard.KeyCount != 0;
}

uint8_t ConsoleReadKey() {
  if (Keyboard.KeyCount == 0) KeyboardRead();
  return KeyboardTakeKey();
}

void ConsoleFinish() {
  if (Console.Finished) return;
  Console.Finished = true;
  if (Showing()) {
    Show(WallNs());
    WriteAll(Console.OutputFd, CursorPlacement() + std::string(RestoreText));
  }
  KeyboardStop();
  if (Console.OwnsOutputFd) close(Console.OutputFd);
  Console.OutputFd = -1;
  Console.Kind = ConsoleKind::None;
  WriteScreenDump();
}
