// The exit code that says how the transfer went, for boards that credit the
// files by the program's exit code alone (QVRZ_EXIT_STATUS=1). Without it
// the door keeps its own exit codes: 0 whenever it ran.
//
// QVRZ_EXIT_STATUS=downloads tells only for a download: an upload that ran
// ends with 0, for boards that judge an upload by what their upload directory
// holds but look at it only after exit code 0, so the complete files of a
// batch whose later file failed are registered all the same.
#pragma once
#include <string_view>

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

// Which runs QVRZ_EXIT_STATUS (Setting) asks to tell how they went: none when
// it is empty or 0, downloads only for "downloads", every run otherwise.
enum class ExitTelling { Never, Always, Downloads };
ExitTelling ExitTellingOf(std::string_view Setting);

// The door's exit code after a run that the command line asked to be a
// download (DownloadAsked) or an upload, which ended with Outcome: a code of
// TransferExitCode, or ExitNoTransfer.
int ToldExitCode(ExitTelling Telling, bool DownloadAsked, int Outcome);
