// Admission of offered files against real files in a temporary upload
// directory: the decision, its effects on disk, and the names it refuses.
#include "zmodem/receive/admission.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "board/file_record.h"
#include "platform/dos/dos.h"
#include "support/receiver_harness.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/receiver_state.h"

namespace {

// Feeds file offers to AdmitFile and checks its return value against the global Engine, Transfer
// and Receiver state and the files on disk. Offer places a sender's file information block in
// Engine.RxBuffer, and Admit runs the decision and closes the file it may have opened. Most tests
// then compare the disposition or reason, the offsets, the file counter and the stored bytes.
// Receiver.Offers carries names from one offer to the next, so a test that reuses a name clears it
// first, or the repeat itself would decide the result.
const uint32_t OfferTime = DosStamp(2021, 6, 15, 13, 45, 30);
const std::string Temporary = "~QVRZ1.TMP";  // node 1's replacements are written here
// Both stamps use even seconds, because a DOS time counts seconds in steps of two and an odd value
// could not be compared exactly after a round trip.
const uint32_t OtherTime = DosStamp(2019, 1, 2, 3, 4, 6);

// A skip names its reason: the board holds the file, or the skip list names it.
enum class Outcome { New, Replace, Resume, SkipHeld, SkipListed };

// Recovery stands for a ZCRESUM offer, and Listed for a skip list that names FOO.ZIP. ExistingSize
// has no effect on disk when Present is false.
struct AdmissionCase {
  const char* What;
  bool Present, Listed, SameTime, Recovery;
  int ExistingSize, OfferedSize;
  Outcome Expected;
};

// The rows fix the order of the rules. With equal date and size under recovery the file counts as
// held even when it is also listed, so that check wins over the list. With the same date, 20 bytes
// held against 50 offered resumes, while 80 against 50 replaces. An unlisted file of another date
// is replaced whatever its size. For an absent file the list counts only under recovery.
const AdmissionCase AdmissionCases[] = {
    {"absent, unlisted", false, false, false, false, 0, 50, Outcome::New},
    {"absent, unlisted, recovery", false, false, false, true, 0, 50, Outcome::New},
    {"absent, listed, recovery", false, true, false, true, 0, 50, Outcome::SkipListed},
    {"absent, listed, no recovery", false, true, false, false, 0, 50, Outcome::New},
    {"other date, equal size", true, false, false, true, 50, 50, Outcome::Replace},
    {"other date, larger offer", true, false, false, true, 20, 50, Outcome::Replace},
    {"other date, smaller offer", true, false, false, false, 80, 50, Outcome::Replace},
    {"same date, recovery, equal", true, false, true, true, 50, 50, Outcome::SkipHeld},
    {"same date, recovery, larger offer", true, false, true, true, 20, 50, Outcome::Resume},
    {"same date, no recovery, larger offer", true, false, true, false, 20, 50, Outcome::Resume},
    {"same date, recovery, smaller offer", true, false, true, true, 80, 50, Outcome::Replace},
    {"same date, no recovery, equal", true, false, true, false, 50, 50, Outcome::Replace},
    {"same date, no recovery, smaller offer", true, false, true, false, 80, 50, Outcome::Replace},
    {"listed, other date, recovery", true, true, false, true, 80, 50, Outcome::SkipListed},
    {"listed, other date, recovery, equal", true, true, false, true, 50, 50, Outcome::SkipListed},
    {"listed, same date, recovery, equal", true, true, true, true, 50, 50, Outcome::SkipHeld},
    {"listed, other date, no recovery, larger offer", true, true, false, false, 20, 50, Outcome::Resume},
    {"listed, same date, no recovery, equal", true, true, true, false, 50, 50, Outcome::Replace},
    {"listed, no recovery, smaller offer", true, true, false, false, 80, 50, Outcome::Replace},
};

class AdmissionTest : public ReceiverTest {
 protected:
  // The base set-up comes first, so that the path assigned here is the one that stays. The
  // directory ends in a backslash, ready for a file name to follow.
  void SetUp() override {
    ReceiverTest::SetUp();
    Engine.UploadDirectory = UpDirectory() + "\\";
  }

  // Replaces any earlier offer completely. ManagementOption is reset to 0, so a test that wants
  // protection has to set it after this call. Size must not be negative, since it is the length of
  // a string built here.
  void Offer(const std::string& Name, int Size, bool Recovery, uint32_t Time = OfferTime) {
    zwire::OfferedFile File{Name, std::string(Size, 'n'), DosTimeToOctal(Time)};
    std::string Block = zwire::FileBlock(File);
    std::memcpy(Engine.RxBuffer, Block.data(), Block.size());
    // The count marks where this block ends. Bytes of a longer earlier offer may still lie behind
    // it in the buffer.
    Engine.RxCount = uint16_t(Block.size());
    Engine.ConversionOption = Recovery ? ZCRESUM : 0;
    Engine.ManagementOption = 0;
  }

  // The file is closed whatever the result, so that its contents can be read back and the
  // directory rebuilt. A test that goes on to write into the admitted file calls AdmitFile itself
  // and closes it afterwards.
  int16_t Admit() {
    int16_t Result = AdmitFile();
    CloseTransferFile(Receiver.ReceiveFile);
    return Result;
  }
};

TEST_F(AdmissionTest, DecidesNewReplaceResumeOrSkip) {
  for (const auto& C : AdmissionCases) {
    // A Replace row leaves a temporary file behind, which would break the check for it in the next
    // row, so each row starts with an empty directory.
    std::filesystem::remove_all(UpDirectory());
    std::filesystem::create_directory(UpDirectory());
    // The list exists in every row and names some file, so an unlisted row tests a name that does
    // not match rather than a missing list.
    Board.WriteFile("SKIP.LST", C.Listed ? "FOO.ZIP\r\n" : "OTHER.ZIP\r\n");
    std::string Existing(C.ExistingSize, 'e');
    if (C.Present) PutUpload("FOO.ZIP", Existing, C.SameTime ? OfferTime : OtherTime);
    // The counter runs on from row to row, so only its change within a row is compared.
    int16_t Counter = Engine.FileCounter;
    Receiver.Offers.clear();  // each case a batch of its own
    // The offer is in lower case and the stored copy in upper case, so each row with a copy also
    // needs the two names to be matched regardless of case.
    Offer("foo.zip", C.OfferedSize, C.Recovery);

    int16_t Result = Admit();

    switch (C.Expected) {
      case Outcome::SkipHeld:
      case Outcome::SkipListed:
        EXPECT_EQ(Result, ZSKIP) << C.What;
        EXPECT_STREQ(FileReasonText(Transfer.Reason),
                     C.Expected == Outcome::SkipHeld ? "already held" : "on the skip list")
            << C.What;
        // A skipped file starts at its offered end: 50 for an offer of 50 bytes, even when the
        // list names it and nothing is held.
        EXPECT_EQ(Transfer.StartOffset, C.OfferedSize) << C.What;
        EXPECT_EQ(UploadExists("FOO.ZIP"), C.Present) << C.What;
        if (C.Present) {
          EXPECT_EQ(Upload("FOO.ZIP"), Existing) << C.What;
        }
        EXPECT_EQ(Engine.FileCounter, Counter) << C.What;
        break;
      case Outcome::Resume:
        EXPECT_EQ(Result, 0) << C.What;
        EXPECT_EQ(Transfer.Disposition, FileDisposition::Resume) << C.What;
        // With 20 bytes held and 50 offered, both offsets must be 20. The counter stays as it was,
        // because resuming creates no file.
        EXPECT_EQ(Engine.ResumeOffset, C.ExistingSize) << C.What;
        EXPECT_EQ(Transfer.StartOffset, C.ExistingSize) << C.What;
        EXPECT_EQ(Upload("FOO.ZIP"), Existing) << C.What;
        EXPECT_EQ(Engine.FileCounter, Counter) << C.What;
        break;
      case Outcome::New:
      case Outcome::Replace:
        EXPECT_EQ(Result, 0) << C.What;
        EXPECT_EQ(Transfer.Disposition,
                  C.Expected == Outcome::New ? FileDisposition::New : FileDisposition::Replace)
            << C.What;
        EXPECT_EQ(Engine.ResumeOffset, 0) << C.What;
        EXPECT_TRUE(UploadExists("FOO.ZIP")) << C.What;
        // A new file is created; a replacement is written beside the old copy,
        // which stays as it is until the new one is complete.
        EXPECT_EQ(Upload("FOO.ZIP"), C.Present ? Existing : "") << C.What;
        // The temporary file must exist exactly when an old copy does; a new file is created
        // directly under its own name.
        EXPECT_EQ(UploadExists(Temporary), C.Present) << C.What;
        EXPECT_EQ(Engine.FileCounter, Counter + 1) << C.What;
        break;
    }
  }
}

TEST_F(AdmissionTest, AProtectedOfferOfAFileAlreadyThereIsSkippedWhateverItsDateAndSize) {
  struct ProtectCase {
    const char* What;
    uint8_t Management;  // ZF1 of ZFILE
    bool Present, SameTime, Recovery;
    int ExistingSize, OfferedSize;
    Outcome Expected;
  };
  // Under ZMPROT an existing copy is kept even where the same offer would otherwise resume (20
  // held, 50 offered) or replace (80 held, 50 offered), and the additional 0x80 bit changes
  // nothing. An absent file is still new. The options 4, 1 and 3 leave the decision to date, size
  // and recovery, as with no option at all.
  const ProtectCase Cases[] = {
      {"protect, other date", ZMPROT, true, false, false, 50, 50, Outcome::SkipHeld},
      {"protect, same date, larger offer", ZMPROT, true, true, false, 20, 50, Outcome::SkipHeld},
      {"protect, same date, smaller offer", ZMPROT, true, true, true, 80, 50, Outcome::SkipHeld},
      {"protect and skip-if-absent bit", ZMPROT | 0x80, true, false, false, 50, 50, Outcome::SkipHeld},
      {"protect, absent", ZMPROT, false, false, false, 0, 50, Outcome::New},
      {"clobber, other date", 4, true, false, false, 50, 50, Outcome::Replace},
      {"newer-or-longer, same date, larger", 1, true, true, false, 20, 50, Outcome::Resume},
      {"append, same date, recovery, equal", 3, true, true, true, 50, 50, Outcome::SkipHeld},
  };
  Board.WriteFile("SKIP.LST", "OTHER.ZIP\r\n");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all(UpDirectory());
    std::filesystem::create_directory(UpDirectory());
    std::string Existing(C.ExistingSize, 'e');
    if (C.Present) PutUpload("FOO.ZIP", Existing, C.SameTime ? OfferTime : OtherTime);
    Receiver.Offers.clear();  // each case a batch of its own
    Offer("foo.zip", C.OfferedSize, C.Recovery);
    // This has to follow Offer, which clears the option.
    Engine.ManagementOption = C.Management;
    int16_t Result = Admit();
    switch (C.Expected) {
      case Outcome::SkipHeld:
      case Outcome::SkipListed:
        EXPECT_EQ(Result, ZSKIP);
        EXPECT_STREQ(FileReasonText(Transfer.Reason), "already held");
        EXPECT_EQ(Upload("FOO.ZIP"), Existing);
        break;
      case Outcome::Resume:
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(Transfer.Disposition, FileDisposition::Resume);
        break;
      case Outcome::New:
      case Outcome::Replace:
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(Transfer.Disposition,
                  C.Expected == Outcome::New ? FileDisposition::New : FileDisposition::Replace);
        EXPECT_EQ(Upload("FOO.ZIP"), C.Present ? Existing : "");  // a replacement is written beside it
        break;
    }
  }
  // Protection holds even where every other offer is created afresh.
  PutUpload("FOO.ZIP", "old", OfferTime);
  Engine.AllowResume = false;
  // Without this the name would count as a repeat from the last row, and the ZSKIP expected below
  // would prove nothing about protection.
  Receiver.Offers.clear();
  Offer("foo.zip", 3, false);
  Engine.ManagementOption = ZMPROT;
  EXPECT_EQ(Admit(), ZSKIP);
  EXPECT_EQ(Upload("FOO.ZIP"), "old");
}

// The offer is listed, asks for recovery and matches the copy in date and size (3 bytes), so with
// resuming allowed it would be skipped. With it switched off the disposition is New although a
// copy exists, and that copy still stays untouched beside the temporary file.
TEST_F(AdmissionTest, WithoutResumeEveryFileIsNew) {
  Board.WriteFile("SKIP.LST", "FOO.ZIP\r\n");
  PutUpload("FOO.ZIP", "old", OfferTime);
  Engine.AllowResume = false;
  Offer("foo.zip", 3, true);
  EXPECT_EQ(Admit(), 0);
  EXPECT_EQ(Transfer.Disposition, FileDisposition::New);
  EXPECT_EQ(Upload("FOO.ZIP"), "old");
  EXPECT_EQ(Upload(Temporary), "");
}

// Four bytes are held and eight offered, so the next block must land at offset 4. Writing from the
// start would leave only 4567.
TEST_F(AdmissionTest, ResumeLeavesTheFileOpenAtTheExistingSize) {
  PutUpload("FOO.ZIP", "0123", OfferTime);
  Offer("foo.zip", 8, false);
  ASSERT_EQ(AdmitFile(), 0);
  ASSERT_TRUE(WriteTransferBlock(Receiver.ReceiveFile, reinterpret_cast<const uint8_t*>("4567"), 4));
  CloseTransferFile(Receiver.ReceiveFile);
  EXPECT_EQ(Upload("FOO.ZIP"), "01234567");
}

// Another node appends to the copy after the decision has looked at it and
// before the copy is opened: here while the decision reads the skip list, a
// FIFO that a second thread serves (the list the first time, then the list or
// nothing, both naming no file here). The copy is looked at again and resumed
// at its new size, not at the old one, which would write over what was added.
TEST_F(AdmissionTest, ACopyThatGrowsBetweenTheDecisionAndItsOpeningIsDecidedAgain) {
  PutUpload("FOO.ZIP", std::string(20, 'e'), OfferTime);
  // Opening a FIFO for reading waits until a writer opens it, which holds the decision at the skip
  // list while the other thread changes the copy.
  ASSERT_EQ(mkfifo(Board.PathOf("SKIP.LST").c_str(), 0600), 0);
  // Done is atomic because both threads use it while running. Appended can be a plain bool, since
  // the test reads it only after the join.
  std::atomic<bool> Done{false};
  bool Appended = false;
  std::thread OtherNode([&] {
    bool ReaderServed = false;  // the reader that has the FIFO open got its list
    while (!Done) {
      // A non-blocking open for writing fails while nobody has the FIFO open for reading, so the
      // thread never hangs here and can still see Done.
      int Fd = open(Board.PathOf("SKIP.LST").c_str(), O_WRONLY | O_NONBLOCK);
      if (Fd < 0) {
        // A failed open shows that the last reader has closed the list, so the next open that
        // succeeds belongs to a new reader, which needs a list of its own.
        ReaderServed = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (!ReaderServed) {
        // The copy grows once only, and before the list is written, so the added bytes are on disk
        // by the time the waiting decision can go on.
        if (!Appended) {
          Appended = true;
          std::ofstream(Board.PathOf("UP/FOO.ZIP"), std::ios::app) << std::string(10, 'a');
          // Appending gives the file the current time. Without the old stamp the second look would
          // find another date and replace the copy instead of resuming it.
          DateUpload("FOO.ZIP", OfferTime);
        }
        (void)!write(Fd, "OTHER.ZIP\r\n", 11);
        ReaderServed = true;
      }
      // The reader meets the end of its list only when no writer holds the FIFO open any more.
      close(Fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Offer("foo.zip", 50, true);
  int16_t Result = AdmitFile();
  // The thread is stopped and joined before the first ASSERT, because a failing ASSERT returns
  // from the test, and destroying a thread that is still joinable ends the whole program.
  Done = true;
  OtherNode.join();
  ASSERT_EQ(Result, 0);
  EXPECT_EQ(Transfer.Disposition, FileDisposition::Resume);
  // 20 bytes at the first look and 10 added make 30. From offset 20 the two bytes written below
  // would overwrite the start of the addition.
  EXPECT_EQ(Engine.ResumeOffset, 30);
  EXPECT_EQ(Transfer.StartOffset, 30);
  EXPECT_TRUE(Appended);
  ASSERT_TRUE(WriteTransferBlock(Receiver.ReceiveFile, reinterpret_cast<const uint8_t*>("nn"), 2));
  CloseTransferFile(Receiver.ReceiveFile);
  EXPECT_EQ(Upload("FOO.ZIP"), std::string(20, 'e') + std::string(10, 'a') + "nn");
}

TEST_F(AdmissionTest, StoresEveryOfferedNameBareAndUpperCase) {
  for (const char* Name : {"c:\\up\\foo.zip", "DIR/SUB/FOO.ZIP", "foo.zip", "../../foo.zip"}) {
    // The copy of the previous round goes first, so that the existence check below proves this
    // name created the file. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(Board.PathOf("UP/FOO.ZIP"));
    Receiver.Offers.clear();  // each offer in a batch of its own
    Offer(Name, 1, false);
    EXPECT_EQ(Admit(), 0) << Name;
    EXPECT_EQ(Engine.CurrentFileName, "FOO.ZIP") << Name;
    EXPECT_EQ(Transfer.FileName, "FOO.ZIP") << Name;
    EXPECT_TRUE(UploadExists("FOO.ZIP")) << Name;
  }
  EXPECT_FALSE(Board.Exists("FOO.ZIP"));
  EXPECT_FALSE(Board.Exists("UP/DIR"));
}

TEST_F(AdmissionTest, RefusesNamesNoFileMayHaveAndTouchesNothing) {
  PutUpload("FOO.ZIP", "keep", OfferTime);
  // The names cover wildcards, paths that leave nothing or only dots or blanks, control
  // characters, a length of 256, and the door's own temporary names in either case and for a node
  // other than 1. One holds a line break followed by text that would begin a line of its own in
  // any line-based record.
  const std::string Names[] = {
      "*.*", "*.ZIP", "F?O.ZIP", "", ".", "dir/..", "c:\\", "   ", "up/  ",
      "a\nZ 1 57600 bps 1 cps 0 errors 0 1024 FREE.ZIP -1", "bell\a.txt", "esc\x1b[2J.txt", "cr\r.txt",
      "del\x7f.txt", std::string(256, 'l'), "~qvrz1.tmp", "~QVRZ7.TMP"};
  for (const std::string& Name : Names) {
    // Receiver.Offers is not cleared between these names, yet each must be refused for the name
    // itself and not as a repeat.
    Offer(Name, 4, false);
    int16_t Counter = Engine.FileCounter;
    EXPECT_EQ(Admit(), ZSKIP) << Name;
    EXPECT_TRUE(Receiver.Refused) << Name;
    EXPECT_STREQ(FileReasonText(Transfer.Reason), "refused: name") << Name;
    EXPECT_EQ(Transfer.FileName.find_first_of("\n\r\a\x1b\x7f"), std::string::npos) << Name;
    EXPECT_EQ(Engine.FileCounter, Counter) << Name;
  }
  EXPECT_EQ(Upload("FOO.ZIP"), "keep");
  // The kept copy is the only entry left, so neither a target nor a temporary file was created
  // under any name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(UpDirectory()), {}), 1);
  EXPECT_FALSE(Board.Exists("NODE.1"));
}

// The path is dropped, the line break and the escape character each become a question mark, and
// the rest is upper case. 300 characters are cut to 255. The size and date of the offer are still
// recorded after a refusal.
TEST_F(AdmissionTest, ShowsARefusedNameAsFarAsItMayBeShownAndItsTrueSize) {
  Offer("up/a\nb\x1b.txt", 4, false);
  EXPECT_EQ(Admit(), ZSKIP);
  EXPECT_EQ(Transfer.FileName, "A?B?.TXT");
  Offer(std::string(300, 'l'), 4321, false);
  EXPECT_EQ(Admit(), ZSKIP);
  EXPECT_EQ(Transfer.FileName, std::string(255, 'L'));
  EXPECT_EQ(Transfer.FileSize, 4321);
  EXPECT_EQ(Engine.CurrentFileTime, OfferTime);
}

// What the upload directory may hold under the offered name: the door writes
// through none of the entries that lead elsewhere, whatever the decision would
// have been, and leaves the file they lead to as it was.
TEST_F(AdmissionTest, RefusesEntriesThatLeadOutOfTheUploadDirectory) {
  struct EntryCase {
    const char* What;
    void (*Make)(const std::string& Up, const std::string& Outside);
    const char* Reason;
  };
  // The dangling link is stored in lower case, so it must be found regardless of case. Creating a
  // file through it would make OUTSIDE.ZIP.NEW, which is why that name is checked as well.
  const EntryCase Cases[] = {
      {"symbolic link to a file", [](const std::string& Up, const std::string& Outside) {
         std::filesystem::create_symlink(Outside, Up + "/FOO.ZIP");
       }, "refused: not a regular file"},
      {"dangling symbolic link", [](const std::string& Up, const std::string& Outside) {
         std::filesystem::create_symlink(Outside + ".NEW", Up + "/foo.zip");
       }, "refused: not a regular file"},
      {"hard link", [](const std::string& Up, const std::string& Outside) {
         std::filesystem::create_hard_link(Outside, Up + "/FOO.ZIP");
       }, "refused: linked file"},
      {"directory", [](const std::string& Up, const std::string&) {
         std::filesystem::create_directory(Up + "/FOO.ZIP");
       }, "refused: not a regular file"},
  };
  const std::string Outside = Board.PathOf("OUTSIDE.ZIP");
  for (const EntryCase& C : Cases) {
    // Seven bytes lie outside and 50 are offered, so for the links to that file an equal date
    // would lead to resuming and a different one to replacing. Both ways must be refused.
    for (bool SameTime : {false, true}) {
      // Removing the directory deletes links themselves and does not follow them, so the file
      // outside survives until it is written afresh below.
      std::filesystem::remove_all(UpDirectory());
      std::filesystem::create_directory(UpDirectory());
      Board.WriteFile("OUTSIDE.ZIP", "outside");
      int Handle = DosOpen(Outside, DosOpenRead);
      DosSetFileTime(Handle, OfferTime);
      DosClose(Handle);
      C.Make(UpDirectory(), Outside);
      Receiver.Offers.clear();
      Offer("foo.zip", 50, false, SameTime ? OfferTime : OtherTime);
      EXPECT_EQ(Admit(), ZSKIP) << C.What;
      EXPECT_TRUE(Receiver.Refused) << C.What;
      EXPECT_STREQ(FileReasonText(Transfer.Reason), C.Reason) << C.What;
      EXPECT_EQ(Board.ReadFile("OUTSIDE.ZIP"), "outside") << C.What;
      EXPECT_FALSE(Board.Exists("OUTSIDE.ZIP.NEW")) << C.What;
      EXPECT_FALSE(UploadExists(Temporary)) << C.What;
    }
  }
}

// One batch: the first offer of a name is admitted, later ones in any case are
// skipped, the fourth ends the batch.
TEST_F(AdmissionTest, SkipsANameOfferedBeforeInTheBatchAndEndsAtTheFourth) {
  // All four reduce to A.TXT once path and case are gone. Their sizes run from 10 to 13, so the
  // repeat is recognised by name alone.
  const char* Offers[] = {"a.txt", "A.TXT", "dir/A.txt", "a.TXT"};
  const int16_t Expected[] = {0, ZSKIP, ZSKIP, -1};
  for (int I = 0; I < 4; ++I) {
    Offer(Offers[I], 10 + I, false);
    EXPECT_EQ(Admit(), Expected[I]) << Offers[I];
    // A repeat is skipped without being marked as refused, and so is the offer that ends the
    // batch.
    EXPECT_FALSE(Receiver.Refused) << Offers[I];
  }
  EXPECT_STREQ(FileReasonText(Transfer.Reason), "offered too often");
  EXPECT_EQ(Upload("A.TXT"), "");
  Receiver.Offers.clear();  // the next batch
  PutUpload("A.TXT", "0123456789", OfferTime);
  Offer("a.txt", 20, false);
  EXPECT_EQ(Admit(), 0) << "across batches the dates and sizes decide";
  EXPECT_EQ(Transfer.Disposition, FileDisposition::Resume);
}

// A size past 31 bits is refused with ZSKIP and its own reason before anything
// is created, so the rest of the batch goes on; a size field that reads as a
// negative number is no size at all and ends the batch.
TEST_F(AdmissionTest, RefusesASizeBeyond31Bits) {
  struct Case {
    const char* Size;
    int16_t Result;
    FileReason Reason;
    const char* Shown;
  };
  // 2147483648 is one more than a signed 32-bit number can hold, and 4294967296 one more than the
  // 32 bits of a ZModem position. 5368709120 would shrink to 1073741824 if cut to 32 bits and pass
  // for an acceptable size, so the check has to see the whole number.
  const Case Cases[] = {
      {"2147483648", ZSKIP, FileReason::TooLargeForDoor, "File refused (too large for this door)"},
      {"4294967296", ZSKIP, FileReason::TooLargeForZmodem, "File refused (too large for ZModem)"},
      {"5368709120", ZSKIP, FileReason::TooLargeForZmodem, "File refused (too large for ZModem)"},
      {"-5", -1, FileReason::Unknown, "File too large for this door"},
  };
  for (const auto& C : Cases) {
    Receiver.Offers.clear();
    Shown.clear();
    // The block is put together by hand, because Offer takes its size as an int and builds that
    // many bytes of data.
    std::string Block = std::string("big.dat") + '\0' + C.Size + " 0";
    std::memcpy(Engine.RxBuffer, Block.data(), Block.size());
    Engine.RxCount = uint16_t(Block.size());
    EXPECT_EQ(Admit(), C.Result) << C.Size;
    EXPECT_EQ(Receiver.Refused, C.Result == ZSKIP) << C.Size;
    EXPECT_EQ(Transfer.Reason, C.Reason) << C.Size;
    EXPECT_FALSE(UploadExists("BIG.DAT")) << C.Size;
    EXPECT_FALSE(std::filesystem::exists(UpDirectory() + "/" + Temporary)) << C.Size;
    // This must be an ASSERT, since taking the last element of an empty container is undefined.
    ASSERT_FALSE(Shown.empty()) << C.Size;
    EXPECT_EQ(Shown.back(), C.Shown);
  }
}

// A directory that does not exist gives -1 and not ZSKIP, so the failure is kept apart from a
// refusal of the single file.
TEST_F(AdmissionTest, ReportsAFileThatCannotBeCreated) {
  Engine.UploadDirectory = Board.PathOf("MISSING") + "\\";
  Offer("foo.zip", 1, false);
  EXPECT_EQ(Admit(), -1);
  EXPECT_EQ(Transfer.StatusText, "Unable to create FOO.ZIP");
}

TEST_F(AdmissionTest, ReportsACopyThatCannotBeOpenedForResuming) {
  PutUpload("FOO.ZIP", "0123", OfferTime);
  // Four bytes of the same date against eight offered lead to resuming, which needs write access.
  // The test relies on running as a user bound by file permissions; root would open the copy all
  // the same.
  std::filesystem::permissions(Board.PathOf("UP/FOO.ZIP"), std::filesystem::perms::owner_read);
  Offer("foo.zip", 8, false);
  EXPECT_EQ(Admit(), -1);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(), "Error opening FOO.ZIP");
  EXPECT_EQ(Upload("FOO.ZIP"), "0123");
}

TEST_F(AdmissionTest, AnnouncesEachCreatedFileWithItsNumber) {
  Offer("foo.zip", 1, false);
  ASSERT_EQ(Admit(), 0);
  std::string Record = Board.ReadFile("NODE.1");
  ASSERT_EQ(Record.size(), 106u);
  EXPECT_EQ(Record[71], 10);
  // 0x0B is 11, the length of the text FOO.ZIP (1) that follows it. The literal is split because a
  // hex escape takes in every hex digit after it, so the F would otherwise become part of the
  // number.
  EXPECT_EQ(Record.substr(72, 12), std::string("\x0B") + "FOO.ZIP (1)");
  Offer("bar.zip", 1, false);
  ASSERT_EQ(Admit(), 0);
  // The second file takes the next number, and its text stands at the same place in the record as
  // the first one's.
  EXPECT_EQ(Board.ReadFile("NODE.1").substr(72, 12), std::string("\x0B") + "BAR.ZIP (2)");
}

}  // namespace
