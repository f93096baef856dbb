// The DOS file services on POSIX: directory search, file handles, dates, free
// space and DOS text files.
//
// The door's code names files as DOS does. A path is mapped to the host when it
// is used: "\" and "/" both separate, a leading "X:" is the directory named by
// QVRZ_DRIVE_X (else "/"), and every component is matched without regard to
// case, so NODE.1 and node.1 are one file. A component that does not exist
// keeps the case in which it was written, which is how new files are named.
//
// Failures return false (or -1) and leave the host error number in
// Dos.LastError; nothing here stops the program or prints.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

// Attribute bits of a directory entry, as DOS numbers them.
enum : uint8_t {
  DosReadOnly = 0x01,
  DosHidden = 0x02,     // on the host: a name that starts with a dot
  DosSystem = 0x04,
  DosDirectory = 0x10,
  DosArchive = 0x20,    // an ordinary file
};

// Access modes of DosOpen.
enum : uint8_t { DosOpenRead = 0, DosOpenWrite = 1, DosOpenReadWrite = 2 };

struct DosState {
  int LastError = 0;                     // errno of the last failed service
  std::map<int, uint32_t> PendingTimes;  // handle -> DOS date and time to give it at close
  std::map<int, std::string> CreatedPaths;  // handle -> host path DosCreateNew created its file at
  // The most names a kept directory's index holds (8 bytes each); a directory
  // with more is scanned for a name instead.
  size_t MostIndexedNames = 2000000;
};
extern DosState Dos;

// Keeps a directory that the session looks in for every file (the board's
// home, skip-list and upload directories): its host path is resolved now,
// once, and a name in it that is missing as written is found in any case
// without a scan of the directory, even when other processes create names in
// it meanwhile. Each use checks that the path still names that directory; when
// another has come to stand there, the path is resolved again and the new one
// is kept instead. A directory that does not exist now is not kept.
// DosForgetDirectories ends the session's kept directories.
void DosKeepDirectory(std::string_view DosDirectory);
void DosForgetDirectories();

// The host path of a DOS path, with existing components in the case the host
// stores them.
std::string HostPath(std::string_view DosPath);

// One entry found by a directory search.
struct DosFindEntry {
  std::string Name;       // as the host stores it (may be longer than 8.3)
  uint64_t Size = 0;      // bytes
  uint32_t Time = 0;      // DOS packed date (high word) and time (low word)
  uint8_t Attribute = 0;
  uint32_t Mode = 0;      // the host's file type and permission bits (no set-id or sticky bits)
};

// Find-first: the first entry of the directory whose name matches the last
// component of Pattern, which may hold the DOS wildcards "*" and "?". Ordinary
// files are always found; hidden files and directories only when Attribute
// asks for them (DosHidden, DosDirectory).
bool DosFindFirst(std::string_view Pattern, uint8_t Attribute, DosFindEntry& Entry);

// As DosFindFirst, but the last component is a name, never a pattern: "*" and
// "?" in it stand for themselves. For names that came from the remote side.
bool DosFindName(std::string_view Path, uint8_t Attribute, DosFindEntry& Entry);

// True when Name matches the DOS 8.3 pattern: name and extension are matched
// separately, "?" matches one character or none at the end of the part, "*"
// matches the rest of the part, letters without regard to case.
bool DosNameMatches(std::string_view Pattern, std::string_view Name);

// Handles: -1 on failure. A file whose DOS read-only attribute is set (no
// write permission for its owner) cannot be opened for writing or created.
int DosOpen(std::string_view Path, uint8_t Access);
int DosCreate(std::string_view Path);  // creates, or truncates an existing file

// What stands under the last component of Path, seen from the name itself: a
// host symbolic link counts as what it is, not as what it points to.
enum class DosEntryKind : uint8_t {
  Absent,      // nothing of that name (in any case)
  PlainFile,   // an ordinary file that no other name reaches
  LinkedFile,  // an ordinary file that other names (hard links) reach as well
  NotAFile,    // a directory, a device, or a symbolic link (dangling or not)
};
DosEntryKind DosEntryOf(std::string_view Path);

// For files a caller names, which must never lead the door elsewhere:
// DosCreateNew creates a file only where no entry of the name exists (a
// symbolic link, even a dangling one, is an entry); DosOpenPlain opens only a
// PlainFile, never through a symbolic link (and, for writing, not a read-only
// one). Both fail with -1 otherwise.
int DosCreateNew(std::string_view Path);
int DosOpenPlain(std::string_view Path, uint8_t Access);

// What stood under the name of a file DosCreateNew created when
// DosDeleteCreated came to remove it.
enum class DosCreatedName : uint8_t {
  Removed,    // the very file the handle holds: the name is removed
  Gone,       // nothing: the file was moved away or removed by someone else
  OtherFile,  // another entry, which stays
  Failed,     // the file, which could not be removed (reason in Dos.LastError)
};
// Removes the name under which DosCreateNew created the file that Handle holds
// open, only while the name still stands for that very file (the same device
// and inode as the handle), as checked right before the removal. The name is
// the host path the file was created at, not looked up again in any case, so
// whatever another process has put there since (renamed over it, or created
// after moving the file away) stays. HostFile is set to that path. The handle
// stays open until DosClose; while it is open the file's inode cannot be given
// to another file.
DosCreatedName DosDeleteCreated(int Handle, std::string& HostFile);

// Gives the file at From the name To in one step, replacing the entry To (a
// file, or a symbolic link itself, never what it points to). Both are in one
// directory. Refused when To is read-only, as DOS refuses to write it.
bool DosRename(std::string_view From, std::string_view To);
bool DosSeek(int Handle, uint32_t Offset);  // from the start; past the end is allowed
// Reads up to Count bytes; Got is 0 at the end of the file.
bool DosRead(int Handle, void* Buffer, uint32_t Count, uint32_t& Got);
// Writes Count bytes; false when fewer were stored (a full disk), Written says how many.
bool DosWrite(int Handle, const void* Data, uint32_t Count, uint32_t& Written);
// Gives the file the DOS date and time; it takes effect at DosClose, so later
// writes through the handle do not change it.
bool DosSetFileTime(int Handle, uint32_t DosTime);
bool DosClose(int Handle);
// Writes the file's data and the date given to it to the disk before it
// returns, as DOS's commit-file service does, so that they survive a crash.
bool DosCommit(int Handle);
// Writes the directory that holds Path to the disk, so that a name just given
// by DosRename survives a crash.
bool DosCommitDirectory(std::string_view Path);
// The size of the open file, as a seek to its end tells it.
bool DosFileSize(int Handle, uint32_t& Size);
// Ends the file at the current position when it is longer, as a write of no
// bytes does on DOS.
bool DosTruncate(int Handle);
bool DosDelete(std::string_view Path);

// Free bytes on the file system of the current directory, at most FFFFFFFFh.
uint32_t DosFreeSpace();

// DOS packed date and time from and to host time, taken as local time. Host
// times outside 1980 to 2107 give the nearest date that DOS can hold.
uint32_t DosTimeFromHost(time_t HostTime);
time_t HostTimeFromDos(uint32_t DosTime);
// The date and time now, as DOS's get-date and get-time services give them.
uint32_t DosCurrentTime();

// A DOS text file open for reading: lines end in CR LF, LF or CR, a Ctrl-Z
// (1Ah) ends the file, and a line longer than 255 characters is cut there with
// the rest of it skipped.
struct DosTextFile {
  int Handle = -1;
  uint8_t Buffer[4096] = {};
  uint32_t Fill = 0;      // bytes in Buffer
  uint32_t Position = 0;  // next byte of Buffer
  bool ReadFailed = false;
};
bool DosTextOpen(DosTextFile& File, std::string_view Path);
// True at the physical end of the file, before a Ctrl-Z, or after a read error.
bool DosTextAtEnd(DosTextFile& File);
// Reads the next line without its end; false when the file was already at its end.
bool DosTextReadLine(DosTextFile& File, std::string& Line);
void DosTextClose(DosTextFile& File);
