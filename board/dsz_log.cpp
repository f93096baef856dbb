// The DSZLOG result log.
//
// Each line ends in LF and names the file by its full host path, so a board
// on this host can open the file it credits; the name may hold blanks, which
// is why the number after it closes the line. Control characters in the path
// are written as '?', so that no name can end the line early and forge the
// next one. A log that cannot be created or written is left alone: the
// board's own transfer log still holds every record.
#include "board/dsz_log.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console/cp437.h"
#include "platform/dos/dos.h"

DszLogState DszLog;

namespace {

std::string FormatLine(const FileRecord& File) {
  char Numbers[128];
  std::snprintf(Numbers, sizeof Numbers, "%c %6ld %5u bps %4ld cps %3u errors %5u %4u ",
                DszStatusLetter(File.Skipped, File.Failed, File.Direction), long(File.Bytes),
                unsigned(File.LineSpeed), long(RecordCps(File)), unsigned(File.Errors), 0u,
                unsigned(File.BlockSize));
  return Numbers + MaskControlCharacters(File.HostPath) + " -1\n";
}

// The log open at its end; -1 when it cannot be had.
int OpenForAppend(const std::string& Path) {
  DosFindEntry Entry;
  if (!DosFindName(Path, DosArchive, Entry)) return DosCreate(Path);
  int Handle = DosOpen(Path, DosOpenWrite);
  if (Handle < 0) return -1;
  if (DosSeek(Handle, uint32_t(Entry.Size))) return Handle;
  DosClose(Handle);
  return -1;
}

}  // namespace

void StartDszLog() {
  const char* Name = std::getenv("DSZLOG");
  DszLog.Path = Name ? Name : "";
  if (DszLog.Path.empty()) return;
  int Handle = DosCreate(DszLog.Path);
  if (Handle >= 0) DosClose(Handle);
}

char DszStatusLetter(bool Skipped, bool Failed, uint8_t Direction) {
  if (Skipped) return 's';
  if (Failed) return 'E';
  return Direction == LogSent ? 'z' : 'Z';
}

void AppendDszLog(const FileRecord& File) {
  if (DszLog.Path.empty()) return;
  std::string Line = FormatLine(File);
  int Handle = OpenForAppend(DszLog.Path);
  if (Handle < 0) return;
  uint32_t Written = 0;
  DosWrite(Handle, Line.data(), uint32_t(Line.size()), Written);
  DosClose(Handle);
}
