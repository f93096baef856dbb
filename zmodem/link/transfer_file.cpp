// The transfer file and its 32 KB write buffer.
//
// Received data are gathered in WriteBuffer and reach the disk in blocks of up
// to 32767 bytes; a receiver stores each subpacket in the buffer's room at
// once (WriteBufferRoom), so a subpacket that fits is never copied there. A
// write-out that stores fewer bytes than asked (a full disk) marks the file
// failed: the lost bytes would leave a gap, so nothing later is written to it,
// neither by further writes nor by the close, and the disk keeps a correct
// beginning of the file that a resumed transfer can extend.
//
// A file that replaces another is written under a temporary name beside it
// and takes the old file's name only once it is complete, so that a transfer
// that fails leaves the old copy as it was. Its data reach the disk before the
// rename and the directory after it, so that a crash or a power loss leaves
// the old copy or the new one, never an empty file under the name.
#include "zmodem/link/transfer_file.h"

#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"

TransferFileState TransferFiles;

namespace {

constexpr uint16_t LargestLoad = WriteBufferSize - 1;

// Binds File to Path and Handle with an empty write buffer; a file that was
// still open is closed first.
bool Bind(TransferFile& File, std::string_view Path, int Handle) {
  if (File.Handle >= 0) DosClose(File.Handle);
  File.Path = Path;
  File.Handle = Handle;
  File.WriteFailed = false;
  File.StoredBytes = 0;
  File.ReplacedPath.clear();
  TransferFiles.WriteBufferFill = 0;
  return Handle >= 0;
}

bool WriteOut(TransferFile& File, const uint8_t* Data, uint32_t Count) {
  if (File.Handle < 0 || File.WriteFailed) return false;
  uint32_t Written = 0;
  bool Done = DosWrite(File.Handle, Data, Count, Written);
  File.StoredBytes += Written;
  if (Done) return true;
  File.WriteFailed = true;
  return false;
}

// Writes the pending bytes to File and empties the buffer, whether or not
// they could be stored.
bool WritePending(TransferFile& File) {
  uint16_t Fill = TransferFiles.WriteBufferFill;
  TransferFiles.WriteBufferFill = 0;
  return Fill == 0 || WriteOut(File, TransferFiles.WriteBuffer, Fill);
}

}  // namespace

bool FileExists(std::string_view Path) {
  DosFindEntry Entry;
  return DosFindFirst(Path, DosArchive, Entry);
}

bool FindFileInfo(std::string_view Path, FoundFile& Found) {
  DosFindEntry Entry;
  if (!DosFindFirst(Path, DosArchive, Entry)) return false;
  Found = {Entry.Name, Entry.Size, Entry.Time, Entry.Mode};
  return true;
}

bool FindNamedFileInfo(std::string_view Path, std::string& Name, int32_t& Size, uint32_t& Time) {
  DosFindEntry Entry;
  if (!DosFindName(Path, DosArchive, Entry)) return false;
  if (Entry.Size > uint64_t(INT32_MAX)) return false;
  Name = Entry.Name;
  Size = int32_t(Entry.Size);
  Time = Entry.Time;
  return true;
}

bool OpenTransferFile(TransferFile& File, std::string_view Path) {
  return Bind(File, Path, DosOpen(Path, DosOpenReadWrite));
}

bool OpenPlainTransferFile(TransferFile& File, std::string_view Path) {
  return Bind(File, Path, DosOpenPlain(Path, DosOpenReadWrite));
}

bool OpenTransferFileToRead(TransferFile& File, std::string_view Path) {
  return Bind(File, Path, DosOpen(Path, DosOpenRead));
}

bool CreateTransferFile(TransferFile& File, std::string_view Path) {
  return Bind(File, Path, DosCreateNew(Path));
}

bool CreateReplacementFile(TransferFile& File, std::string_view Path,
                           std::string_view TemporaryPath) {
  DosFindEntry Entry;
  bool ReadOnly = DosFindName(Path, DosArchive, Entry) && (Entry.Attribute & DosReadOnly);
  if (!ReadOnly) DosDelete(TemporaryPath);
  if (!Bind(File, TemporaryPath, ReadOnly ? -1 : DosCreateNew(TemporaryPath))) return false;
  File.ReplacedPath = Path;
  return true;
}

bool SettleReplacement(TransferFile& File, bool Complete) {
  if (File.ReplacedPath.empty()) return true;
  bool Placed = Complete && DosRename(File.Path, File.ReplacedPath);
  // The new copy has taken the name whatever the directory's commit says.
  if (Placed) DosCommitDirectory(File.ReplacedPath);
  if (!Placed) DosDelete(File.Path);
  File.ReplacedPath.clear();
  return Placed || !Complete;
}

bool SeekTransferFile(TransferFile& File, uint32_t Offset) {
  if (File.Handle < 0) return false;
  if (!WritePending(File)) return false;
  return DosSeek(File.Handle, Offset);
}

bool ReadTransferBlock(TransferFile& File, uint8_t* Buffer, uint16_t Count, uint16_t& Got) {
  if (File.Handle < 0) return false;
  uint32_t Read = 0;
  bool Done = DosRead(File.Handle, Buffer, Count, Read);
  Got = uint16_t(Read);
  return Done;
}

bool WriteTransferBlock(TransferFile& File, const uint8_t* Data, uint16_t Count) {
  if (File.Handle < 0 || File.WriteFailed) return false;
  if (TransferFiles.WriteBufferFill + Count > LargestLoad && !WritePending(File)) return false;
  if (Count > LargestLoad) return WriteOut(File, Data, Count);
  uint8_t* Room = WriteBufferRoom();
  if (Data != Room) memmove(Room, Data, Count);
  TransferFiles.WriteBufferFill += Count;
  return true;
}

bool FlushTransferFile(TransferFile& File) { return WritePending(File) && !File.WriteFailed; }

uint8_t* WriteBufferRoom() { return TransferFiles.WriteBuffer + TransferFiles.WriteBufferFill; }

void CloseTransferFile(TransferFile& File) {
  if (File.Handle < 0) return;
  WritePending(File);
  // A replacement that cannot be committed must not take the old copy's place.
  if (!File.ReplacedPath.empty() && !File.WriteFailed && !DosCommit(File.Handle))
    File.WriteFailed = true;
  DosClose(File.Handle);
  File.Handle = -1;
}
