// The local console: operator message lines, the status screen shown on a
// terminal, and the keyboard.
//
// Start-up messages and usage lines are CP437 text; they reach the operator as
// UTF-8 lines on standard output, or on standard error when standard output
// carries the caller's line, and never on the line itself (see
// platform/console/operator_channel.h). They are also written into the in-memory screen
// (platform/console/screen.h), which the door draws its status window into.
//
// QVRZ_CONSOLE chooses where the screen is shown once ConsoleStart is called:
// "tty" (the controlling terminal, which is also the keyboard), "stdout", or
// "none" (also any other value). Unset, it means the controlling terminal.
// Either is refused (nothing shown, no key read, the terminal's mode left as it
// is) when it is the caller's line, so the line never carries screen output; a
// console named in QVRZ_CONSOLE that cannot be had, or a terminal that cannot
// be set up, is named once on the operator's channel and the door goes on
// without it. With QVRZ_SCREEN_DUMP=<file> the
// last screen is written to that file as 25 lines of UTF-8 text at the end,
// whatever QVRZ_CONSOLE says.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/keyboard.h"
#include "platform/console/screen.h"

enum class ConsoleKind : uint8_t { Unchosen, None, Terminal, StandardOutput };

// Everything the console keeps. While the screen is shown, a showing thread
// owns Shown, Pending and LastShowNs; the main thread hands it copies of the
// screen in Handed (under the thread's lock) and never writes to the terminal.
struct ConsoleState {
  bool UseStandardError = false;
  ConsoleKind Kind = ConsoleKind::Unchosen;
  int OutputFd = -1;
  bool OwnsOutputFd = false;
  bool Finished = false;
  uint32_t CallsUntilPoll = 1;  // ConsoleKeyPressed calls before the next poll; the thread sets 1
  int64_t LastPollNs = 0;       // wall time of the last keyboard read
  ScreenCells Handed;           // the screen as last handed over
  bool HandedChanged = false;   // Handed not shown yet
  bool Repaint = true;          // the next showing clears the terminal and draws every cell
  bool ShowSoon = false;        // show Handed without waiting for the 50 ms
  int64_t LastShowNs = 0;
  ScreenCells Shown;            // what the terminal shows now
  std::string Pending;          // terminal output gathered for one write
};
extern ConsoleState Console;

// Writes one operator message line (CP437) and ends it.
void ConsoleWriteLine(std::string_view Cp437Text);

// Sends operator lines to standard error from now on (standard output is the line).
void ConsoleUseStandardError(bool UseStandardError);

// Chooses and takes the terminal as QVRZ_CONSOLE says; later calls do nothing.
// Call it once the caller's line is open, so the line can be told apart.
void ConsoleStart();

// Hands the screen's changes over to be shown; they reach the terminal within
// 50 ms of the last showing. Cheap when nothing changed.
void ConsoleRefresh();

// Hands the screen's changes over to be shown at once.
void ConsoleShowNow();

// The end of the console: shows the last changes, restores the terminal and
// writes the screen dump. Runs at exit as well; only the first call acts.
void ConsoleFinish();

// The keyboard's slow path: reads the terminal when the last read is at least
// 20 ms old. True when a key is waiting.
bool ConsolePoll();

// True when a key is waiting on the local keyboard. Cheap enough to ask before
// every byte: most calls only count down, and the showing thread sets the count
// to 1 every 50 ms so that a slow caller still polls in time.
inline bool ConsoleKeyPressed() {
  if (Keyboard.KeyCount != 0) return true;
  std::atomic_ref<uint32_t> Calls(Console.CallsUntilPoll);
  uint32_t Left = Calls.load(std::memory_order_relaxed);
  if (Left > 1) {
    Calls.store(Left - 1, std::memory_order_relaxed);
    return false;
  }
  return ConsolePoll();
}

// Takes the waiting key (ESC is 27); 0 when none is waiting.
uint8_t ConsoleReadKey();
