// The handle services of DOS: open, create, seek, size, read, write, truncate,
// date, close, commit, rename, delete, and the free space of the current drive.
//
// DOS refuses to write to a file whose read-only attribute is set, whoever
// asks; the host lets its superuser do so, so the attribute (no write
// permission for the owner) is checked here before a file is opened for
// writing, created over, renamed over or deleted. A date given to an open file
// is applied when the file is closed, as DOS does, so that writes made in
// between do not replace it.
//
// DOS has no links; the host has symbolic and hard links, through which a name
// in one directory reaches a file elsewhere. Files named by a caller are
// created and opened only with the services that never go through one.
//
// Other processes (other nodes, the sysop) change the directories while the
// door has a file open, so a file the door created is removed by its name only
// while the name still stands for the file the door holds open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"

DosState Dos;

namespace {

bool Fail(int Error) {
  Dos.LastError = Error;
  return false;
}

// False, with the reason in Dos.LastError, when the file at HostFile may not
// be written: a directory or a read-only file. A missing file may be.
bool MayWrite(const std::string& HostFile) {
  struct stat Info;
  if (stat(HostFile.c_str(), &Info) != 0) return true;
  if (S_ISDIR(Info.st_mode)) return Fail(EISDIR);
  if (!(Info.st_mode & S_IWUSR)) return Fail(EACCES);
  return true;
}

int OpenHandle(const std::string& HostFile, int Flags) {
  int Handle = open(HostFile.c_str(), Flags | O_CLOEXEC, 0666);
  if (Handle < 0) {
    Dos.LastError = errno;
    return -1;
  }
  struct stat Info;
  if (fstat(Handle, &Info) == 0 && S_ISDIR(Info.st_mode)) {
    close(Handle);
    Fail(EISDIR);
    return -1;
  }
  return Handle;
}

DosCreatedName NotRemoved(int Error) {
  Fail(Error);
  return DosCreatedName::Failed;
}

int AccessFlags(uint8_t Access) {
  return Access == DosOpenRead ? O_RDONLY : Access == DosOpenWrite ? O_WRONLY : O_RDWR;
}

// 0 when the open Handle is an ordinary file that no other name reaches, else
// the reason.
int NotPlainError(int Handle) {
  struct stat Info;
  if (fstat(Handle, &Info) != 0) return errno;
  if (!S_ISREG(Info.st_mode)) return EINVAL;
  return Info.st_nlink > 1 ? EMLINK : 0;
}

}  // namespace

int DosOpen(std::string_view Path, uint8_t Access) {
  std::string HostFile = HostPath(Path);
  if (Access != DosOpenRead && !MayWrite(HostFile)) return -1;
  return OpenHandle(HostFile, AccessFlags(Access));
}

int DosCreate(std::string_view Path) {
  std::string HostFile = HostPath(Path);
  if (!MayWrite(HostFile)) return -1;
  return OpenHandle(HostFile, O_RDWR | O_CREAT | O_TRUNC);
}

DosEntryKind DosEntryOf(std::string_view Path) {
  struct stat Info;
  if (lstat(HostPath(Path).c_str(), &Info) != 0) return DosEntryKind::Absent;
  if (!S_ISREG(Info.st_mode)) return DosEntryKind::NotAFile;
  return Info.st_nlink > 1 ? DosEntryKind::LinkedFile : DosEntryKind::PlainFile;
}

int DosCreateNew(std::string_view Path) {
  std::string HostFile = HostPath(Path);
  int Handle = OpenHandle(HostFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (Handle >= 0) Dos.CreatedPaths[Handle] = HostFile;
  return Handle;
}

DosCreatedName DosDeleteCreated(int Handle, std::string& HostFile) {
  auto Created = Dos.CreatedPaths.find(Handle);
  if (Created == Dos.CreatedPaths.end()) return NotRemoved(EBADF);
  HostFile = Created->second;
  struct stat Own, Named;
  if (fstat(Handle, &Own) != 0) return NotRemoved(errno);
  if (lstat(HostFile.c_str(), &Named) != 0) return errno == ENOENT ? DosCreatedName::Gone : NotRemoved(errno);
  if (Named.st_dev != Own.st_dev || Named.st_ino != Own.st_ino) return DosCreatedName::OtherFile;
  if (!(Own.st_mode & S_IWUSR)) return NotRemoved(EACCES);
  if (unlink(HostFile.c_str()) != 0) return NotRemoved(errno);
  return DosCreatedName::Removed;
}

int DosOpenPlain(std::string_view Path, uint8_t Access) {
  std::string HostFile = HostPath(Path);
  if (Access != DosOpenRead && !MayWrite(HostFile)) return -1;
  // Opened without blocking, so that a FIFO planted under the name cannot hold
  // the door; an ordinary file then goes back to blocking access.
  int Handle = OpenHandle(HostFile, AccessFlags(Access) | O_NOFOLLOW | O_NONBLOCK);
  if (Handle < 0) return -1;
  int Error = NotPlainError(Handle);
  if (Error == 0 && fcntl(Handle, F_SETFL, 0) != 0) Error = errno;
  if (Error == 0) return Handle;
  close(Handle);
  Fail(Error);
  return -1;
}

bool DosRename(std::string_view From, std::string_view To) {
  std::string HostTo = HostPath(To);
  if (!MayWrite(HostTo)) return false;
  if (rename(HostPath(From).c_str(), HostTo.c_str()) != 0) return Fail(errno);
  return true;
}

bool DosSeek(int Handle, uint32_t Offset) {
  if (lseek(Handle, off_t(Offset), SEEK_SET) < 0) return Fail(errno);
  return true;
}

bool DosRead(int Handle, void* Buffer, uint32_t Count, uint32_t& Got) {
  Got = 0;
  while (Got < Count) {
    ssize_t Done = read(Handle, static_cast<uint8_t*>(Buffer) + Got, Count - Got);
    if (Done < 0 && errno == EINTR) continue;
    if (Done < 0) return Fail(errno);
    if (Done == 0) break;
    Got += uint32_t(Done);
  }
  return true;
}

// A host limit on file sizes (RLIMIT_FSIZE) answers a write beyond it with
// SIGXFSZ, which would end the door with the file neither closed nor logged.
// Ignored, the write stores what fits and then fails, as on a full disk.
namespace {
void IgnoreFileSizeSignal() {
  static const bool Ignored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)Ignored;
}
}  // namespace

bool DosWrite(int Handle, const void* Data, uint32_t Count, uint32_t& Written) {
  IgnoreFileSizeSignal();
  Written = 0;
  while (Written < Count) {
    ssize_t Done = write(Handle, static_cast<const uint8_t*>(Data) + Written, Count - Written);
    if (Done < 0 && errno == EINTR) continue;
    if (Done < 0) return Fail(errno);
    if (Done == 0) return Fail(ENOSPC);
    Written += uint32_t(Done);
  }
  return true;
}

bool DosSetFileTime(int Handle, uint32_t DosTime) {
  struct stat Info;
  if (fstat(Handle, &Info) != 0) return Fail(errno);
  Dos.PendingTimes[Handle] = DosTime;
  return true;
}

namespace {
// Gives the open file the date DosSetFileTime set for it, if any.
bool ApplyPendingTime(int Handle) {
  auto Pending = Dos.PendingTimes.find(Handle);
  if (Pending == Dos.PendingTimes.end()) return true;
  timespec Times[2] = {{0, UTIME_OMIT}, {HostTimeFromDos(Pending->second), 0}};
  return futimens(Handle, Times) == 0 || Fail(errno);
}
}  // namespace

bool DosClose(int Handle) {
  bool Dated = ApplyPendingTime(Handle);
  Dos.PendingTimes.erase(Handle);
  Dos.CreatedPaths.erase(Handle);
  if (close(Handle) != 0) return Fail(errno);
  return Dated;
}

bool DosCommit(int Handle) {
  if (!ApplyPendingTime(Handle)) return false;
  if (fsync(Handle) != 0) return Fail(errno);
  return true;
}

bool DosCommitDirectory(std::string_view Path) {
  std::string Directory = HostPath(Path);
  size_t Slash = Directory.find_last_of('/');
  Directory = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Directory.substr(0, Slash);
  int Handle = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Handle < 0) return Fail(errno);
  bool Done = fsync(Handle) == 0 || Fail(errno);
  close(Handle);
  return Done;
}

bool DosFileSize(int Handle, uint32_t& Size) {
  struct stat Info;
  if (fstat(Handle, &Info) != 0) return Fail(errno);
  Size = Info.st_size > off_t(0xFFFFFFFFu) ? 0xFFFFFFFFu : uint32_t(Info.st_size);
  return true;
}

bool DosTruncate(int Handle) {
  off_t Position = lseek(Handle, 0, SEEK_CUR);
  struct stat Info;
  if (Position < 0 || fstat(Handle, &Info) != 0) return Fail(errno);
  if (Info.st_size > Position && ftruncate(Handle, Position) != 0) return Fail(errno);
  return true;
}

bool DosDelete(std::string_view Path) {
  std::string HostFile = HostPath(Path);
  if (!MayWrite(HostFile)) return false;
  if (unlink(HostFile.c_str()) != 0) return Fail(errno);
  return true;
}

uint32_t DosFreeSpace() {
  struct statvfs Info;
  if (statvfs(".", &Info) != 0) {
    Fail(errno);
    return 0;
  }
  uint64_t Free = uint64_t(Info.f_bavail) * Info.f_frsize;
  return Free > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(Free);
}
