// Operator message lines on standard output or standard error; the keyboard
// is not read yet, so no key is ever waiting.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/cp437.h"

namespace {
struct ConsoleState {
  bool UseStandardError = false;
};
ConsoleState Console;
}  // namespace

void ConsoleUseStandardError(bool UseStandardError) { Console.UseStandardError = UseStandardError; }

void ConsoleWriteLine(std::string_view Cp437Text) {
  std::string Line = Cp437TextToUtf8(Cp437Text) + "\n";
  FILE* Out = Console.UseStandardError ? stderr : stdout;
  fwrite(Line.data(), 1, Line.size(), Out);
  fflush(Out);
}

bool ConsoleKeyPressed() { return false; }

uint8_t ConsoleReadKey() { return 0; }
