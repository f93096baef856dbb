// How the files of this run ended, counted from their records as they are
// written: what an exit code that says how the transfer went is made from.
#pragma once
#include "board/file_record.h"

struct FileTallyState {
  int Failed = 0;         // files recorded as failed, refused uploads included
  bool LineLost = false;  // the first file that failed, failed because the line went away or stalled
};
extern FileTallyState FileTally;

// Counts File: completed and skipped files change nothing.
void TallyFile(const FileRecord& File);
