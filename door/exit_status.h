// The exit code that says how the transfer went, for boards that credit the
// files by the program's exit code alone (QVRZ_EXIT_STATUS=1). Without it
// the door keeps its own exit codes: 0 whenever it ran.
#pragma once

enum : int {
  ExitTransferred = 0,  // every file completed or was skipped on purpose
  ExitFileFailed = 1,   // a file failed (not found, refused, an error, a time-out, ESC)
  ExitLineLost = 2,     // the caller's line went away before every file was through
  ExitNoTransfer = 3,   // no transfer ran: started wrongly, a board record unreadable, no line
};

// How the run went, from FileTally and the end of the session: SessionInOrder
// is false when an upload's session broke down (also outside any file, as
// one that never got going), CarrierAtEnd whether the line was still there.
int TransferExitCode(bool SessionInOrder, bool CarrierAtEnd);
