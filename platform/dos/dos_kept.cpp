// Kept directories: the board's home, skip-list and upload directories, which
// the door looks in for every file of a session.
//
// Each is resolved to its host path once, so a file in it costs no lookup of
// the directories above; only a check that the path still names the same
// directory (its device and inode), since another directory may come to stand
// at that path meanwhile (a directory above moved away and recreated, a
// symbolic link pointed elsewhere, a file system mounted over it). Then the
// DOS path is resolved again and the index starts afresh for the directory
// now there, the one the door's files are written into.
//
// Finding a name in it in any case needs no scan
// either: the name as written and its upper-case form are looked up directly,
// and the upper-case form, where it exists, is the lowest in byte order of all
// the forms. Every other form holds a lower-case letter; the hashes of the
// upper-case forms of such names are held in an index, built by one scan of
// the directory the first time a name is missing and kept current from then
// on by the kernel's change notification (inotify), which reports every name
// created or renamed into the directory by any process: this door's own
// files, other nodes', the sysop's. So a name whose form is not in the index
// has no other form there, and only a name that has one (or had one: removals
// are not followed) is looked for by a scan, whose answer is kept for the next
// time and checked on disk before it is used.
//
// Where no index can be had (no notification, a network file system whose
// other hosts' changes are not reported, more names than MostIndexedNames,
// no memory), a name is found by a scan of the directory, as for any other
// directory.
#include "platform/dos/dos_kept.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <new>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"

namespace {

std::vector<KeptDirectory> Kept;

// Names coming in, and the directory itself going; removals are not followed.
constexpr uint32_t WatchedChanges = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool HasLowerCase(std::string_view Name) {
  for (char C : Name)
    if (C >= 'a' && C <= 'z') return true;
  return false;
}

// File systems whose changes made on other hosts are not reported here.
bool IsNetworkFileSystem(const std::string& Path) {
  struct statfs Info;
  if (statfs(Path.c_str(), &Info) != 0) return true;
  switch (uint32_t(Info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
      return true;
    default:
      return false;
  }
}

uint64_t FormOf(std::string_view Name) { return std::hash<std::string>{}(UpperName(Name)); }

// Notes which directory the host path names now; 0 and 0 when none.
void NoteIdentity(KeptDirectory& D) {
  struct stat Info;
  bool IsDirectory = stat(D.Host.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
  D.Device = IsDirectory ? Info.st_dev : 0;
  D.Inode = IsDirectory ? Info.st_ino : 0;
}

void DropIndex(KeptDirectory& D) {
  if (D.Watch >= 0) close(D.Watch);
  D.Watch = -1;
  D.Indexed = false;
  D.Forms = {};
  D.Names = {};
}

void GiveUpIndex(KeptDirectory& D) {
  DropIndex(D);
  D.NoIndex = true;
}

// The only place where the door meets an exception: the index's containers
// report a lack of memory so, and the answer is to do without the index.
// Each of these is false when the index could not take the change.

bool AddForm(KeptDirectory& D, uint64_t Form) {
  try {
    auto At = std::lower_bound(D.Forms.begin(), D.Forms.end(), Form);
    if (At != D.Forms.end() && *At == Form) return true;
    if (D.Forms.size() >= Dos.MostIndexedNames) return false;
    D.Forms.insert(At, Form);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool AddName(KeptDirectory& D, std::string_view Name) {
  if (!HasLowerCase(Name)) return true;
  uint64_t Form = FormOf(Name);
  auto Known = D.Names.find(Form);
  if (Known != D.Names.end() && Name < Known->second) Known->second = Name;
  return AddForm(D, Form);
}

bool ScanInto(KeptDirectory& D) {
  DIR* Listing = opendir(D.Host.c_str());
  if (!Listing) return false;
  bool Complete = true;
  try {
    while (dirent* Entry = readdir(Listing)) {
      if (!HasLowerCase(Entry->d_name)) continue;
      if (D.Forms.size() >= Dos.MostIndexedNames) {
        Complete = false;
        break;
      }
      D.Forms.push_back(FormOf(Entry->d_name));
    }
    std::sort(D.Forms.begin(), D.Forms.end());
    D.Forms.erase(std::unique(D.Forms.begin(), D.Forms.end()), D.Forms.end());
  } catch (const std::bad_alloc&) {
    Complete = false;
  }
  closedir(Listing);
  return Complete;
}

// The watch is set before the scan, so a name created meanwhile is either seen
// by the scan or reported afterwards (or both); the directory is noted before
// the watch, so a re-pointing in between is seen at the next check.
void BuildIndex(KeptDirectory& D) {
  if (IsNetworkFileSystem(D.Host)) return GiveUpIndex(D);
  NoteIdentity(D);
  D.Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (D.Watch < 0 || inotify_add_watch(D.Watch, D.Host.c_str(), WatchedChanges) < 0) return GiveUpIndex(D);
  if (!ScanInto(D)) return GiveUpIndex(D);
  D.Indexed = true;
}

// Takes one reported change into the index; false when the index is no longer
// right (the directory itself went, or changes were lost).
bool TakeChange(KeptDirectory& D, const inotify_event& Event) {
  if (Event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return false;
  if (Event.len == 0 || !(Event.mask & (IN_CREATE | IN_MOVED_TO))) return true;
  return AddName(D, Event.name);
}

// Reads the changes reported before this look; false when the index must go.
// A read that leaves room for another change has taken all there were.
bool CatchUp(KeptDirectory& D) {
  alignas(inotify_event) char Buffer[16384];
  constexpr ssize_t LargestChange = sizeof(inotify_event) + NAME_MAX + 1;
  for (;;) {
    ssize_t Got = read(D.Watch, Buffer, sizeof Buffer);
    if (Got <= 0) return Got < 0 && errno == EAGAIN;
    for (ssize_t At = 0; At < Got;) {
      const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
      if (!TakeChange(D, *Event)) return false;
      At += ssize_t(sizeof(inotify_event) + Event->len);
    }
    if (Got <= ssize_t(sizeof Buffer) - LargestChange) return true;
  }
}

// True with an index that holds every name of the directory now.
bool CurrentIndex(KeptDirectory& D) {
  if (D.NoIndex) return false;
  if (D.Indexed && !CatchUp(D)) DropIndex(D);
  if (!D.Indexed) BuildIndex(D);
  return D.Indexed;
}

}  // namespace

void KeepHostDirectory(std::string_view Text, std::string Host) {
  KeptDirectory D;
  D.DosText = Text;
  D.Host = std::move(Host);
  NoteIdentity(D);
  if (D.Inode == 0) return;
  Kept.push_back(std::move(D));
}

void DosForgetDirectories() {
  for (KeptDirectory& D : Kept) DropIndex(D);
  Kept.clear();
}

KeptDirectory* KeptDirectoryOf(std::string_view DosParent) {
  std::string_view Text = WithoutTrailingSeparators(DosParent);
  if (Text.empty()) return nullptr;
  for (KeptDirectory& D : Kept)
    if (D.DosText == Text) return &D;
  return nullptr;
}

bool KeptDirectoryMoved(const KeptDirectory& Directory) {
  struct stat Info;
  if (stat(Directory.Host.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) return true;
  return Info.st_dev != Directory.Device || Info.st_ino != Directory.Inode;
}

void RepointKeptDirectory(KeptDirectory& Directory, std::string Host) {
  DropIndex(Directory);
  Directory.NoIndex = false;
  Directory.Host = std::move(Host);
  NoteIdentity(Directory);
}

IndexAnswer LookUpOtherCase(KeptDirectory& Directory, std::string_view Name, std::string& Stored) {
  if (!CurrentIndex(Directory)) return IndexAnswer::Unknown;
  uint64_t Form = FormOf(Name);
  if (!std::binary_search(Directory.Forms.begin(), Directory.Forms.end(), Form)) return IndexAnswer::None;
  auto Known = Directory.Names.find(Form);
  if (Known == Directory.Names.end()) return IndexAnswer::Unknown;
  Stored = Known->second;
  return IndexAnswer::Found;
}

void NoteOtherCase(KeptDirectory& Directory, std::string_view Name, const std::string& Stored) {
  if (!Directory.Indexed) return;
  uint64_t Form = FormOf(Name);
  Directory.Names.erase(Form);
  if (Stored.empty() || !HasLowerCase(Stored)) {
    auto At = std::lower_bound(Directory.Forms.begin(), Directory.Forms.end(), Form);
    if (At != Directory.Forms.end() && *At == Form) Directory.Forms.erase(At);
    return;
  }
  try {
    Directory.Names[Form] = Stored;
  } catch (const std::bad_alloc&) {
    GiveUpIndex(Directory);
  }
}
