// The exit code of QVRZ_EXIT_STATUS=1.
//
// A run is good only when nothing failed. A failure counts as a lost line
// when a file failed for it, or when the session broke down outside any file
// and the line is gone: a board may tell the caller's hang-up from a fault of
// its own files. The line alone says nothing: the caller's program closes it
// as soon as a session ends, good or bad.
#include "door/exit_status.h"

#include "board/file_tally.h"

int TransferExitCode(bool SessionInOrder, bool CarrierAtEnd) {
  if (FileTally.Failed == 0 && SessionInOrder) return ExitTransferred;
  if (FileTally.LineLost || (!SessionInOrder && !CarrierAtEnd)) return ExitLineLost;
  return ExitFileFailed;
}
