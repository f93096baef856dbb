// The exit code of QVRZ_EXIT_STATUS=1.
//
// A run is good only when nothing failed. The failure that came first says
// which: a lost line when the first file that failed, failed for it, or when
// no file failed and the session broke down with the line gone; a board may
// tell the caller's hang-up from a fault of its own files. The line at the end
// alone says nothing: the caller's program closes it as soon as a session
// ends, good or bad, and after the door's cancel for a full disk too.
#include "door/exit_status.h"

#include "board/file_tally.h"

int TransferExitCode(bool SessionInOrder, bool CarrierAtEnd) {
  if (FileTally.Failed == 0 && SessionInOrder) return ExitTransferred;
  if (FileTally.Failed > 0) return FileTally.LineLost ? ExitLineLost : ExitFileFailed;
  return CarrierAtEnd ? ExitFileFailed : ExitLineLost;
}

ExitTelling ExitTellingOf(std::string_view Setting) {
  if (Setting.empty() || Setting == "0") return ExitTelling::Never;
  return Setting == "downloads" ? ExitTelling::Downloads : ExitTelling::Always;
}

// Under "downloads" an upload that ran ends with 0, whatever happened: the
// board's scan of its upload directory decides, and QVRZ_PARTIAL=remove has
// left nothing there that did not arrive whole.
int ToldExitCode(ExitTelling Telling, bool DownloadAsked, int Outcome) {
  if (Telling == ExitTelling::Never) return 0;
  bool UploadRan = !DownloadAsked && Outcome != ExitNoTransfer;
  if (Telling == ExitTelling::Downloads && UploadRan) return ExitTransferred;
  return Outcome;
}
