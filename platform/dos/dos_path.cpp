// DOS paths on the host: drive letters, both separators, and names matched
// without regard to case, component by component.
//
// Each component is looked up in the directory reached so far: as written when
// the host holds it so, else the entry that equals it without regard to case
// (the lowest in byte order when several do). From the first component that
// does not exist on, the path keeps the case in which it was written. A path
// that exists as written needs none of that: every directory on its way exists
// as written too, so one lookup of the whole gives the same path as one per
// component. A name in a kept directory is resolved from the directory's host
// path, known once and checked at every use: when it has come to name another
// directory, the kept directory's DOS path is resolved again, component by
// component, as the path of any other directory is.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_kept.h"
#include "platform/dos/dos_names.h"

namespace {

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

bool HostEntryExists(const std::string& Path) {
  struct stat Info;
  return lstat(Path.c_str(), &Info) == 0;
}

// The entry of Directory that equals Name without regard to case, or empty.
std::string EntryOfOtherCase(const std::string& Directory, std::string_view Name) {
  DIR* Listing = opendir(Directory.empty() ? "." : Directory.c_str());
  if (!Listing) return {};
  std::string Found;
  while (dirent* Entry = readdir(Listing)) {
    std::string_view Candidate = Entry->d_name;
    if (!EqualNoCase(Candidate, Name)) continue;
    if (Found.empty() || Candidate < Found) Found = Candidate;
  }
  closedir(Listing);
  return Found;
}

// The entry of a kept directory that equals Name in another case, as a scan
// would find it: without an index, a scan; else its upper-case form when that
// exists (the lowest of all forms in byte order), else none when the index
// has no other form, else the name a scan found before, checked on disk, else
// what a scan finds now.
std::string KeptEntryOfOtherCase(KeptDirectory& Directory, std::string_view Name) {
  std::string Stored;
  IndexAnswer Answer = LookUpOtherCase(Directory, Name, Stored);
  if (Answer != IndexAnswer::Unknown || Directory.Indexed) {
    std::string Upper = UpperName(Name);
    if (Upper != Name && HostEntryExists(JoinHostPath(Directory.Host, Upper))) return Upper;
    if (Answer == IndexAnswer::None) return {};
    if (Answer == IndexAnswer::Found && HostEntryExists(JoinHostPath(Directory.Host, Stored))) return Stored;
  }
  Stored = EntryOfOtherCase(Directory.Host, Name);
  NoteOtherCase(Directory, Name, Stored);
  return Stored;
}

// The host path of a name in a kept directory.
std::string KeptHostPath(KeptDirectory& Directory, std::string_view Name) {
  std::string Written = JoinHostPath(Directory.Host, Name);
  if (Name == "." || Name == ".." || HostEntryExists(Written)) return Written;
  std::string Stored = KeptEntryOfOtherCase(Directory, Name);
  return Stored.empty() ? Written : JoinHostPath(Directory.Host, Stored);
}

// The host directory a DOS path starts from; removes a drive from Path.
std::string StartDirectory(std::string_view& Path) {
  bool HasDrive = Path.size() >= 2 && Path[1] == ':' && IsAsciiLetter(Path[0]);
  if (HasDrive) {
    std::string Variable = "QVRZ_DRIVE_";
    Variable += UpperAscii(Path[0]);
    Path.remove_prefix(2);
    const char* Root = getenv(Variable.c_str());
    return Root && *Root ? Root : "/";
  }
  if (!Path.empty() && IsSeparator(Path[0])) return "/";
  return "";  // relative to the current directory
}

// The components of DosPath joined to Path as they are written.
std::string WrittenPath(std::string Path, std::string_view DosPath) {
  while (!DosPath.empty()) {
    size_t End = 0;
    while (End < DosPath.size() && !IsSeparator(DosPath[End])) ++End;
    if (End > 0) Path = JoinHostPath(Path, DosPath.substr(0, End));
    DosPath.remove_prefix(End < DosPath.size() ? End + 1 : End);
  }
  return Path;
}

// The host path of DosPath, component by component from its start.
std::string ResolvedPath(std::string_view DosPath) {
  std::string Path = StartDirectory(DosPath);
  std::string AsWritten = WrittenPath(Path, DosPath);
  if (HostEntryExists(AsWritten)) return AsWritten;
  bool Resolving = true;
  while (!DosPath.empty()) {
    size_t End = 0;
    while (End < DosPath.size() && !IsSeparator(DosPath[End])) ++End;
    std::string_view Component = DosPath.substr(0, End);
    DosPath.remove_prefix(End < DosPath.size() ? End + 1 : End);
    if (Component.empty()) continue;
    std::string Written = JoinHostPath(Path, Component);
    if (!Resolving || Component == "." || Component == ".." || HostEntryExists(Written)) {
      Path = Written;
      continue;
    }
    std::string Stored = EntryOfOtherCase(Path, Component);
    Resolving = !Stored.empty();
    Path = Resolving ? JoinHostPath(Path, Stored) : Written;
  }
  return Path;
}

// The kept directory whose DOS text is DosParent, or null; one whose host path
// names another directory now is first kept as the directory its DOS path
// names now.
KeptDirectory* CheckedKeptDirectory(std::string_view DosParent) {
  KeptDirectory* Directory = KeptDirectoryOf(DosParent);
  if (Directory && KeptDirectoryMoved(*Directory))
    RepointKeptDirectory(*Directory, ResolvedPath(Directory->DosText));
  return Directory;
}

}  // namespace

std::string HostPath(std::string_view DosPath) {
  if (KeptDirectory* Directory = CheckedKeptDirectory(DosPath)) return Directory->Host;
  size_t LastSeparator = DosPath.find_last_of("\\/");
  if (LastSeparator != std::string_view::npos && LastSeparator + 1 < DosPath.size())
    if (KeptDirectory* Directory = CheckedKeptDirectory(DosPath.substr(0, LastSeparator)))
      return KeptHostPath(*Directory, DosPath.substr(LastSeparator + 1));
  return ResolvedPath(DosPath);
}
