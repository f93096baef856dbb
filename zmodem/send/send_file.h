// The sender's per-file session: the ZModem exchange for one file of a download
// list, from the start string (or, in fast mode, the offer in the session of
// the file before) to ZEOF, and ZFIN after the last file.
#pragma once
#include <cstdint>
#include <string_view>

#include "board/file_record.h"

// Result codes of SendOneFile.
enum : int16_t {
  SendComplete = 0,       // the file was sent completely (or the receiver ended it with ZRINIT)
  SendSkipped = 9,        // the receiver skipped the file
  SendNotFound = 10,      // no such file
  SendTooLarge = 11,      // a file too large to be offered
  SendOpenFailed = 101,   // found but cannot be opened
  SendNoReceiver = 102,   // no ZRINIT came from the receiver
  SendNoCarrier = 103,    // no carrier when the call began
  SendNoPort = 105,       // port number 0
  SendFailed = -1,        // failed after the file was opened; the cancel sequence was sent
};

// Sends FileToSend (a list line: a path or a plain name) to the receiver on
// Port and writes the line's one record to the transfer log and DSZLOG. LastFile
// closes the batch with ZFIN after a file that was sent or skipped. FileStart
// and Progress are the display callbacks; either may be null.
int16_t SendOneFile(std::string_view FileToSend, int32_t Speed, bool LastFile, uint16_t Port,
                    void (*FileStart)(), void (*Progress)());

// Ends the batch with the ZFIN exchange when the receiver still waits for
// another file: the last lines of the list named no file that could be sent.
void CloseDownloadSession();

// The failed record, with Reason, of a list line that is not sent at all.
// A blank line names no file and gets none.
void LogUnsentFile(std::string_view FileToSend, FileReason Reason);
