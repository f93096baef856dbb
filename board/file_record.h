// The outcome of one file as the board's records tell it. The engine fills in
// a FileRecord when a file ends; the transfer log, the DSZLOG line and any
// report on the files are written from it alone, so nothing here knows how
// the file was moved.
#pragma once
#include <cstdint>
#include <string>

// Direction byte of a record.
enum : uint8_t {
  LogSent = 0,      // the door sent the file (download)
  LogReceived = 1,  // the door received the file (upload)
};

// Why a file ended as it did, for reports that say it in words.
enum class FileReason : uint8_t {
  Unknown,          // the file failed for no reason set here
  Complete,         // moved whole
  Skipped,          // skipped for no reason set here
  CallerSkipped,    // the caller's program skipped it
  AlreadyHeld,      // an upload the board holds already (same date and size, or protected)
  SkipListed,       // an upload the skip list names
  NotFound,         // the download list names no file that can be sent
  OpenFailed,       // found, but it could not be opened
  CreateFailed,     // an upload's file could not be created
  ReadFailed,       // reading the file failed part-way
  DiskFull,         // the upload directory's disk filled
  WriteFailed,      // writing the file failed otherwise
  LostCarrier,      // the caller hung up
  Cancelled,        // the caller's program cancelled the session
  KeyboardAbort,    // the sysop pressed ESC
  NoAnswer,         // the caller's program stopped answering: no valid header for the time-outs
  NoReceiver,       // no receiving program answered on the line
  NoPort,           // the engine was given no port to move the file over
  ProtocolFailed,   // the exchange broke down (errors, retries used up)
  RefusedName,      // an upload name the door does not accept
  RefusedNotAFile,  // the upload directory holds a directory, device or symbolic link of the name
  RefusedLinked,    // the upload directory holds the name as a file with other hard links
  SkippedRepeat,    // the name was offered before in the same batch
  OfferedTooOften,  // the same name offered again and again: the batch ends
  LineStalled,      // the line took nothing for 60 s (the caller stopped reading)
  TooLargeForZmodem,  // 4 GiB or more: past what ZModem's 32-bit file positions reach
  TooLargeForDoor,    // 2 GiB to 4 GiB: past the 31 bits this door counts a file's bytes in
};

// The reason in words: "caller skipped", "not found", "lost carrier", ...
const char* FileReasonText(FileReason Reason);

struct FileRecord {
  uint8_t Direction = LogSent;
  std::string LoggedPath{}; // the transfer log's path: the directory, a backslash, the name
  std::string HostPath{};   // the file's full path on this host
  int32_t Bytes = 0;        // bytes moved in this transfer of the file
  int32_t Seconds = 0;      // whole seconds the file took
  int32_t LineSpeed = 0;    // bit/s
  uint16_t Errors = 0;
  uint16_t BlockSize = 0;   // the last subpacket length
  bool Skipped = false;
  bool Failed = false;
  FileReason Reason = FileReason::Unknown;
};

// Bytes over the whole seconds plus one.
int32_t RecordCps(const FileRecord& Record);
