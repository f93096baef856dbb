// Counting the files of the run by their records.
#include "board/file_tally.h"

FileTallyState FileTally;

void TallyFile(const FileRecord& File) {
  if (!File.Failed) return;
  ++FileTally.Failed;
  if (File.Reason == FileReason::LostCarrier) FileTally.LineLost = true;
}
