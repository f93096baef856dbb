// The handle services of the DOS layer: create over another case, the
// read-only attribute, seeking past the end, removing only a file of its own
// creation, and dates given at close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/temp_board.h"

namespace {

// Exercises the DOS file calls against a temporary board directory, then the conversion of packed
// DOS times. A test writes host files through TempBoard, opens or creates them by a DOS path, and
// checks both the returned result and what is left on the host. Handles link the calls: the
// removal of a created file depends on the handle still being open, and a date given to a handle
// has to hold after it closes. Time tests fix the zone first, because packed times are local.
std::string Names(const TempBoard& Board) {
  std::string Listing;
  for (const auto& Entry : std::filesystem::directory_iterator(Board.Directory()))
    Listing += Entry.path().filename().string() + " ";
  return Listing;
}

// A short write counts as a failure even when DosWrite itself reports success.
bool WriteAll(int Handle, const std::string& Bytes) {
  uint32_t Written = 0;
  return DosWrite(Handle, Bytes.data(), uint32_t(Bytes.size()), Written) && Written == Bytes.size();
}

TEST(DosFile, CreateReusesAFileOfAnotherCase) {
  TempBoard Board;
  Board.WriteFile("Node.1", "old contents");
  // NODE.1 finds the existing Node.1, which is emptied and keeps its stored name. Without the
  // emptying, "new" would be followed by the rest of "old contents".
  int Handle = DosCreate(Board.Directory() + "\\NODE.1");
  ASSERT_GE(Handle, 0);
  EXPECT_TRUE(WriteAll(Handle, "new"));
  EXPECT_TRUE(DosClose(Handle));
  EXPECT_EQ(Names(Board), "Node.1 ");
  EXPECT_EQ(Board.ReadFile("Node.1"), "new");
}

TEST(DosFile, ANewFileGetsTheNameAsWritten) {
  TempBoard Board;
  int Handle = DosCreate(Board.Directory() + "/Mixed.Case");
  ASSERT_GE(Handle, 0);
  DosClose(Handle);
  EXPECT_EQ(Names(Board), "Mixed.Case ");
}

TEST(DosFile, ReadOnlyFilesRefuseWritingCreatingAndDeleting) {
  TempBoard Board;
  Board.WriteFile("LOCKED.TXT", "keep");
  // Root may write to a file of mode 0444 on the host, so the refusals below must come from the
  // mode bits to hold for that user too.
  chmod(Board.PathOf("LOCKED.TXT").c_str(), 0444);
  std::string Path = Board.Directory() + "\\locked.txt";
  EXPECT_EQ(DosOpen(Path, DosOpenReadWrite), -1);
  // LastError is checked right after the failed open, before another call can replace it.
  EXPECT_EQ(Dos.LastError, EACCES);
  EXPECT_EQ(DosCreate(Path), -1);
  EXPECT_FALSE(DosDelete(Path));
  int Handle = DosOpen(Path, DosOpenRead);
  ASSERT_GE(Handle, 0);
  DosClose(Handle);
  EXPECT_EQ(Board.ReadFile("LOCKED.TXT"), "keep");
}

TEST(DosFile, DirectoriesAreNotFiles) {
  TempBoard Board;
  std::filesystem::create_directory(Board.PathOf("SUB"));
  EXPECT_EQ(DosOpen(Board.Directory() + "\\sub", DosOpenRead), -1);
  EXPECT_EQ(DosCreate(Board.Directory() + "\\sub"), -1);
  EXPECT_FALSE(DosDelete(Board.Directory() + "\\sub"));
}

TEST(DosFile, SeeksPastTheEndAndReadsNothingThere) {
  TempBoard Board;
  Board.WriteFile("DATA", "abcdef");
  int Handle = DosOpen(Board.Directory() + "\\data", DosOpenReadWrite);
  ASSERT_GE(Handle, 0);
  char Buffer[16];
  uint32_t Got = 99;
  // Offset 4 of 6 bytes leaves "ef", fewer than the 16 asked for, and the read still succeeds.
  ASSERT_TRUE(DosSeek(Handle, 4));
  ASSERT_TRUE(DosRead(Handle, Buffer, sizeof Buffer, Got));
  EXPECT_EQ(std::string(Buffer, Got), "ef");
  ASSERT_TRUE(DosSeek(Handle, 100));
  ASSERT_TRUE(DosRead(Handle, Buffer, sizeof Buffer, Got));
  // Reading past the end is a success with a count of zero, not an error; Got held 2 from the read
  // before, so the call must set it.
  EXPECT_EQ(Got, 0u);
  DosClose(Handle);
}

TEST(DosFile, DeletesAFileOfAnotherCase) {
  TempBoard Board;
  Board.WriteFile("transfer.1", "log");
  EXPECT_TRUE(DosDelete(Board.Directory() + "\\TRANSFER.1"));
  EXPECT_FALSE(Board.Exists("transfer.1"));
  EXPECT_FALSE(DosDelete(Board.Directory() + "\\TRANSFER.1"));
  EXPECT_EQ(Dos.LastError, ENOENT);
}

// What other processes do to the name of a file the door has created and holds
// open, before the door comes to remove it.
struct NameChange {
  const char* What;
  void (*Make)(const TempBoard& Board);
  // The result DosDeleteCreated should give after the change.
  DosCreatedName Found;
  const char* Left;  // the board's files afterwards, with their contents
};

const NameChange NameChanges[] = {
    {"nothing", [](const TempBoard&) {}, DosCreatedName::Removed, ""},
    {"another file renamed over it", [](const TempBoard& Board) {
       Board.WriteFile("OTHER.TMP", "node 2");
       // rename replaces the name in one step; the door's file then has no name and lives on only
       // through the open handle.
       std::filesystem::rename(Board.PathOf("OTHER.TMP"), Board.PathOf("OWN.BIN"));
     }, DosCreatedName::OtherFile, "OWN.BIN=node 2 "},
    {"moved away and a new file written", [](const TempBoard& Board) {
       std::filesystem::rename(Board.PathOf("OWN.BIN"), Board.PathOf("MOVED.BIN"));
       Board.WriteFile("OWN.BIN", "sysop");
     }, DosCreatedName::OtherFile, "MOVED.BIN=mine OWN.BIN=sysop "},
    {"removed and a new file written", [](const TempBoard& Board) {
       // The open handle keeps the removed file's inode in use, so the new file cannot be given
       // the same inode number and pass for the old one.
       std::filesystem::remove(Board.PathOf("OWN.BIN"));
       Board.WriteFile("OWN.BIN", "sysop");
     }, DosCreatedName::OtherFile, "OWN.BIN=sysop "},
    {"moved away and a file of another case written", [](const TempBoard& Board) {
       std::filesystem::rename(Board.PathOf("OWN.BIN"), Board.PathOf("MOVED.BIN"));
       // The created name is looked up exactly as spelled. own.bin is no match for OWN.BIN, so the
       // answer is Gone and the file stays.
       Board.WriteFile("own.bin", "sysop");
     }, DosCreatedName::Gone, "MOVED.BIN=mine own.bin=sysop "},
    {"a directory put in its place", [](const TempBoard& Board) {
       std::filesystem::remove(Board.PathOf("OWN.BIN"));
       std::filesystem::create_directory(Board.PathOf("OWN.BIN"));
     }, DosCreatedName::OtherFile, "OWN.BIN=(directory) "},
};

std::string Contents(const TempBoard& Board) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Board.Directory()))
    Names.push_back(Entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted to make the text comparable.
  std::sort(Names.begin(), Names.end());
  std::string Listing;
  for (const std::string& Name : Names)
    Listing += Name + "=" + (std::filesystem::is_directory(Board.PathOf(Name)) ? "(directory)" : Board.ReadFile(Name)) + " ";
  return Listing;
}

TEST(DosFile, RemovesACreatedFileOnlyWhileItsNameStandsForIt) {
  for (const NameChange& C : NameChanges) {
    TempBoard Board;
    int Handle = DosCreateNew(Board.Directory() + "\\OWN.BIN");
    ASSERT_GE(Handle, 0) << C.What;
    EXPECT_TRUE(WriteAll(Handle, "mine"));
    // The change happens while the handle is open, between the creation and the removal.
    C.Make(Board);
    std::string HostFile;
    EXPECT_EQ(DosDeleteCreated(Handle, HostFile), C.Found) << C.What;
    // The host path is reported for every outcome in the table, also when nothing was removed.
    EXPECT_EQ(HostFile, Board.PathOf("OWN.BIN")) << C.What;
    DosClose(Handle);
    EXPECT_EQ(Contents(Board), C.Left) << C.What;
  }
}

// Only a file that DosCreateNew created is removed so: one opened, or one
// whose handle was closed, is not.
TEST(DosFile, RemovesNoFileItDidNotCreate) {
  TempBoard Board;
  Board.WriteFile("OLD.BIN", "old");
  int Handle = DosOpen(Board.Directory() + "\\OLD.BIN", DosOpenReadWrite);
  ASSERT_GE(Handle, 0);
  std::string HostFile;
  EXPECT_EQ(DosDeleteCreated(Handle, HostFile), DosCreatedName::Failed);
  EXPECT_EQ(Dos.LastError, EBADF);
  DosClose(Handle);
  Handle = DosCreateNew(Board.Directory() + "\\NEW.BIN");
  ASSERT_GE(Handle, 0);
  DosClose(Handle);
  // Closing ends the claim on the file: the old handle number no longer removes NEW.BIN, which
  // stays behind empty.
  EXPECT_EQ(DosDeleteCreated(Handle, HostFile), DosCreatedName::Failed);
  EXPECT_EQ(Contents(Board), "NEW.BIN= OLD.BIN=old ");
}

// Runs with TZ set to Zone, restoring the previous zone afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* Zone) {
    const char* Old = getenv("TZ");
    HadOld = Old != nullptr;
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    if (HadOld) OldZone = Old;
    setenv("TZ", Zone, 1);
    // The C library keeps the zone it has read, so tzset makes the change take effect at once.
    tzset();
  }
  ~TimeZone() {
    if (HadOld) setenv("TZ", OldZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from an empty one, which means something different and has to be restored as
  // such.
  bool HadOld = false;
  std::string OldZone;
};

struct DateCase {
  const char* Zone;
  uint32_t DosTime;
  time_t HostTime;
};

// The upper half holds year - 1980, month and day, the lower half hours, minutes and seconds / 2.
// In 0x52CF6DAF, 0x52CF is 41, 6, 15 and 0x6DAF is 13, 45, 15, giving 2021-06-15 13:45:30. In EST5
// the same clock time comes 5 hours later in host time.
const DateCase DateCases[] = {
    {"UTC0", 0x00210000, 315532800},   // 1980-01-01 00:00:00
    {"UTC0", 0x52CF6DAF, 1623764730},  // 2021-06-15 13:45:30
    {"UTC0", 0x279FBF7D, 946684798},   // 1999-12-31 23:59:58
    {"EST5", 0x52CF6DAF, 1623764730 + 5 * 3600},
};

TEST(DosTime, ConvertsBetweenPackedAndHostTimeAsLocalTime) {
  for (const auto& C : DateCases) {
    TimeZone Zone(C.Zone);
    EXPECT_EQ(HostTimeFromDos(C.DosTime), C.HostTime) << C.Zone << " " << std::hex << C.DosTime;
    EXPECT_EQ(DosTimeFromHost(C.HostTime), C.DosTime) << C.Zone << " " << C.HostTime;
  }
}

TEST(DosTime, KeepsHostTimesOutsideTheDosRangeAtItsEnds) {
  TimeZone Zone("UTC0");
  // Host time 0 is in 1970, before the first DOS date, so it becomes 1980-01-01 00:00:00.
  EXPECT_EQ(DosTimeFromHost(0), 0x00210000u);
  EXPECT_EQ(DosTimeFromHost(1623764731), 0x52CF6DAFu);  // odd seconds round down
  // Seven bits of year end at 1980 + 127 = 2107, so a time in 2108 becomes 2107-12-31 23:59:58.
  EXPECT_EQ(DosTimeFromHost(time_t(4354819200)), 0xFF9FBF7Du);  // 2108-01-01
}

TEST(DosTime, ADateGivenToAnOpenFileOutlastsLaterWrites) {
  TimeZone Zone("UTC0");
  TempBoard Board;
  int Handle = DosCreate(Board.Directory() + "\\DATED");
  ASSERT_GE(Handle, 0);
  ASSERT_TRUE(DosSetFileTime(Handle, 0x52CF6DAF));
  // A write updates the host's modification time, so a date applied only when it was given would
  // be lost here.
  EXPECT_TRUE(WriteAll(Handle, "written after the date"));
  ASSERT_TRUE(DosClose(Handle));
  struct stat Info;
  ASSERT_EQ(stat(Board.PathOf("DATED").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mtime, 1623764730);
  DosFindEntry Entry;
  ASSERT_TRUE(DosFindFirst(Board.Directory() + "\\dated", DosArchive, Entry));
  // The search gives the packed form of the same time, so the value comes back unchanged.
  EXPECT_EQ(Entry.Time, 0x52CF6DAFu);
}

}  // namespace
