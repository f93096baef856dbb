// The directory search of the DOS services: find-first with a search
// attribute, by pattern or by literal name.
//
// DOS walks a directory in its own order; the host's readdir order is not
// stable, so of several matches the one whose name is lowest in byte order is
// found, and a name that matches exactly as written wins over one of another
// case. Only the last component of a path is searched; the directories before
// it are mapped as every path is. A literal name in a kept directory needs no
// scan when the directory's index holds no other form of it: then only the
// name as written and its upper-case form can match.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_kept.h"
#include "platform/dos/dos_names.h"

namespace {

void SplitAtLastDot(std::string_view Name, std::string_view& Base, std::string_view& Extension) {
  size_t Dot = Name.rfind('.');
  Base = Dot == std::string_view::npos ? Name : Name.substr(0, Dot);
  Extension = Dot == std::string_view::npos ? std::string_view() : Name.substr(Dot + 1);
}

// One part (name or extension) against its pattern: "*" takes the rest, "?"
// one character or, past the end of the part, none.
bool PartMatches(std::string_view Pattern, std::string_view Part) {
  size_t At = 0;
  for (char P : Pattern) {
    if (P == '*') return true;
    if (P == '?') {
      if (At < Part.size()) ++At;
      continue;
    }
    if (At >= Part.size() || UpperAscii(P) != UpperAscii(Part[At])) return false;
    ++At;
  }
  return At == Part.size();
}

uint8_t AttributeOf(std::string_view Name, const struct stat& Info) {
  uint8_t Attribute = S_ISREG(Info.st_mode) ? DosArchive : S_ISDIR(Info.st_mode) ? DosDirectory : DosSystem;
  if (!(Info.st_mode & S_IWUSR)) Attribute |= DosReadOnly;
  if (!Name.empty() && Name[0] == '.') Attribute |= DosHidden;
  return Attribute;
}

// True when the search attribute admits an entry: hidden, system and
// directory entries only when asked for; ordinary files always.
bool Admitted(uint8_t EntryAttribute, uint8_t SearchAttribute) {
  return (EntryAttribute & ~SearchAttribute & (DosHidden | DosSystem | DosDirectory)) == 0;
}

bool ReadEntry(const std::string& Directory, std::string_view Name, uint8_t SearchAttribute,
               DosFindEntry& Entry) {
  std::string Path = JoinHostPath(Directory, Name);
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0) return false;
  uint8_t Attribute = AttributeOf(Name, Info);
  if (!Admitted(Attribute, SearchAttribute)) return false;
  Entry.Name = Name;
  Entry.Size = S_ISREG(Info.st_mode) ? uint64_t(Info.st_size) : 0;
  Entry.Time = DosTimeFromHost(Info.st_mtime);
  Entry.Attribute = Attribute;
  Entry.Mode = uint32_t(Info.st_mode) & (S_IFMT | 0777);
  return true;
}

// Splits a DOS path into its directory (drive included) and its last component.
void SplitLastComponent(std::string_view Path, std::string_view& Directory, std::string_view& Name) {
  size_t Start = Path.find_last_of("\\/");
  if (Start == std::string_view::npos) Start = Path.size() >= 2 && Path[1] == ':' ? 1 : std::string_view::npos;
  Directory = Start == std::string_view::npos ? std::string_view() : Path.substr(0, Start + 1);
  Name = Start == std::string_view::npos ? Path : Path.substr(Start + 1);
}

bool HasWildcard(std::string_view Name) { return Name.find_first_of("*?") != std::string_view::npos; }

// For a literal Name missing as written: true when the kept directory at
// Parent answers the search without a scan, Found telling whether it found.
bool FoundWithoutScan(std::string_view Parent, const std::string& Directory, std::string_view Name,
                      uint8_t Attribute, DosFindEntry& Entry, bool& Found) {
  KeptDirectory* Kept = KeptDirectoryOf(Parent);
  std::string Stored;
  if (!Kept || LookUpOtherCase(*Kept, Name, Stored) != IndexAnswer::None) return false;
  std::string Upper = UpperName(Name);
  Found = Upper != Name && ReadEntry(Directory, Upper, Attribute, Entry);
  if (!Found) Dos.LastError = ENOENT;
  return true;
}

bool FindEntry(std::string_view Path, uint8_t Attribute, bool IsPattern, DosFindEntry& Entry) {
  std::string_view Parent, Name;
  SplitLastComponent(Path, Parent, Name);
  std::string Directory = HostPath(Parent);
  if (Name.empty()) {
    Dos.LastError = ENOENT;
    return false;
  }
  bool Literal = !IsPattern || !HasWildcard(Name);
  if (Literal && ReadEntry(Directory, Name, Attribute, Entry)) return true;
  bool Found = false;
  if (Literal && FoundWithoutScan(Parent, Directory, Name, Attribute, Entry, Found)) return Found;
  DIR* Listing = opendir(Directory.empty() ? "." : Directory.c_str());
  if (!Listing) {
    Dos.LastError = errno;
    return false;
  }
  while (dirent* Item = readdir(Listing)) {
    std::string_view Candidate = Item->d_name;
    if (Candidate == "." || Candidate == "..") continue;
    bool Matches = Literal ? EqualNoCase(Name, Candidate) : DosNameMatches(Name, Candidate);
    if (!Matches || (Found && Candidate >= Entry.Name)) continue;
    DosFindEntry Match;
    if (!ReadEntry(Directory, Candidate, Attribute, Match)) continue;
    Entry = Match;
    Found = true;
  }
  closedir(Listing);
  if (!Found) Dos.LastError = ENOENT;
  return Found;
}

}  // namespace

bool DosNameMatches(std::string_view Pattern, std::string_view Name) {
  std::string_view PatternBase, PatternExtension, Base, Extension;
  SplitAtLastDot(Pattern, PatternBase, PatternExtension);
  SplitAtLastDot(Name, Base, Extension);
  return PartMatches(PatternBase, Base) && PartMatches(PatternExtension, Extension);
}

bool DosFindFirst(std::string_view Pattern, uint8_t Attribute, DosFindEntry& Entry) {
  return FindEntry(Pattern, Attribute, true, Entry);
}

bool DosFindName(std::string_view Path, uint8_t Attribute, DosFindEntry& Entry) {
  return FindEntry(Path, Attribute, false, Entry);
}
