// Small text routines of the skip-list lookup.
#include "zmodem/receive/text_words.h"

// Each routine builds a new string from its argument and keeps no state, and the plain byte
// comparisons leave the locale without influence.
std::string WordOf(std::string_view Text, uint8_t N) {
  size_t Position = 0;
  auto SkipBlanks = [&] { while (Position < Text.size() && Text[Position] == ' ') ++Position; };
  auto SkipWord = [&] { while (Position < Text.size() && Text[Position] != ' ') ++Position; };
  SkipBlanks();
  // N of 0 skips nothing and so gives the first word, as 1 does; once the text runs out, Position
  // stays at its end.
  for (int Skipped = 1; Skipped < N; ++Skipped) {
    SkipWord();
    SkipBlanks();
  }
  size_t Start = Position;
  SkipWord();
  return std::string(Text.substr(Start, Position - Start));
}

std::string FitText(std::string_view Text, uint16_t Width, bool Pad) {
  std::string Fitted(Text.substr(0, Width));
  if (Pad && Fitted.size() < Width) Fitted.append(Width - Fitted.size(), ' ');
  return Fitted;
}

std::string UpperStr(std::string_view Text) {
  std::string Upper(Text);
  // Bytes above 127 fall outside the range whether char is signed or not.
  for (char& C : Upper)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Upper;
}

std::string LowerStr(std::string_view Text) {
  std::string Lower(Text);
  for (char& C : Lower)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Lower;
}
