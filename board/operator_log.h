// The operator log: an opt-in text log for the sysop, named by QVRZ_LOG.
//
// One line when a session starts, one per file, one when the session ends,
// each with the time (UTC), the node and the door's process id, so that the
// lines of many nodes sharing one log can be told apart. Every line goes out
// in one write to a descriptor opened with O_APPEND, which the host appends
// whole, so doors on many nodes may append at once. Unset, the door writes
// nothing; a log that cannot be opened is reported once on standard error and
// the transfer goes on without it.
//
// When standard error is the caller's line, the operator's messages and hints
// come here instead, one "note" line each, from the start of the door on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "board/file_record.h"

struct OperatorLogState {
  int Fd = -1;            // the open log; -1 when there is none
  std::string Node;       // the node as the board gave it
  bool Sending = false;   // a download
  int Complete = 0, Skipped = 0, Failed = 0;  // files of this session
  std::string PeerCrc;    // the CRC the peer's data last came with
};
extern OperatorLogState OperatorLog;

// Takes the operator's lines that no standard descriptor may carry from now
// on, as notes of node Node.
void StartOperatorNotes(const std::string& Node);

// One "note" line with Text, when QVRZ_LOG names a file; the log is opened for
// it when no session holds it open.
void LogNoteToOperator(std::string_view Text);

// Opens QVRZ_LOG, when it names a file, and writes the session's first line:
// the node, the direction, the line (Line, the COM port, the speed).
void StartOperatorLog(const std::string& Node, bool Sending, const std::string& Line, int Port,
                      int32_t Speed);

// One line for a file that ended: its path, bytes, seconds, rate, and the
// result with its reason in words. CrcKind is the CRC its data came with
// ("CRC-32", "CRC-16"; empty when none came).
void LogFileToOperator(const FileRecord& File, const std::string& CrcKind);

// The session's last line, with the count of files and what the peer showed
// it could do: the CRC of its data and PeerWords, then closes the log.
void FinishOperatorLog(const std::string& PeerWords);
