// The per-file record's words and rate.
#include "board/file_record.h"

// Turns a finished file's record into what reports show: fixed words for its reason, and a
// whole-number transfer rate. Both functions depend on their argument alone, and the words are
// string literals, so a caller may keep the pointer and must not free it.
const char* FileReasonText(FileReason Reason) {
  switch (Reason) {
    case FileReason::Unknown: return "failed";
    case FileReason::Complete: return "complete";
    case FileReason::Skipped: return "skipped";
    case FileReason::CallerSkipped: return "caller skipped";
    case FileReason::AlreadyHeld: return "already held";
    case FileReason::SkipListed: return "on the skip list";
    case FileReason::NotFound: return "not found";
    case FileReason::OpenFailed: return "cannot open";
    case FileReason::CreateFailed: return "cannot create";
    case FileReason::ReadFailed: return "disk read error";
    case FileReason::DiskFull: return "disk full";
    case FileReason::WriteFailed: return "disk write error";
    case FileReason::LostCarrier: return "lost carrier";
    case FileReason::Cancelled: return "caller cancelled";
    case FileReason::KeyboardAbort: return "aborted from keyboard";
    case FileReason::NoAnswer: return "no answer from the caller's program";
    case FileReason::NoReceiver: return "no receiver";
    case FileReason::NoPort: return "no comport";
    case FileReason::ProtocolFailed: return "too many errors";
    case FileReason::RefusedName: return "refused: name";
    case FileReason::RefusedNotAFile: return "refused: not a regular file";
    case FileReason::RefusedLinked: return "refused: linked file";
    case FileReason::SkippedRepeat: return "offered before in this batch";
    case FileReason::OfferedTooOften: return "offered too often";
    case FileReason::LineStalled: return "line stalled";
    case FileReason::TooLargeForZmodem: return "too large for ZModem";
    case FileReason::TooLargeForDoor: return "too large for this door";
  }
  // Reached only by a value that is no enumerator, as each one has its case above; without a
  // default, compilers can warn when a new reason lacks one.
  return "failed";
}

// The division drops the fraction: 10000 bytes in 2 seconds give 10000 / 3 = 3333.
int32_t RecordCps(const FileRecord& Record) {
  int32_t Divisor = Record.Seconds + 1;
  // A file done within the first second has divisor 1, so its rate equals its bytes; negative
  // Seconds, such as -1, would give 0 or less and also use 1.
  return Record.Bytes / (Divisor > 0 ? Divisor : 1);
}
