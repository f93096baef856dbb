// The local console: operator message lines and the keyboard.
//
// Start-up messages and usage lines are CP437 text; they reach the operator as
// UTF-8 lines on standard output, or on standard error when standard output
// carries the caller's line.
#pragma once
#include <cstdint>
#include <string_view>

// Writes one operator message line (CP437) and ends it.
void ConsoleWriteLine(std::string_view Cp437Text);

// Sends operator lines to standard error from now on (standard output is the line).
void ConsoleUseStandardError(bool UseStandardError);

// True when a key is waiting on the local keyboard.
bool ConsoleKeyPressed();

// Takes the waiting key; call only after ConsoleKeyPressed said true.
uint8_t ConsoleReadKey();
