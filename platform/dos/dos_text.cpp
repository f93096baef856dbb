// DOS text files read line by line.
//
// A line ends at LF, CR LF or a lone CR; a Ctrl-Z (1Ah) ends the file wherever
// it stands, as DOS text files are padded with it. A line longer than 255
// characters keeps its first 255, and the rest of it is skipped. The file is
// read through a buffer, a block at a time.
#include "platform/dos/dos.h"

namespace {

constexpr int EndOfText = -1;
constexpr uint8_t CtrlZ = 0x1A;
constexpr size_t LongestLine = 255;

// The next byte without taking it, or EndOfText at the physical end or after
// a read error.
int PeekText(DosTextFile& File) {
  if (File.Position < File.Fill) return File.Buffer[File.Position];
  if (File.ReadFailed || File.Handle < 0) return EndOfText;
  uint32_t Got = 0;
  if (!DosRead(File.Handle, File.Buffer, sizeof File.Buffer, Got)) {
    File.ReadFailed = true;
    return EndOfText;
  }
  File.Fill = Got;
  File.Position = 0;
  return Got > 0 ? File.Buffer[0] : EndOfText;
}

}  // namespace

bool DosTextOpen(DosTextFile& File, std::string_view Path) {
  File.Fill = File.Position = 0;
  File.ReadFailed = false;
  File.Handle = DosOpen(Path, DosOpenRead);
  return File.Handle >= 0;
}

bool DosTextAtEnd(DosTextFile& File) {
  int Next = PeekText(File);
  return Next == EndOfText || Next == CtrlZ;
}

bool DosTextReadLine(DosTextFile& File, std::string& Line) {
  Line.clear();
  if (DosTextAtEnd(File)) return false;
  while (!DosTextAtEnd(File)) {
    char Character = char(File.Buffer[File.Position++]);
    if (Character == '\n') break;
    if (Character == '\r') {
      if (PeekText(File) == '\n') ++File.Position;
      break;
    }
    if (Line.size() < LongestLine) Line.push_back(Character);
  }
  return true;
}

void DosTextClose(DosTextFile& File) {
  if (File.Handle >= 0) DosClose(File.Handle);
  File.Handle = -1;
  File.Fill = File.Position = 0;
}
