// The transfer log TRANSFER.<node>: one 92-byte record per file moved, read by
// the board after the door has exited.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/file_record.h"

// A record: the direction byte, the file's path as a counted string of up to
// 80 characters, the byte count and characters per second (32 bits,
// little-endian), and the skipped and failed flags (0 or 1).
constexpr uint32_t LogRecordSize = 92;
constexpr size_t DirectionAt = 0, FilePathAt = 1, ByteCountAt = 82, CpsAt = 86, SkippedAt = 90,
                 FailedAt = 91;
constexpr size_t FilePathCapacity = 80;

struct TransferLogState {
  std::string NodeParameter;  // first command-line parameter as typed: the log's extension
};
extern TransferLogState TransferLog;

// HomeDirectory + "\TRANSFER." + NodeParameter: the one name under which the
// entry deletes the log and every append finds it.
std::string TransferLogPath();

// Appends the record of File after the last whole record of the log (creating
// the log when it does not exist), and its DSZLOG line.
void AppendTransferLog(const FileRecord& File);
