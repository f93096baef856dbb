// Inside the DOS services: the kept directories (DosKeepDirectory) and the
// index of the names in each that hold a lower-case letter.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct KeptDirectory {
  std::string DosText;  // as kept, without trailing separators
  std::string Host;     // its host path, resolved once and again when re-pointed
  // The directory Host named when it was kept or its index was begun (0 and 0
  // when none): a path that names another directory now has been re-pointed.
  dev_t Device = 0;
  ino_t Inode = 0;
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
// host path is Host; a path that names no directory is not kept.
void KeepHostDirectory(std::string_view Text, std::string Host);

// The kept directory whose DOS text is DosParent (trailing separators
// ignored), or null.
KeptDirectory* KeptDirectoryOf(std::string_view DosParent);

// True when Directory's host path no longer names the directory it was kept
// for, or names none: a directory above it was moved away and another put in
// its place, a symbolic link in the path points elsewhere, a file system was
// mounted over it, or the directory itself was replaced.
bool KeptDirectoryMoved(const KeptDirectory& Directory);

// Keeps Directory as the directory at Host, the host path its DOS path gives
// now: the index of the directory it was is dropped, and one for the new
// directory is built when it is next needed.
void RepointKeptDirectory(KeptDirectory& Directory, std::string Host);

enum class IndexAnswer {
  None,     // no name of that upper-case form holds a lower-case letter
  Found,    // Stored: the lowest such name a scan found (it may be gone since)
  Unknown,  // only a scan of the directory can tell
};
IndexAnswer LookUpOtherCase(KeptDirectory& Directory, std::string_view Name, std::string& Stored);

// Records what a scan of the directory found for Name's upper-case form:
// Stored, or no such name when Stored is empty.
void NoteOtherCase(KeptDirectory& Directory, std::string_view Name, const std::string& Stored);
