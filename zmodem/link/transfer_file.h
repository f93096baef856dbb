// Access to the file being moved: lookups, open, create, seek, block reads,
// and writes gathered in one 32 KB buffer so that received data reach the disk
// in large pieces.
//
// Every operation reports success as a Boolean and never stops the program;
// the callers decide what a failure means. Once writing out the buffer has
// failed, the file takes no more data (later writes and the close write
// nothing), so what is on disk is always a correct beginning of the file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t WriteBufferSize = 32768;
// Room past the buffer's end for one received subpacket of the longest kind,
// stored where it goes before it is known to be good (WriteBufferRoom).
constexpr uint16_t WriteBufferSpare = 8192;

// The file variable of one transfer file.
struct TransferFile {
  int Handle = -1;          // DOS handle; -1 while not open
  std::string Path;         // the path it was bound to
  bool WriteFailed = false; // a write-out failed: the file takes no more data
  uint32_t StoredBytes = 0; // bytes that reached the file since it was bound
  std::string ReplacedPath; // a replacement: the file it takes the place of; else empty
};

// The write buffer belongs to no particular file: its pending bytes go to the
// file named by the call that empties it.
struct TransferFileState {
  uint8_t WriteBuffer[WriteBufferSize + WriteBufferSpare] = {};
  uint16_t WriteBufferFill = 0;  // pending bytes at the start of WriteBuffer
};
extern TransferFileState TransferFiles;

// True when an ordinary file matches Path (wildcards allowed in its last
// component); hidden files and directories never do.
bool FileExists(std::string_view Path);

// A file found to be sent.
struct FoundFile {
  std::string Name;   // as the host stores it, without the directory
  uint64_t Size = 0;  // bytes, whatever the size
  uint32_t Time = 0;  // DOS packed date and time
  uint32_t Mode = 0;  // the host's file type and permission bits
};

// The first ordinary file matching Path (wildcards allowed). False, with Found
// left as it was, when none matches.
bool FindFileInfo(std::string_view Path, FoundFile& Found);

// The file named Path (its last component a file name, never a pattern: for
// names that came from the remote side): its name as the host stores it, its
// size in bytes and its DOS packed date and time. False, with the outputs left
// as they were, when there is none or it is too large for a 32-bit size.
bool FindNamedFileInfo(std::string_view Path, std::string& Name, int32_t& Size, uint32_t& Time);

// Binds File to Path and opens the existing file for reading and writing (a
// read-only file fails). Empties the write buffer, also when the open fails.
bool OpenTransferFile(TransferFile& File, std::string_view Path);

// Binds File to Path and opens the existing file for reading and writing, only
// when it is an ordinary file that no other name reaches (never through a link
// and never a read-only file). Empties the write buffer.
bool OpenPlainTransferFile(TransferFile& File, std::string_view Path);

// Binds File to Path and opens the existing file for reading only, so a
// read-only file can be sent. Empties the write buffer, also when the open fails.
bool OpenTransferFileToRead(TransferFile& File, std::string_view Path);

// Binds File to Path and creates the file there, only where no entry of that
// name (in any letter case) exists. Empties the write buffer.
bool CreateTransferFile(TransferFile& File, std::string_view Path);

// Binds File to a new file at TemporaryPath that is to take the place of the
// file at Path once it is complete (SettleReplacement); the file at Path stays
// as it is meanwhile. A stale file left at TemporaryPath is removed first.
// Fails, creating nothing, when the file at Path is read-only.
bool CreateReplacementFile(TransferFile& File, std::string_view Path,
                           std::string_view TemporaryPath);

// Ends a replacement after CloseTransferFile: when Complete it takes the place
// of the file it replaces, in one step, and the directory is committed to the
// disk; otherwise it is removed and the old copy stays untouched. False when a complete file could not be put in place
// (it is removed then as well). Does nothing, true, for any other file.
bool SettleReplacement(TransferFile& File, bool Complete);

// Moves to Offset bytes from the start (past the end is allowed). Pending
// bytes are written out first, at the position they belong to.
bool SeekTransferFile(TransferFile& File, uint32_t Offset);

// Reads up to Count bytes at the current position; Got is 0 at the end.
bool ReadTransferBlock(TransferFile& File, uint8_t* Buffer, uint16_t Count, uint16_t& Got);

// Appends Count bytes to the write buffer, writing the pending bytes out first
// when they would not fit. False when a write-out failed now or before.
bool WriteTransferBlock(TransferFile& File, const uint8_t* Data, uint16_t Count);

// Writes out the pending bytes (CloseTransferFile does so as well); false when
// they, or bytes before them, could not all be stored.
bool FlushTransferFile(TransferFile& File);

// Where the next bytes of WriteTransferBlock go, with room for WriteBufferSpare
// of them: a receiver stores a subpacket there and, once it is good, hands the
// same place to WriteTransferBlock, which then copies it only when the pending
// bytes have to be written out first. A subpacket found bad is simply not
// handed on.
uint8_t* WriteBufferRoom();

// Writes out the pending bytes, then closes the file; failures are ignored.
// A replacement's data are committed to the disk first; when that fails it is
// marked WriteFailed, so SettleReplacement keeps the old copy. Closing a file
// that is not open does nothing.
void CloseTransferFile(TransferFile& File);
