// The download run: the list file, read as a DOS text file, one SendOneFile per
// line.
//
// Each line goes out exactly as read (no trimming, no case change); the flag
// for the last file is whether the list is at its end after the line was read,
// so an empty line after the final name makes one more call that finds
// nothing. The result of each file is not acted on (the transfer log tells the
// board how every file ended), except that the list stops being sent once the
// caller has hung up: a long list would otherwise hold the node 600 ms per line
// for files that can no longer go anywhere. Each line left gets its failed
// record at once, so the board hears of every line.
//
// With a base directory (QVRZ_LIST_BASE), a line that names a relative path
// is taken from there, as boards that write their lists relative to their
// own root mean it; absolute paths, drive paths and empty lines stay as read.
//
// A list whose last lines name no file that could be sent still ends with
// ZFIN: the receiver waits for it after the last file it took.
//
// Every file's offer tells the receiver how many files and bytes are left, so
// the list is read once before the first file to count them: a lookup per
// line and two sums, nothing kept per line.
#include "door/download_list.h"

#include <string>

#include "platform/dos/dos.h"
#include "zmodem/send/batch_left.h"
#include "zmodem/send/send_file.h"

namespace {

std::string FromBase(const std::string& Line, const std::string& Base) {
  bool Absolute = Line.starts_with('/') || Line.starts_with('\\') || (Line.size() >= 2 && Line[1] == ':');
  if (Base.empty() || Line.empty() || Absolute) return Line;
  return Base + "/" + Line;
}

void CountList(std::string_view ListPath, const std::string& Base) {
  StartBatchCount();
  DosTextFile List;
  if (!DosTextOpen(List, ListPath)) return;
  std::string Line;
  while (DosTextReadLine(List, Line)) CountBatchFile(FromBase(Line, Base));
  DosTextClose(List);
}

}  // namespace

void SendDownloadList(std::string_view ListPath, int32_t Speed, uint16_t Port, void (*FileStart)(),
                      void (*Progress)(), const std::string& Base) {
  CountList(ListPath, Base);
  DosTextFile List;
  if (!DosTextOpen(List, ListPath)) return;
  std::string Line;
  bool HungUp = false;
  while (DosTextReadLine(List, Line)) {
    if (HungUp) {
      LogUnsentFile(Line, FileReason::LostCarrier);
      continue;
    }
    bool LastFile = DosTextAtEnd(List);
    HungUp = SendOneFile(FromBase(Line, Base), Speed, LastFile, Port, FileStart, Progress) == SendNoCarrier;
  }
  DosTextClose(List);
  CloseDownloadSession();
}
