// Inside the DOS services: the kept directories (DosKeepDirectory) and the
// index of the names in each that hold a lower-case letter.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

struct KeptDirectory {
  std::string DosText;  // as kept, without trailing separators
  std::string Host;     // its host path, resolved once
  int Watch = -1;       // inotify descriptor while the index is kept current
  bool Indexed = false;
  bool NoIndex = false;  // the index could not be had: this directory is scanned instead
  // Upper-case form of a name -> the lowest in byte order of the names of that
  // form that hold a lower-case letter. An entry may outlive its name (a
  // removal is not followed), so a name found here is checked before use.
  std::unordered_map<std::string, std::string> OtherCase;
};

// The kept directory whose DOS text is DosParent (trailing separators
// ignored), or null.
KeptDirectory* KeptDirectoryOf(std::string_view DosParent);

enum class IndexAnswer {
  None,     // no name of that upper-case form holds a lower-case letter
  Found,    // Stored: the lowest such name known (it may be gone since)
  Unknown,  // no index: only a scan of the directory can tell
};
IndexAnswer LookUpOtherCase(KeptDirectory& Directory, std::string_view Name, std::string& Stored);

// Records what a scan of the directory found for Name's upper-case form:
// Stored, or no such name when Stored is empty.
void NoteOtherCase(KeptDirectory& Directory, std::string_view Name, const std::string& Stored);
