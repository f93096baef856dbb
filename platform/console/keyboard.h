// The local keyboard: the terminal in raw, non-blocking mode and the keys read
// from it, waiting in a small queue.
//
// Escape sequences that a terminal sends for cursor and function keys are
// dropped whole, so only a lone ESC (27) is seen as ESC. The terminal's mode is
// restored at exit and on SIGINT, SIGTERM and SIGHUP.
#pragma once
#include <cstdint>
#include <string_view>

constexpr int KeyQueueSize = 16;

struct KeyboardState {
  int Fd = -1;  // terminal descriptor, -1 while no keyboard is read
  uint8_t Keys[KeyQueueSize] = {};
  int KeyHead = 0;
  int KeyCount = 0;
};
extern KeyboardState Keyboard;

// Puts the terminal Fd into raw mode and reads keys from it from now on. Restore
// writes RestoreText (at most 63 bytes) to Fd when the mode is restored.
bool KeyboardStart(int Fd, std::string_view RestoreText);

// Takes every byte the terminal holds into the queue (no wait).
void KeyboardRead();

// Queues the keys of Bytes as a terminal sends them (escape sequences dropped).
void KeyboardQueueInput(std::string_view Bytes);

// Takes the oldest queued key; 0 when none is waiting.
uint8_t KeyboardTakeKey();

// Restores the terminal's mode; the descriptor stays open.
void KeyboardStop();
