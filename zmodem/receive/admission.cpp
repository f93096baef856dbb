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
//
// The name and every byte of the offer come from the caller, so before that
// decision an offer is refused (answered with ZSKIP, logged as failed) when no
// file here may have its name, when its size is past what ZModem's 32-bit
// positions or this door's 31-bit counts reach (the rest of the batch goes
// on; a size field that reads negative still ends it), or when the upload
// directory holds under it something the door must not write through: a
// directory, a device, a symbolic link (even a dangling one), or a file that
// hard links reach from elsewhere. A name offered before in the same batch is
// skipped, whatever its case, so that a second file cannot be spliced onto the
// first; one offered more than three times ends the batch.
//
// A new file is created only where no entry of its name exists. A file that
// takes the place of an existing one (Replace, or New over a file the lookup
// does not see, such as a hidden one) is written under a temporary name of
// this node and renamed over the old file only once it is complete. A resumed
// file is opened only when it is a plain file of its own, and only when it
// still has the size the decision saw: another node may be writing the same
// upload directory, and a copy that changed in between is looked at and
// decided on again (at most MostLooks times; the last look's copy is taken as
// it is).
#include "zmodem/receive/admission.h"

#include <optional>
#include <string>

#include "board/config_records.h"
#include "board/node_status.h"
#include "platform/pc/clock.h"
#include "platform/console/cp437.h"
#include "platform/dos/dos.h"
#include "platform/pc/wait.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/file_outcome.h"
#include "zmodem/link/state.h"
#include "zmodem/receive/receiver_state.h"
#include "zmodem/receive/skip_list.h"
#include "zmodem/receive/text_words.h"

namespace {

// A skip says why: the board holds the file already, or its skip list names it.
enum class Admission { New, Replace, Resume, SkipHeld, SkipListed };

// Offers of one name in a batch: the first is admitted as usual, later ones
// are skipped, and one beyond this ends the batch.
constexpr int MostOffersOfOneName = 3;

// Looks at a copy to resume before its opening is taken as it is.
constexpr int MostLooks = 3;

// Resume's answer when the opened copy is no longer the copy decided on.
constexpr int16_t CopyChanged = 1;

// The beginning of the temporary names under which replacements are written;
// no offered name may begin so.
constexpr std::string_view TemporaryPrefix = "~QVRZ";

struct ExistingCopy {
  bool Present = false;
  int32_t Size = 0;
  uint32_t Time = 0;
};

bool HasControlCharacter(const std::string& Name) {
  for (char C : Name)
    if (IsControlCharacter(uint8_t(C))) return true;
  return false;
}

bool NameCanBeCreated(const std::string& Name, bool TooLong) {
  return !TooLong && Name.find_first_not_of(' ') != std::string::npos && Name != "." &&
         Name != ".." && Name.find_first_of("*?") == std::string::npos &&
         !HasControlCharacter(Name) && Name.compare(0, TemporaryPrefix.size(), TemporaryPrefix) != 0;
}

// The name the offer is stored under: upper case, as the board's DOS
// programs look for it, unless the board asked for lower case or the case the
// sender wrote. Every lookup of a copy ignores case, so resume, skip and
// replace find a copy stored in another case all the same.
std::string StoredName(const IncomingFileInfo& Info) {
  if (Engine.StoredNameCase == NameCase::Upper) return Info.Name;
  return Engine.StoredNameCase == NameCase::Lower ? LowerStr(Info.OfferedName) : Info.OfferedName;
}

// Takes the name, size and time of the offer from the ZFILE block.
IncomingFileInfo ReadOffer() {
  IncomingFileInfo Info = ReadFileInfo(Engine.RxBuffer, Engine.RxCount);
  Engine.CurrentFileName = StoredName(Info);
  Transfer.FileName = MaskControlCharacters(Engine.CurrentFileName);
  Engine.CurrentFileSize = Info.Size;
  Transfer.FileSize = Info.Size;
  Engine.CurrentFileTime = Info.Time;
  Transfer.StatusText = "receiving data";
  return Info;
}

// This node's temporary name in the upload directory.
std::string TemporaryPath() {
  return Engine.UploadDirectory + std::string(TemporaryPrefix) +
         std::to_string(ConfigRecords.Info.NodeNumber) + ".TMP";
}

Admission Decide(const std::string& Path) {
  ExistingCopy Copy;
  std::string FoundName;
  Copy.Present = FindNamedFileInfo(Path, FoundName, Copy.Size, Copy.Time);
  if (Copy.Present && (Engine.ManagementOption & ZMMASK) == ZMPROT) return Admission::SkipHeld;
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
  bool EqualCopy = Copy.Present && Engine.CurrentFileSize == Copy.Size;
  if (RecoveryAsked && EqualCopy && SameTime) return Admission::SkipHeld;
  if (RecoveryAsked && (EqualCopy || Listed())) return Admission::SkipListed;
  if (!Copy.Present) return Admission::New;
  if (Engine.CurrentFileSize > Copy.Size) {
    Engine.ResumeOffset = Copy.Size;
    return Admission::Resume;
  }
  return Admission::Replace;
}

int16_t Skip(FileReason Reason) {
  Transfer.StartOffset = Engine.CurrentFileSize;
  Transfer.Reason = Reason;
  PostStatus("File skipped");
  return ZSKIP;
}

// What refuses an offer: the caller is told to skip it, the log says failed.
int16_t Refuse(FileReason Reason, const char* What) {
  Receiver.Refused = true;
  Transfer.Reason = Reason;
  PostStatus(std::string("File refused (") + What + ")");
  return ZSKIP;
}

int16_t Resume(const std::string& Path, bool LastLook) {
  Transfer.StartOffset = Engine.ResumeOffset;
  if (!OpenPlainTransferFile(Receiver.ReceiveFile, Path)) {
    Transfer.Reason = FileReason::OpenFailed;
    PostStatus("Error opening " + Engine.CurrentFileName);
    DelayMs(500);
    return -1;
  }
  uint32_t Size = 0;
  if (!LastLook && (!DosFileSize(Receiver.ReceiveFile.Handle, Size) || Size != uint32_t(Engine.ResumeOffset))) {
    CloseTransferFile(Receiver.ReceiveFile);
    return CopyChanged;
  }
  Receiver.FileOpened = true;
  if (!SeekTransferFile(Receiver.ReceiveFile, uint32_t(Engine.ResumeOffset))) {
    Transfer.Reason = FileReason::OpenFailed;
    PostStatus("Error positioning file");
    DelayMs(800);
    return -1;
  }
  Transfer.Disposition = FileDisposition::Resume;
  return 0;
}

// Creates the file, or its replacement when a file of the name is there.
int16_t Create(const std::string& Path, FileDisposition Disposition, bool OverExisting) {
  Transfer.Disposition = Disposition;
  Engine.ResumeOffset = 0;
  Transfer.StartOffset = 0;
  WriteNodeStatus(ActivityReceiving,
                  Engine.CurrentFileName + " (" + std::to_string(Engine.FileCounter) + ")");
  ++Engine.FileCounter;
  bool Created = OverExisting ? CreateReplacementFile(Receiver.ReceiveFile, Path, TemporaryPath())
                              : CreateTransferFile(Receiver.ReceiveFile, Path);
  if (!Created) {
    Transfer.Reason = WriteFailureReason(FileReason::CreateFailed);
    Transfer.StatusText = ("Unable to create " + Engine.CurrentFileName).substr(0, 255);
    return -1;
  }
  Receiver.FileOpened = true;
  return 0;
}

// Admission of the offer against what the upload directory holds under Path now.
int16_t AdmitUnder(const std::string& Path, bool LastLook) {
  DosEntryKind Entry = DosEntryOf(Path);
  if (Entry == DosEntryKind::NotAFile) return Refuse(FileReason::RefusedNotAFile, "not a regular file");
  if (Entry == DosEntryKind::LinkedFile) return Refuse(FileReason::RefusedLinked, "linked file");
  bool OverExisting = Entry == DosEntryKind::PlainFile;
  switch (Decide(Path)) {
    case Admission::SkipHeld: return Skip(FileReason::AlreadyHeld);
    case Admission::SkipListed: return Skip(FileReason::SkipListed);
    case Admission::Resume: return Resume(Path, LastLook);
    case Admission::Replace: return Create(Path, FileDisposition::Replace, OverExisting);
    case Admission::New: break;
  }
  return Create(Path, FileDisposition::New, OverExisting);
}

}  // namespace

int16_t AdmitFile() {
  Receiver.FileOpened = false;
  Receiver.Refused = false;
  Transfer.Reason = FileReason::Unknown;
  IncomingFileInfo Info = ReadOffer();
  int Offers = ++Receiver.Offers[Info.Name];
  if (Offers > MostOffersOfOneName) {
    Transfer.Reason = FileReason::OfferedTooOften;
    PostStatus("File offered too often");
    DelayMs(600);
    return -1;
  }
  if (!NameCanBeCreated(Info.Name, Info.NameTooLong)) return Refuse(FileReason::RefusedName, "name");
  if (Offers > 1) return Skip(FileReason::SkippedRepeat);
  if (!Info.SizeInRange) {
    FileReason Reason = SizeRefusal(Info.OfferedSize);
    if (Reason != FileReason::Unknown) return Refuse(Reason, FileReasonText(Reason));
    PostStatus("File too large for this door");
    DelayMs(600);
    return -1;
  }
  std::string Path = Engine.UploadDirectory + Engine.CurrentFileName;
  for (int Look = 1;; ++Look) {
    int16_t Result = AdmitUnder(Path, Look == MostLooks);
    if (Result != CopyChanged) return Result;
  }
}
