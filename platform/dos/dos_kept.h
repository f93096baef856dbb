// Inside the DOS services: the kept directories (DosKeepDirectory) and the
// index of the names in each that hold a lower-case letter.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct KeptDirectory {
  std::string DosText;  // as kept, without trailing separators
  std::string Host;     // its host path, resolved once
  int Watch = -1;       // inotify descriptor while the index is kept current
  bool Indexed = false;
  bool NoIndex = false;  // the index could not be had: this directory is scanned instead
  // The hashes of the upper-case forms of the names that hold a lower-case
  // letter, in order: 8 bytes a name. A form may outlive its names (removals
  // are not followed), so a form here only says that a scan may find one.
  std::vector<uint64_t> Forms;
  // For a form that a scan looked for: the lowest name of that form it found,
  // to be checked on disk before use.
  std::unordered_map<uint64_t, std::string> Names;
};

// Keeps the directory Text (without trailing separators, not kept yet), whose
// host path is Host.
void KeepHostDirectory(std::string_view Text, std::string Host);

// The kept directory whose DOS text is DosParent (trailing separators
// ignored), or null.
KeptDirectory* KeptDirectoryOf(std::string_view DosParent);

enum class IndexAnswer {
  None,     // no name of that upper-case form holds a lower-case letter
  Found,    // Stored: the lowest such name a scan found (it may be gone since)
  Unknown,  // only a scan of the directory can tell
};
IndexAnswer LookUpOtherCase(KeptDirectory& Directory, std::string_view Name, std::string& Stored);

// Records what a scan of the directory found for Name's upper-case form:
// Stored, or no such name when Stored is empty.
void NoteOtherCase(KeptDirectory& Directory, std::string_view Name, const std::string& Stored);
