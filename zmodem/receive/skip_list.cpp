// The skip-list lookup.
//
// Every line is used two ways at once: as a directory in which an existing file
// of the offered name is a hit, and as a name or pattern (its first word). The
// offered name came from the caller, so the directory test looks it up
// literally: a "*" in it never matches other files. All lines are read, even
// after a hit; a read error ends the list where it happened.
#include "zmodem/receive/skip_list.h"

#include <string>

#include "platform/dos/dos.h"
#include "zmodem/receive/name_pattern.h"
#include "zmodem/receive/text_words.h"

namespace {

constexpr uint16_t MatchWidth = 30;

// The name (at most 8 characters) and extension (its dot and at most 3 more)
// of the last component of Path.
std::string NameAndExtension(std::string_view Path) {
  size_t Separator = Path.find_last_of("\\:");
  std::string_view Name = Separator == std::string_view::npos ? Path : Path.substr(Separator + 1);
  size_t Dot = Name.find('.');
  std::string_view Base = Name.substr(0, Dot);
  std::string_view Extension = Dot == std::string_view::npos ? std::string_view() : Name.substr(Dot);
  return std::string(Base.substr(0, 8)) + std::string(Extension.substr(0, 4));
}

bool LineHits(const std::string& Line, const std::string& Name, const std::string& ExpandedName) {
  DosFindEntry Entry;
  if (DosFindName(Line + "\\" + Name, DosArchive, Entry)) return true;
  if (Line == Name) return true;
  return MatchPattern(ExpandedName, FitText(ExpandPattern(WordOf(Line, 1)), MatchWidth, true));
}

}  // namespace

bool FileInSkipList(std::string_view OfferedPath, std::string_view Directory) {
  DosTextFile List;
  if (!DosTextOpen(List, std::string(Directory) + "\\SKIP.LST")) return false;
  std::string Name = NameAndExtension(OfferedPath);
  std::string ExpandedName = FitText(ExpandPattern(Name), MatchWidth, true);
  bool Hit = false;
  std::string Line;
  while (DosTextReadLine(List, Line))
    if (LineHits(Line, Name, ExpandedName)) Hit = true;
  DosTextClose(List);
  return Hit;
}
