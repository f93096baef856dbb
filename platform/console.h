// The local console: operator message lines, the status screen shown on a
// terminal, and the keyboard.
//
// Start-up messages and usage lines are CP437 text; they reach the operator as
// UTF-8 lines on standard output, or on standard error when standard output
// carries the caller's line. They are also written into the in-memory screen
// (platform/screen.h), which the door draws its status window into.
//
// QVRZ_CONSOLE chooses where the screen is shown once ConsoleStart is called:
// "tty" (the controlling terminal, which is also the keyboard), "stdout", or
// "none". Unset, it means the controlling terminal. Either is refused (nothing
// shown, no key read) when it is the caller's line. With QVRZ_SCREEN_DUMP=<file>
// the last screen is written to that file as 25 lines of UTF-8 text at the end.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/screen.h"

enum class ConsoleKind : uint8_t { Unchosen, None, Terminal, StandardOutput };

struct ConsoleState {
  bool UseStandardError = false;
  ConsoleKind Kind = ConsoleKind::Unchosen;
  int OutputFd = -1;
  bool OwnsOutputFd = false;
  bool Repaint = true;  // the next showing clears the terminal and draws every cell
  bool Finished = false;
  uint32_t CallsUntilPoll = 1;  // ConsoleKeyPressed calls before the next clock check
  uint32_t PollInterval = 1;
  int64_t LastCheckNs = 0;  // wall times of the last clock check, keyboard poll and showing
  int64_t LastPollNs = 0;
  int64_t LastShowNs = 0;
  ScreenCells Shown;    // what the terminal shows now
  std::string Pending;  // terminal output gathered for one write
};
extern ConsoleState Console;

// Writes one operator message line (CP437) and ends it.
void ConsoleWriteLine(std::string_view Cp437Text);

// Sends operator lines to standard error from now on (standard output is the line).
void ConsoleUseStandardError(bool UseStandardError);

// Chooses and takes the terminal as QVRZ_CONSOLE says; later calls do nothing.
// Call it once the caller's line is open, so the line can be told apart.
void ConsoleStart();

// Shows the screen's changes when the last showing is at least 50 ms old.
void ConsoleRefresh();

// Shows the screen's changes now.
void ConsoleShowNow();

// The end of the console: shows the last changes, restores the terminal and
// writes the screen dump. Runs at exit as well; only the first call acts.
void ConsoleFinish();

// The keyboard's slow path: checks the wall clock, reads the terminal at most
// every 20 ms and shows due screen changes. True when a key is waiting.
bool ConsolePoll();

// True when a key is waiting on the local keyboard. Cheap enough to ask before
// every byte: most calls only count down.
inline bool ConsoleKeyPressed() {
  if (Keyboard.KeyCount != 0) return true;
  if (--Console.CallsUntilPoll != 0) return false;
  return ConsolePoll();
}

// Takes the waiting key (ESC is 27); 0 when none is waiting.
uint8_t ConsoleReadKey();
