// The per-file result log that many boards read after running a transfer
// program: when the environment variable DSZLOG names a file, the door writes
// one line to it for every record of its own transfer log, in the layout those
// boards parse:
//   Z  123456 57600 bps 5432 cps   0 errors     0 1024 /srv/bbs/up/FILE.ZIP -1
// The board's transfer log is written as before; this log only adds to it.
#pragma once
#include <cstdint>
#include <string>

#include "board/file_record.h"

struct DszLogState {
  std::string Path;  // the log's name from DSZLOG; empty when there is none
};
extern DszLogState DszLog;

// Takes the log's name from DSZLOG and creates the log empty, as the transfer
// log of an earlier run is removed at start-up. Without DSZLOG nothing is done.
void StartDszLog();

// The line's first character: received files Z, sent files z, skipped files
// s, failed files E.
char DszStatusLetter(bool Skipped, bool Failed, uint8_t Direction);

// Appends the line for File, which the transfer log has just recorded.
void AppendDszLog(const FileRecord& File);
