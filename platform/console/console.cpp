// The console's terminal side: choosing where the screen is shown, showing its
// changes at a bounded rate, polling the keyboard cheaply, and the ending.
//
// A transfer changes the screen for every subpacket and asks for a key before
// every byte, and it may then wait seconds for the line without calling either.
// So the terminal is written by a showing thread of its own: the main thread
// only hands it a copy of the changed screen (ConsoleRefresh), and the thread
// shows the latest copy at most every 50 ms, so the last change always reaches
// the terminal, even while the door waits. The same thread sets the key test's
// countdown to 1 every 50 ms, so that ESC is seen within a tick of the clock;
// the main thread then reads the terminal, at most once per 20 ms, so
// ConsoleKeyPressed costs a countdown and no system call. Waking 20 times a
// second, the thread keeps a waiting door within 20 wake-ups a second; the
// waits themselves watch the keyboard (platform/pc/wait.h).
#include "platform/console/console.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/lines/caller_line.h"
#include "platform/console/cp437.h"
#include "platform/console/operator_channel.h"
#include "platform/console/screen_render.h"

ConsoleState Console;

namespace {
constexpr int64_t ShowPeriodNs = 50'000'000;
constexpr int64_t KeyPollPeriodNs = 20'000'000;
constexpr auto TickPeriod = std::chrono::milliseconds(50);
constexpr uint32_t CallsBetweenPolls = 1u << 16;
constexpr uint32_t InactivePollInterval = 1u << 30;
constexpr std::string_view RestoreText = "\x1b[0m\x1b[?25h";

// The showing thread and what guards the hand-over (Console.Handed and its flags).
struct ShowingThread {
  std::mutex Lock;
  std::condition_variable Wake;
  std::thread Runner;
  bool Stop = false;
};
ShowingThread Showing;

[[maybe_unused]] const int FinishAtExit = atexit(ConsoleFinish);

int64_t WallNs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

bool Displaying() { return Console.Kind == ConsoleKind::Terminal || Console.Kind == ConsoleKind::StandardOutput; }

bool StandardDescriptorsAreTheLine() {
  return Console.UseStandardError || IsCallerLine(STDIN_FILENO) || IsCallerLine(STDOUT_FILENO);
}

void WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    ssize_t Written = write(Fd, Bytes.data(), Bytes.size());
    if (Written <= 0) return;  // a terminal that is gone takes nothing more
    Bytes.remove_prefix(static_cast<size_t>(Written));
  }
}

// Why no window is shown where QVRZ_CONSOLE asks; Quiet when that need not be
// said unless the choice was made by name (no terminal at all, a door in the
// background, a line that is the terminal).
struct Refusal {
  std::string Reason;
  bool Quiet = false;
};

// The controlling terminal, when the door runs in its foreground and the
// terminal is not the caller's line: a door in a background process group would
// be stopped for changing the terminal's mode, and the keyboard belongs to the
// foreground anyway. The line's terminal is never opened here, so neither its
// mode nor its input is touched.
Refusal OpenTerminal() {
  if (CallerLineIsControllingTerminal()) return {"the controlling terminal is the caller's line", true};
  int Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return {std::string("/dev/tty: ") + strerror(errno), errno == ENXIO};
  if (tcgetpgrp(Fd) != getpgrp()) {
    close(Fd);
    return {"the door is not in its terminal's foreground", true};
  }
  if (!KeyboardStart(Fd, RestoreText)) {
    Refusal Failed{std::string("the terminal's mode cannot be set: ") + strerror(errno)};
    close(Fd);
    return Failed;
  }
  Console.Kind = ConsoleKind::Terminal;
  Console.OutputFd = Fd;
  Console.OwnsOutputFd = true;
  return {};
}

Refusal UseStandardOutput() {
  if (StandardDescriptorsAreTheLine()) return {"standard output is the caller's line"};
  Console.Kind = ConsoleKind::StandardOutput;
  Console.OutputFd = STDOUT_FILENO;
  return {};
}

// Sends the difference between the terminal's picture and Cells.
void ShowCells(const ScreenCells& Cells, bool Repaint) {
  if (Repaint) Console.Pending += "\x1b[?25l";
  RenderScreenChanges(Console.Shown, Cells, Repaint, Console.Pending);
  WriteAll(Console.OutputFd, Console.Pending);
  Console.Pending.clear();
  Console.LastShowNs = WallNs();
}

// Takes the hand-over when it is due; called with the lock held, shows without it.
void ShowHandedWhenDue(std::unique_lock<std::mutex>& Held, ScreenCells& Copy) {
  if (!Console.HandedChanged) return;
  if (!Console.ShowSoon && WallNs() - Console.LastShowNs < ShowPeriodNs) return;
  Copy = Console.Handed;
  bool Repaint = Console.Repaint;
  Console.HandedChanged = Console.ShowSoon = Console.Repaint = false;
  Held.unlock();
  ShowCells(Copy, Repaint);
  Held.lock();
}

void RunShowingThread() {
  ScreenCells Copy;
  std::unique_lock<std::mutex> Held(Showing.Lock);
  while (!Showing.Stop) {
    Showing.Wake.wait_for(Held, TickPeriod);
    std::atomic_ref<uint32_t>(Console.CallsUntilPoll).store(1, std::memory_order_relaxed);
    ShowHandedWhenDue(Held, Copy);
  }
}

void StopShowingThread() {
  if (!Showing.Runner.joinable()) return;
  {
    std::lock_guard<std::mutex> Held(Showing.Lock);
    Showing.Stop = true;
  }
  Showing.Wake.notify_one();
  Showing.Runner.join();
}

void HandOver(bool Soon) {
  std::lock_guard<std::mutex> Held(Showing.Lock);
  if (Screen.Changed) Console.Handed = Screen.Cells;
  Console.HandedChanged |= Screen.Changed;
  Console.ShowSoon |= Soon;
  Screen.Changed = false;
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
  WriteOperatorLine(Cp437TextToUtf8(Cp437Text), Console.UseStandardError);
  ScreenWrite(Cp437Text);
  ScreenNewLine();
  if (!Displaying() || Console.Finished) return;
  {
    std::lock_guard<std::mutex> Held(Showing.Lock);
    Console.Repaint = true;  // the line went to the terminal past the picture
  }
  ConsoleRefresh();
}

void ConsoleStart() {
  if (Console.Kind != ConsoleKind::Unchosen) return;
  Console.Kind = ConsoleKind::None;
  const char* Choice = getenv("QVRZ_CONSOLE");
  std::string_view Kind = Choice ? Choice : "tty";
  Refusal Refused;
  if (Kind == "tty" || Kind.empty()) Refused = OpenTerminal();
  if (Kind == "stdout") Refused = UseStandardOutput();
  bool Named = Choice && *Choice;
  if (!Refused.Reason.empty() && (Named || !Refused.Quiet)) WriteOperatorNote("no status window: " + Refused.Reason);
  Console.CallsUntilPoll = 1;
  if (!Displaying()) return;
  Console.Repaint = true;
  Showing.Stop = false;
  Showing.Runner = std::thread(RunShowingThread);
}

void ConsoleRefresh() {
  if (Displaying() && Screen.Changed && !Console.Finished) HandOver(false);
}

void ConsoleShowNow() {
  if (!Displaying() || Console.Finished) return;
  HandOver(true);
  Showing.Wake.notify_one();
}

bool ConsolePoll() {
  if (!Displaying()) {
    Console.CallsUntilPoll = InactivePollInterval;
    return false;
  }
  std::atomic_ref<uint32_t>(Console.CallsUntilPoll).store(CallsBetweenPolls, std::memory_order_relaxed);
  int64_t Now = WallNs();
  if (Now - Console.LastPollNs >= KeyPollPeriodNs) {
    Console.LastPollNs = Now;
    KeyboardRead();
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
  StopShowingThread();
  if (Displaying()) {
    ShowCells(Screen.Cells, Console.Repaint);
    WriteAll(Console.OutputFd, CursorPlacement() + std::string(RestoreText));
  }
  KeyboardStop();
  if (Console.OwnsOutputFd) close(Console.OutputFd);
  Console.OutputFd = -1;
  Console.Kind = ConsoleKind::None;
  WriteScreenDump();
}
