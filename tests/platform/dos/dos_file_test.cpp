// The handle services of the DOS layer: create over another case, the
// read-only attribute, seeking past the end, and dates given at close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/dos/dos.h"
#include "tests/support/temp_board.h"

namespace {

std::string Names(const TempBoard& Board) {
  std::string Listing;
  for (const auto& Entry : std::filesystem::directory_iterator(Board.Directory()))
    Listing += Entry.path().filename().string() + " ";
  return Listing;
}

bool WriteAll(int Handle, const std::string& Bytes) {
  uint32_t Written = 0;
  return DosWrite(Handle, Bytes.data(), uint32_t(Bytes.size()), Written) && Written == Bytes.size();
}

TEST(DosFile, CreateReusesAFileOfAnotherCase) {
  TempBoard Board;
  Board.WriteFile("Node.1", "old contents");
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
  chmod(Board.PathOf("LOCKED.TXT").c_str(), 0444);
  std::string Path = Board.Directory() + "\\locked.txt";
  EXPECT_EQ(DosOpen(Path, DosOpenReadWrite), -1);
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
  ASSERT_TRUE(DosSeek(Handle, 4));
  ASSERT_TRUE(DosRead(Handle, Buffer, sizeof Buffer, Got));
  EXPECT_EQ(std::string(Buffer, Got), "ef");
  ASSERT_TRUE(DosSeek(Handle, 100));
  ASSERT_TRUE(DosRead(Handle, Buffer, sizeof Buffer, Got));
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

// Runs with TZ set to Zone, restoring the previous zone afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* Zone) {
    const char* Old = getenv("TZ");
    HadOld = Old != nullptr;
    if (HadOld) OldZone = Old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (HadOld) setenv("TZ", OldZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool HadOld = false;
  std::string OldZone;
};

struct DateCase {
  const char* Zone;
  uint32_t DosTime;
  time_t HostTime;
};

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
  EXPECT_EQ(DosTimeFromHost(0), 0x00210000u);
  EXPECT_EQ(DosTimeFromHost(1623764731), 0x52CF6DAFu);  // odd seconds round down
  EXPECT_EQ(DosTimeFromHost(time_t(4354819200)), 0xFF9FBF7Du);  // 2108-01-01
}

TEST(DosTime, ADateGivenToAnOpenFileOutlastsLaterWrites) {
  TimeZone Zone("UTC0");
  TempBoard Board;
  int Handle = DosCreate(Board.Directory() + "\\DATED");
  ASSERT_GE(Handle, 0);
  ASSERT_TRUE(DosSetFileTime(Handle, 0x52CF6DAF));
  EXPECT_TRUE(WriteAll(Handle, "written after the date"));
  ASSERT_TRUE(DosClose(Handle));
  struct stat Info;
  ASSERT_EQ(stat(Board.PathOf("DATED").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mtime, 1623764730);
  DosFindEntry Entry;
  ASSERT_TRUE(DosFindFirst(Board.Directory() + "\\dated", DosArchive, Entry));
  EXPECT_EQ(Entry.Time, 0x52CF6DAFu);
}

}  // namespace
