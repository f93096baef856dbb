// Splitting the command line into words and reading numbers from them.
#include "door/command_line.h"

namespace {

// The cast matters where char is signed: byte 84h would be -124 and count as a separator,
// splitting names with accented letters.
bool SeparatesWords(char Character) { return uint8_t(Character) <= 0x20; }

void AppendWords(std::string_view Text, std::vector<std::string>& Words) {
  size_t At = 0;
  while (At < Text.size()) {
    while (At < Text.size() && SeparatesWords(Text[At])) ++At;
    size_t Start = At;
    while (At < Text.size() && !SeparatesWords(Text[At])) ++At;
    // After trailing blanks Start equals At, and no empty word is added.
    if (At > Start) Words.emplace_back(Text.substr(Start, At - Start));
  }
}

// 99 is above both bases, so one comparison rejects non-digits and also "A" (10) in a decimal
// number.
int DigitValue(char Character, int Base) {
  int Value = Character >= '0' && Character <= '9'   ? Character - '0'
              : Character >= 'a' && Character <= 'f' ? Character - 'a' + 10
              : Character >= 'A' && Character <= 'F' ? Character - 'A' + 10
                                                     : 99;
  return Value < Base ? Value : -1;
}

}  // namespace

std::vector<std::string> CommandWords(int ArgumentCount, const char* const* Arguments) {
  std::vector<std::string> Words;
  for (int Index = 1; Index < ArgumentCount; ++Index) AppendWords(Arguments[Index], Words);
  return Words;
}

bool ReadNumber(std::string_view Text, int32_t& Number) {
  Number = 0;
  size_t At = 0;
  while (At < Text.size() && Text[At] == ' ') ++At;
  bool Negative = At < Text.size() && Text[At] == '-';
  if (At < Text.size() && (Text[At] == '-' || Text[At] == '+')) ++At;
  bool Hexadecimal = At < Text.size() && Text[At] == '$';
  if (Hexadecimal) ++At;
  if (At == Text.size()) return false;
  int Base = Hexadecimal ? 16 : 10;
  // A negative decimal may reach 80000000h, one more than a positive one, so -2147483648 is
  // accepted and 2147483648 is not.
  uint64_t Limit = Hexadecimal ? 0xFFFFFFFFu : Negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t Value = 0;
  for (; At < Text.size(); ++At) {
    int Digit = DigitValue(Text[At], Base);
    if (Digit < 0) return false;
    Value = Value * Base + Digit;
    // Checking after every digit keeps Value small enough that the next multiplication cannot
    // overflow 64 bits, however long the text.
    if (Value > Limit) return false;
  }
  uint32_t Bits = uint32_t(Value);
  // Negating unsigned bits avoids signed overflow: for -2147483648, 0 - 80000000h is 80000000h
  // again, the lowest int32_t.
  Number = int32_t(Negative ? 0u - Bits : Bits);
  return true;
}

int32_t TextToNumber(std::string_view Text) {
  int32_t Number;
  // The result can be ignored because ReadNumber sets Number to 0 first and changes it only on
  // success.
  ReadNumber(Text, Number);
  return Number;
}

std::string Parameter(const std::vector<std::string>& Parameters, size_t Number) {
  // A missing parameter comes back empty, which TextToNumber reads as 0.
  return Number <= Parameters.size() ? Parameters[Number - 1] : std::string();
}
