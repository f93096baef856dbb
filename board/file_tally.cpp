// Counting the files of the run by their records. Only the first failure says
// whether the line was lost: a file that failed for the door's own reason (a
// full disk, a refused name) is what happened, even when the caller's program
// then closes the line, as it does after the door's cancel. A line that took
// nothing for a minute counts as gone, as a hang-up does.
#include "board/file_tally.h"

FileTallyState FileTally;

void TallyFile(const FileRecord& File) {
  if (!File.Failed) return;
  if (FileTally.Failed++ == 0)
    FileTally.LineLost = File.Reason == FileReason::LostCarrier || File.Reason == FileReason::LineStalled;
}
