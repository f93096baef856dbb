// The download run: the list file, read as a DOS text file, one SendOneFile per
// line.
//
// Each line goes out exactly as read (no trimming, no case change); the flag
// for the last file is whether the list is at its end after the line was read,
// so an empty line after the final name makes one more call that finds
// nothing. The result of each file is not acted on (the transfer log tells the
// board how every file ended), except that the list stops once the caller has
// hung up: a long list would otherwise hold the node 600 ms per line for files
// that can no longer go anywhere.
//
// In fast mode the whole list is one session, so a list whose last lines name
// no file still ends it with ZFIN: a receiver that takes a batch in one
// session waits for that.
#include "door/download_list.h"

#include <string>

#include "platform/dos.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

void SendDownloadList(std::string_view ListPath, int32_t Speed, uint16_t Port,
                      void (*FileStart)(), void (*Progress)()) {
  DosTextFile List;
  if (!DosTextOpen(List, ListPath)) return;
  std::string Line;
  while (DosTextReadLine(List, Line)) {
    bool LastFile = DosTextAtEnd(List);
    if (SendOneFile(Line, Speed, LastFile, Port, FileStart, Progress) == SendNoCarrier) break;
  }
  DosTextClose(List);
  if (Engine.FastMode) CloseDownloadSession();
}
