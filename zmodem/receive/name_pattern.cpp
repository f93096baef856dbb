// DOS 8.3 wildcard expansion and comparison for the skip list.
#include "zmodem/receive/name_pattern.h"

#include <algorithm>

#include "zmodem/receive/text_words.h"

namespace {

// Appends Width positions expanded from Part: its characters until a "*", which
// turns this and every later position into "?"; past the end of Part, Filler
// (nothing when Filler is 0).
void ExpandPart(std::string& Expanded, std::string_view Part, size_t Width, char Filler) {
  for (size_t Position = 0; Position < Width; ++Position) {
    if (Position >= Part.size()) {
      if (Filler) Expanded.push_back(Filler);
      continue;
    }
    if (Part[Position] == '*') {
      // In FOO* at width 8 the star sits at position 3, so five "?" follow; whatever Part holds
      // after the star is dropped.
      Expanded.append(Width - Position, '?');
      return;
    }
    Expanded.push_back(Part[Position]);
  }
}

}  // namespace

bool HasWildcard(std::string_view Text) {
  return Text.find_first_of("*?") != std::string_view::npos;
}

std::string ExpandPattern(std::string_view Name) {
  // The first dot splits the name; without one, substr takes the whole text as the name part.
  size_t Dot = Name.find('.');
  std::string_view NamePart = Name.substr(0, Dot);
  std::string_view Extension = Dot == std::string_view::npos ? std::string_view() : Name.substr(Dot + 1);
  bool Wild = HasWildcard(Name);
  std::string Expanded;
  ExpandPart(Expanded, NamePart, 8, Wild ? '?' : ' ');
  Expanded.push_back('.');
  ExpandPart(Expanded, Extension, 3, Wild ? '?' : 0);
  return Expanded;
}

std::string AlignName83(std::string_view Name) {
  std::string Aligned;
  for (char C : Name) {
    // A dot that comes after eight or more characters gets no blanks, which keeps an expanded name
    // as it is; A.B gains seven blanks before its dot.
    if (C == '.' && Aligned.size() < 8) Aligned.append(8 - Aligned.size(), ' ');
    Aligned.push_back(C);
  }
  if (Aligned.size() < 12) Aligned.append(12 - Aligned.size(), ' ');
  return Aligned;
}

bool MatchPattern(std::string_view A, std::string_view B) {
  if (A.empty() || B.empty()) return false;
  if (!HasWildcard(A) && !HasWildcard(B)) return UpperStr(A) == UpperStr(B);
  std::string AlignedA = UpperStr(AlignName83(A));
  std::string AlignedB = UpperStr(AlignName83(B));
  size_t Common = std::min(AlignedA.size(), AlignedB.size());
  for (size_t Position = 0; Position < Common; ++Position) {
    char CharA = AlignedA[Position], CharB = AlignedB[Position];
    if (CharA != CharB && CharA != '?' && CharB != '?') return false;
  }
  return true;
}
