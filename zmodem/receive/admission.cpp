// Admission of an offered file.
//
// The offered file is compared with a file of the same name in the upload
// directory (date, time and size), with whether the sender asked for crash
// recovery, and with the skip list:
//   - present and the sender asked to protect it (ZMPROT): Skip;
//   - neither present nor listed: New;
//   - another date and not listed: Replace;
//   - same date, or listed: Skip when recovery was asked and the sizes are
//     equal (or it is listed), else Resume when the offer is larger than the
//     copy, else Replace;
//   - listed with no copy and no recovery asked: New (nothing to resume).
// The name comes from the caller: it is looked up and created literally in the
// upload directory, and a name no DOS file can have ("", ".", "..", or one
// holding "*" or "?") is refused before anything is looked up.
#include "zmodem/receive/admission.h"

#include <optional>
#include <string>

#include "board/config_records.h"
#include "board/node_status.h"
#include "platform/clock.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/state.h"
#include "zmodem/receive/receiver_state.h"
#include "zmodem/receive/skip_list.h"

namespace {

enum class Admission { New, Replace, Resume, Skip };

struct ExistingCopy {
  bool Present = false;
  int32_t Size = 0;
  uint32_t Time = 0;
};

bool NameCanBeCreated(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of("*?") == std::string::npos;
}

// Takes the name, size and time of the offer from the ZFILE block.
bool ReadOffer() {
  IncomingFileInfo Info = ReadFileInfo(Engine.RxBuffer, Engine.RxCount);
  Engine.CurrentFileName = Info.Name;
  Transfer.FileName = Info.Name.substr(0, 255);
  Engine.CurrentFileSize = Info.Size;
  Transfer.FileSize = Info.Size;
  Engine.CurrentFileTime = Info.Time;
  Transfer.StatusText = "receiving data";
  return Info.SizeInRange;
}

Admission Decide(const std::string& Path) {
  ExistingCopy Copy;
  std::string FoundName;
  Copy.Present = FindNamedFileInfo(Path, FoundName, Copy.Size, Copy.Time);
  if (Copy.Present && (Engine.ManagementOption & ZMMASK) == ZMPROT) return Admission::Skip;
  if (!Engine.AllowResume) return Admission::New;
  std::optional<bool> ListedResult;
  auto Listed = [&] {
    if (!ListedResult)
      ListedResult = FileInSkipList(Path, CountedText(ConfigRecords.Config.SkipListDirectory));
    return *ListedResult;
  };
  bool SameTime = Copy.Present && Copy.Time == Engine.CurrentFileTime;
  bool RecoveryAsked = Engine.ConversionOption == ZCRESUM;
  if (!Copy.Present && !Listed()) return Admission::New;
  if (!SameTime && !Listed()) return Admission::Replace;
  if (RecoveryAsked && ((Copy.Present && Engine.CurrentFileSize == Copy.Size) || Listed()))
    return Admission::Skip;
  if (!Copy.Present) return Admission::New;
  if (Engine.CurrentFileSize > Copy.Size) {
    Engine.ResumeOffset = Copy.Size;
    return Admission::Resume;
  }
  return Admission::Replace;
}

int16_t Skip() {
  Transfer.StartOffset = Engine.CurrentFileSize;
  PostStatus("File skipped");
  return ZSKIP;
}

int16_t Resume(const std::string& Path) {
  Transfer.StartOffset = Engine.ResumeOffset;
  if (!OpenTransferFile(Receiver.ReceiveFile, Path)) {
    PostStatus("Error opening " + Engine.CurrentFileName);
    DelayMs(500);
    return -1;
  }
  Receiver.FileOpened = true;
  if (!SeekTransferFile(Receiver.ReceiveFile, uint32_t(Engine.ResumeOffset))) {
    PostStatus("Error positioning file");
    DelayMs(800);
    return -1;
  }
  Transfer.Disposition = FileDisposition::Resume;
  return 0;
}

int16_t Create(const std::string& Path, FileDisposition Disposition) {
  Transfer.Disposition = Disposition;
  Engine.ResumeOffset = 0;
  Transfer.StartOffset = 0;
  WriteNodeStatus(ActivityReceiving,
                  Engine.CurrentFileName + " (" + std::to_string(Engine.FileCounter) + ")");
  ++Engine.FileCounter;
  if (!CreateTransferFile(Receiver.ReceiveFile, Path)) {
    Transfer.StatusText = ("Unable to create " + Engine.CurrentFileName).substr(0, 255);
    return -1;
  }
  Receiver.FileOpened = true;
  return 0;
}

}  // namespace

int16_t AdmitFile() {
  Receiver.FileOpened = false;
  bool SizeInRange = ReadOffer();
  if (!NameCanBeCreated(Engine.CurrentFileName)) {
    Transfer.StatusText = ("Unable to create " + Engine.CurrentFileName).substr(0, 255);
    return -1;
  }
  if (!SizeInRange) {
    PostStatus("File too large for this door");
    DelayMs(600);
    return -1;
  }
  std::string Path = Engine.UploadDirectory + Engine.CurrentFileName;
  switch (Decide(Path)) {
    case Admission::Skip: return Skip();
    case Admission::Resume: return Resume(Path);
    case Admission::Replace: return Create(Path, FileDisposition::Replace);
    case Admission::New: break;
  }
  return Create(Path, FileDisposition::New);
}
