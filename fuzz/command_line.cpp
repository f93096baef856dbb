// Fuzzes the command line: arguments split at NUL bytes into words, and every
// word converted as a number and in upper case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "zmodem/receive/text_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Text(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string> Arguments{"qvrz"};
  for (size_t Start = 0; Start <= Text.size();) {
    size_t End = Text.find('\0', Start);
    if (End == std::string::npos) End = Text.size();
    Arguments.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  std::vector<const char*> Pointers;
  for (const std::string& Argument : Arguments) Pointers.push_back(Argument.c_str());
  for (const std::string& Word : CommandWords(int(Pointers.size()), Pointers.data())) {
    if (Word.empty()) abort();
    TextToNumber(Word);
    if (UpperStr(Word).size() != Word.size()) abort();
  }
  TextToNumber(Text);
  return 0;
}
