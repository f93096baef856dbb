// The board's records of a file that has ended, filled in from the engine's
// status: the transfer log's record and the DSZLOG line are written from
// the FileRecord built here.
#pragma once
#include <cstdint>

#include "board/file_record.h"

// The record of the current file of TransferStatus with these flags. Its
// reason is Transfer.Reason when one was set, else what the flags tell.
FileRecord CurrentFileRecord(uint8_t Direction, bool Skipped, bool Failed);

// Appends CurrentFileRecord to the transfer log and DSZLOG, and to the
// operator log when there is one, and counts it in FileTally.
void LogFileOutcome(uint8_t Direction, bool Skipped, bool Failed);

// DiskFull when the last failed file service found no room, else Otherwise.
FileReason WriteFailureReason(FileReason Otherwise = FileReason::WriteFailed);

// Names Reason as why the current file fails, unless a cause was named first:
// the first cause is the one its records give (a cancel from the sysop's ESC
// stays the sysop's when the cancel then ends the wait).
void NameFailure(FileReason Reason);
