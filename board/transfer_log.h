// The transfer log TRANSFER.<node>: one 92-byte record per file moved, read by
// the board after the door has exited.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Direction byte of a log record.
enum : uint8_t {
  LogSent = 0,      // the door sent the file (download)
  LogReceived = 1,  // the door received the file (upload)
};

struct TransferLogState {
  std::string NodeParameter;  // first command-line parameter as typed: the log's extension
};
extern TransferLogState TransferLog;

// HomeDirectory + "\TRANSFER." + NodeParameter: the one name under which the
// entry deletes the log and every append finds it.
std::string TransferLogPath();

// Appends one record for the current file of TransferStatus, after the last
// whole record of the log (creating the log when it does not exist).
void AppendTransferLog(bool Skipped, bool Failed, uint8_t Direction);
