// The transfer file: the 32 KB write buffer's loads, a full disk during a
// write-out and at the close, blocks larger than the buffer, and the lookups.
#include "zmodem/link/transfer_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_board.h"

namespace {

constexpr uint16_t Subpacket = 1024;

// Subpacket Number of a test stream: every byte says which subpacket it is in.
std::vector<uint8_t> SubpacketBytes(int Number) {
  return std::vector<uint8_t>(Subpacket, uint8_t(Number * 7 + 1));
}

std::string Stream(int Subpackets) {
  std::string Bytes;
  for (int Number = 0; Number < Subpackets; ++Number) {
    auto Block = SubpacketBytes(Number);
    Bytes.append(Block.begin(), Block.end());
  }
  return Bytes;
}

// Whether Actual is the first Actual.size() bytes of Expected; says where it
// goes wrong otherwise, without printing kilobytes of data.
::testing::AssertionResult IsBeginningOf(const std::string& Actual, const std::string& Expected) {
  if (Actual.size() > Expected.size())
    return ::testing::AssertionFailure() << Actual.size() << " bytes, more than the " << Expected.size() << " written";
  for (size_t At = 0; At < Actual.size(); ++At)
    if (Actual[At] != Expected[At]) return ::testing::AssertionFailure() << "wrong byte at offset " << At;
  return ::testing::AssertionSuccess();
}

uintmax_t SizeOnDisk(const TempBoard& Board, const std::string& Name) {
  return std::filesystem::file_size(Board.PathOf(Name));
}

class TransferFileTest : public ::testing::Test {
 protected:
  void SetUp() override { TransferFiles = {}; }
  std::string Dos(const std::string& Name) { return Board.Directory() + "\\" + Name; }
  TempBoard Board;
  TransferFile File;
};

TEST_F(TransferFileTest, WritesOutEveryThirtyOneSubpackets) {
  ASSERT_TRUE(CreateTransferFile(File, Dos("UP.BIN")));
  for (int Number = 0; Number < 31; ++Number)
    ASSERT_TRUE(WriteTransferBlock(File, SubpacketBytes(Number).data(), Subpacket));
  EXPECT_EQ(SizeOnDisk(Board, "UP.BIN"), 0u);
  EXPECT_EQ(TransferFiles.WriteBufferFill, 31744);
  ASSERT_TRUE(WriteTransferBlock(File, SubpacketBytes(31).data(), Subpacket));
  EXPECT_EQ(SizeOnDisk(Board, "UP.BIN"), 31744u);
  EXPECT_EQ(TransferFiles.WriteBufferFill, 1024);
  for (int Number = 32; Number < 70; ++Number)
    ASSERT_TRUE(WriteTransferBlock(File, SubpacketBytes(Number).data(), Subpacket));
  CloseTransferFile(File);
  std::string OnDisk = Board.ReadFile("UP.BIN");
  EXPECT_EQ(OnDisk.size(), 70u * Subpacket);
  EXPECT_TRUE(IsBeginningOf(OnDisk, Stream(70)));
}

// Blocks stored in the buffer's room before they are handed on, as the
// receiver stores subpackets, of each length it gets: the file is what the
// same blocks written from elsewhere make, with the write-outs at the same
// places, also where the pending bytes go first and the block moves to the
// front; a block stored and not handed on (a bad subpacket) leaves no trace.
TEST_F(TransferFileTest, BlocksStoredInTheRoomLandAsBlocksWrittenFromElsewhere) {
  for (uint16_t Length : {uint16_t(1), uint16_t(1000), uint16_t(1024), uint16_t(8192)}) {
    TransferFiles = {};
    std::string Name = "ROOM" + std::to_string(Length) + ".BIN", Expected;
    ASSERT_TRUE(CreateTransferFile(File, Dos(Name)));
    for (int Number = 0; Number < 45; ++Number) {
      uint8_t* Room = WriteBufferRoom();
      std::memset(Room, 0xEE, Length);  // a bad subpacket, never handed on
      std::memset(Room, Number * 7 + 1, Length);
      uint16_t Before = TransferFiles.WriteBufferFill;
      uintmax_t OnDiskBefore = SizeOnDisk(Board, Name);
      ASSERT_TRUE(WriteTransferBlock(File, Room, Length));
      Expected.append(Length, char(Number * 7 + 1));
      bool WroteOut = Before + Length > WriteBufferSize - 1;
      EXPECT_EQ(SizeOnDisk(Board, Name), OnDiskBefore + (WroteOut ? Before : 0)) << Length << ", block " << Number;
      EXPECT_EQ(TransferFiles.WriteBufferFill, WroteOut ? Length : Before + Length) << Length << ", block " << Number;
    }
    CloseTransferFile(File);
    std::string OnDisk = Board.ReadFile(Name);
    EXPECT_EQ(OnDisk.size(), Expected.size()) << Length;
    EXPECT_TRUE(IsBeginningOf(OnDisk, Expected)) << Length;
  }
}

TEST_F(TransferFileTest, WritesABlockLargerThanTheBufferAfterThePendingBytes) {
  std::vector<uint8_t> Small(1000, 'a'), Large(40000, 'b');
  ASSERT_TRUE(CreateTransferFile(File, Dos("BIG.BIN")));
  ASSERT_TRUE(WriteTransferBlock(File, Small.data(), uint16_t(Small.size())));
  ASSERT_TRUE(WriteTransferBlock(File, Large.data(), uint16_t(Large.size())));
  ASSERT_TRUE(WriteTransferBlock(File, Small.data(), uint16_t(Small.size())));
  CloseTransferFile(File);
  std::string Expected = std::string(1000, 'a') + std::string(40000, 'b') + std::string(1000, 'a');
  std::string OnDisk = Board.ReadFile("BIG.BIN");
  EXPECT_EQ(OnDisk.size(), Expected.size());
  EXPECT_TRUE(IsBeginningOf(OnDisk, Expected));
}

TEST_F(TransferFileTest, ASeekKeepsPendingBytesWhereTheyWereWritten) {
  Board.WriteFile("PART.BIN", "0123456789");
  ASSERT_TRUE(OpenTransferFile(File, Dos("part.bin")));
  ASSERT_TRUE(SeekTransferFile(File, 10));
  ASSERT_TRUE(WriteTransferBlock(File, reinterpret_cast<const uint8_t*>("abcdef"), 6));
  ASSERT_TRUE(SeekTransferFile(File, 2));
  ASSERT_TRUE(WriteTransferBlock(File, reinterpret_cast<const uint8_t*>("XY"), 2));
  CloseTransferFile(File);
  EXPECT_EQ(Board.ReadFile("PART.BIN"), "01XY456789abcdef");
}

TEST_F(TransferFileTest, ReadsBlocksAndSeeksPastTheEnd) {
  Board.WriteFile("SEND.ZIP", "hello world");
  ASSERT_TRUE(OpenTransferFile(File, Dos("send.zip")));
  uint8_t Buffer[8];
  uint16_t Got = 0;
  ASSERT_TRUE(ReadTransferBlock(File, Buffer, 8, Got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Got), "hello wo");
  ASSERT_TRUE(ReadTransferBlock(File, Buffer, 8, Got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Got), "rld");
  EXPECT_TRUE(SeekTransferFile(File, 5000));
  ASSERT_TRUE(ReadTransferBlock(File, Buffer, 8, Got));
  EXPECT_EQ(Got, 0);
  CloseTransferFile(File);
  EXPECT_EQ(SizeOnDisk(Board, "SEND.ZIP"), 11u);
}

TEST_F(TransferFileTest, AFileThatIsNotOpenFailsWithoutEffect) {
  uint8_t Byte = 0;
  uint16_t Got = 0;
  EXPECT_FALSE(SeekTransferFile(File, 0));
  EXPECT_FALSE(ReadTransferBlock(File, &Byte, 1, Got));
  EXPECT_FALSE(WriteTransferBlock(File, &Byte, 1));
  CloseTransferFile(File);
  CloseTransferFile(File);
  EXPECT_FALSE(OpenTransferFile(File, Dos("NOSUCH")));
  EXPECT_EQ(File.Handle, -1);
}

TEST_F(TransferFileTest, OpenAsksForWriteAccessAndOpenToReadDoesNot) {
  Board.WriteFile("RO.TXT", "x");
  chmod(Board.PathOf("RO.TXT").c_str(), 0444);
  EXPECT_FALSE(OpenTransferFile(File, Dos("RO.TXT")));
  ASSERT_TRUE(OpenTransferFileToRead(File, Dos("ro.txt")));
  uint8_t Byte = 0;
  uint16_t Got = 0;
  ASSERT_TRUE(ReadTransferBlock(File, &Byte, 1, Got));
  EXPECT_EQ(Got, 1);
  WriteTransferBlock(File, &Byte, 1);
  CloseTransferFile(File);
  EXPECT_EQ(Board.ReadFile("RO.TXT"), "x");
}

// What may stand under a name before a transfer file is created or opened
// there: each case is made in a fresh directory beside a file OUTSIDE.TXT that
// must never change.
struct EntryCase {
  const char* What;
  void (*Make)(const std::string& Directory);  // puts something at FOO.ZIP, or nothing
  bool CreateWorks, OpenWorks;
};

void MakeNothing(const std::string&) {}
void MakeFileOfOtherCase(const std::string& Directory) {
  std::ofstream(Directory + "/foo.zip") << "own contents";
}
void MakeSymbolicLink(const std::string& Directory) {
  std::filesystem::create_symlink(Directory + "/../OUTSIDE.TXT", Directory + "/FOO.ZIP");
}
void MakeDanglingLink(const std::string& Directory) {
  std::filesystem::create_symlink(Directory + "/../MISSING.TXT", Directory + "/FOO.ZIP");
}
void MakeHardLink(const std::string& Directory) {
  std::filesystem::create_hard_link(Directory + "/../OUTSIDE.TXT", Directory + "/FOO.ZIP");
}
void MakeFifo(const std::string& Directory) { mkfifo((Directory + "/FOO.ZIP").c_str(), 0666); }
void MakeDirectory(const std::string& Directory) {
  std::filesystem::create_directory(Directory + "/FOO.ZIP");
}

const EntryCase EntryCases[] = {
    {"nothing", MakeNothing, true, false},
    {"a file of another case", MakeFileOfOtherCase, false, true},
    {"a symbolic link to a file elsewhere", MakeSymbolicLink, false, false},
    {"a dangling symbolic link", MakeDanglingLink, false, false},
    {"a hard link to a file elsewhere", MakeHardLink, false, false},
    {"a FIFO", MakeFifo, false, false},
    {"a directory", MakeDirectory, false, false},
};

TEST_F(TransferFileTest, CreatesOnlyNewFilesAndOpensOnlyPlainOnes) {
  Board.WriteFile("OUTSIDE.TXT", "outside");
  const std::string Data = "written";
  for (const EntryCase& C : EntryCases) {
    std::string Up = Board.PathOf("UP");
    std::filesystem::remove_all(Up);
    std::filesystem::create_directory(Up);
    C.Make(Up);
    EXPECT_EQ(CreateTransferFile(File, Up + "\\FOO.ZIP"), C.CreateWorks) << C.What;
    if (File.Handle >= 0) {
      EXPECT_TRUE(WriteTransferBlock(File, reinterpret_cast<const uint8_t*>(Data.data()), 7));
    }
    CloseTransferFile(File);
    EXPECT_EQ(OpenPlainTransferFile(File, Up + "\\FOO.ZIP"), C.OpenWorks || C.CreateWorks)
        << C.What;
    CloseTransferFile(File);
    EXPECT_EQ(Board.ReadFile("OUTSIDE.TXT"), "outside") << C.What;
    EXPECT_FALSE(Board.Exists("MISSING.TXT")) << C.What;
    if (C.CreateWorks) {
      EXPECT_EQ(Board.ReadFile("UP/FOO.ZIP"), Data) << C.What;
    }
  }
}

TEST_F(TransferFileTest, AReplacementTakesThePlaceOfTheOldFileOnlyWhenComplete) {
  for (bool Complete : {false, true}) {
    Board.WriteFile("foo.zip", "old contents");
    Board.WriteFile("~TMP", "stale");
    ASSERT_TRUE(CreateReplacementFile(File, Dos("FOO.ZIP"), Dos("~TMP")));
    EXPECT_TRUE(WriteTransferBlock(File, reinterpret_cast<const uint8_t*>("new"), 3));
    CloseTransferFile(File);
    EXPECT_EQ(Board.ReadFile("foo.zip"), "old contents") << "before it is settled";
    EXPECT_EQ(Board.ReadFile("~TMP"), "new");
    EXPECT_TRUE(SettleReplacement(File, Complete));
    EXPECT_EQ(Board.ReadFile("foo.zip"), Complete ? "new" : "old contents") << Complete;
    EXPECT_FALSE(Board.Exists("~TMP")) << Complete;
    EXPECT_FALSE(Board.Exists("FOO.ZIP")) << "the old file's name is kept";
  }
}

TEST_F(TransferFileTest, AReadOnlyFileIsNotReplaced) {
  Board.WriteFile("RO.TXT", "keep");
  chmod(Board.PathOf("RO.TXT").c_str(), 0444);
  EXPECT_FALSE(CreateReplacementFile(File, Dos("RO.TXT"), Dos("~TMP")));
  EXPECT_FALSE(Board.Exists("~TMP"));
  EXPECT_EQ(Board.ReadFile("RO.TXT"), "keep");
}

// Runs Body in a child process whose files may grow to Limit bytes at most,
// as on a nearly full disk; returns what the child reported. Body may lift
// the limit again with FreeTheDisk.
std::string WithFileSizeLimit(rlim_t Limit, std::string (*Body)(const std::string&), const std::string& Dir) {
  return InOtherProcess(std::function<std::string()>([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit Size{Limit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &Size);
    return Body(Dir);
  }));
}

void FreeTheDisk() {
  rlimit Size{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &Size);
}

// Writes 80 subpackets and reports each result as T or F. The disk has room
// again right after the first failure, as when another program frees space.
std::string WriteEightySubpackets(const std::string& Dir) {
  TransferFile Full;
  if (!CreateTransferFile(Full, Dir + "\\FULL.BIN")) return "create failed";
  std::string Results;
  for (int Number = 0; Number < 80; ++Number) {
    bool Written = WriteTransferBlock(Full, SubpacketBytes(Number).data(), Subpacket);
    Results += Written ? 'T' : 'F';
    if (!Written) FreeTheDisk();
  }
  CloseTransferFile(Full);
  return Results + " " + std::to_string(Full.StoredBytes);
}

TEST_F(TransferFileTest, AFailedWriteOutLeavesACorrectBeginningOnDisk) {
  std::string Results = WithFileSizeLimit(40000, WriteEightySubpackets, Board.Directory());
  // The write-out at subpacket 62 (the second load) hits the limit; from then
  // on every write fails and nothing more reaches the file, not even at close,
  // though the disk has room again: later data would land at wrong offsets.
  // StoredBytes counts what reached the disk, not what was handed over.
  EXPECT_EQ(Results, std::string(62, 'T') + std::string(18, 'F') + " 40000");
  std::string OnDisk = Board.ReadFile("FULL.BIN");
  EXPECT_EQ(OnDisk.size(), 40000u);
  EXPECT_TRUE(IsBeginningOf(OnDisk, Stream(80)));
}

// Writes 10 subpackets, all pending until the close.
std::string WriteTenThenClose(const std::string& Dir) {
  TransferFile Full;
  if (!CreateTransferFile(Full, Dir + "\\CLOSE.BIN")) return "create failed";
  std::string Results;
  for (int Number = 0; Number < 10; ++Number)
    Results += WriteTransferBlock(Full, SubpacketBytes(Number).data(), Subpacket) ? 'T' : 'F';
  CloseTransferFile(Full);
  Results += Full.Handle == -1 ? "closed" : "open";
  return Results;
}

TEST_F(TransferFileTest, ACloseThatCannotWriteEverythingStillClosesTheFile) {
  EXPECT_EQ(WithFileSizeLimit(5000, WriteTenThenClose, Board.Directory()), "TTTTTTTTTTclosed");
  std::string OnDisk = Board.ReadFile("CLOSE.BIN");
  EXPECT_EQ(OnDisk.size(), 5000u);
  EXPECT_TRUE(IsBeginningOf(OnDisk, Stream(10)));
}

TEST_F(TransferFileTest, AFreshCreateTakesDataAgainAfterAFailure) {
  std::string Results = WithFileSizeLimit(40000, WriteEightySubpackets, Board.Directory());
  ASSERT_NE(Results.find('F'), std::string::npos);
  std::filesystem::remove(Board.PathOf("FULL.BIN"));
  ASSERT_TRUE(CreateTransferFile(File, Dos("FULL.BIN")));
  EXPECT_TRUE(WriteTransferBlock(File, SubpacketBytes(0).data(), Subpacket));
  CloseTransferFile(File);
  EXPECT_EQ(Board.ReadFile("FULL.BIN"), Stream(1));
}

// Replaces OLD.BIN with 80 subpackets on a disk that fills at the second
// write-out; reports whether the replacement was put in place.
std::string ReplaceOnAFullDisk(const std::string& Dir) {
  TransferFile New;
  if (!CreateReplacementFile(New, Dir + "\\OLD.BIN", Dir + "\\~TMP")) return "create failed";
  for (int Number = 0; Number < 80; ++Number)
    WriteTransferBlock(New, SubpacketBytes(Number).data(), Subpacket);
  CloseTransferFile(New);
  FreeTheDisk();
  return SettleReplacement(New, !New.WriteFailed) && !New.WriteFailed ? "placed" : "not placed";
}

// A replacement whose data cannot all be written, or whose rename is refused,
// never takes the old copy's place: the old copy is byte for byte as it was,
// and nothing is left under the temporary name.
TEST_F(TransferFileTest, AReplacementThatFailsLeavesTheOldCopyByteIdentical) {
  const std::string Old = Stream(3) + "the old copy, ending without a line end";
  struct FaultCase {
    const char* What;
    bool DiskFills;  // else the old copy turns read-only before the rename
  };
  for (const FaultCase& C : {FaultCase{"the write-out fails", true}, FaultCase{"the rename fails", false}}) {
    SCOPED_TRACE(C.What);
    Board.WriteFile("OLD.BIN", Old);
    chmod(Board.PathOf("OLD.BIN").c_str(), 0644);
    if (C.DiskFills) {
      EXPECT_EQ(WithFileSizeLimit(40000, ReplaceOnAFullDisk, Board.Directory()), "not placed");
    } else {
      ASSERT_TRUE(CreateReplacementFile(File, Dos("OLD.BIN"), Dos("~TMP")));
      EXPECT_TRUE(WriteTransferBlock(File, SubpacketBytes(1).data(), Subpacket));
      CloseTransferFile(File);
      chmod(Board.PathOf("OLD.BIN").c_str(), 0444);
      EXPECT_FALSE(SettleReplacement(File, true));
    }
    EXPECT_TRUE(Board.ReadFile("OLD.BIN") == Old) << Board.ReadFile("OLD.BIN").size() << " bytes";
    EXPECT_FALSE(Board.Exists("~TMP"));
  }
}

class TransferLookup : public TransferFileTest {
 protected:
  void SetUp() override {
    TransferFileTest::SetUp();
    Board.WriteFile("Foo.Zip", "12345");
    Board.WriteFile(".HIDDEN", "1");
    std::filesystem::create_directory(Board.PathOf("SUBDIR"));
  }
};

TEST_F(TransferLookup, FileExistsFindsOrdinaryFilesOnly) {
  EXPECT_TRUE(FileExists(Dos("FOO.ZIP")));
  EXPECT_TRUE(FileExists(Dos("*.ZIP")));
  EXPECT_TRUE(FileExists(Dos("F?O.*")));
  EXPECT_FALSE(FileExists(Dos("SUBDIR")));
  EXPECT_FALSE(FileExists(Dos(".HIDDEN")));
  EXPECT_FALSE(FileExists(Dos("*.ARC")));
  EXPECT_FALSE(FileExists(Dos("NOSUCH\\FOO.ZIP")));
}

TEST_F(TransferLookup, FindFileInfoGivesNameSizeTimeAndModeOrLeavesThem) {
  FoundFile Found{"unchanged", 7, 42, 1};
  EXPECT_FALSE(FindFileInfo(Dos("*.ARC"), Found));
  EXPECT_EQ(Found.Name, "unchanged");
  EXPECT_EQ(Found.Size, 7u);
  EXPECT_EQ(Found.Time, 42u);
  EXPECT_EQ(Found.Mode, 1u);
  std::filesystem::permissions(Board.PathOf("Foo.Zip"), std::filesystem::perms(04640),
                               std::filesystem::perm_options::replace);
  ASSERT_TRUE(FindFileInfo(Dos("*.zip"), Found));
  EXPECT_EQ(Found.Name, "Foo.Zip");
  EXPECT_EQ(Found.Size, 5u);
  EXPECT_NE(Found.Time, 42u);
  EXPECT_EQ(Found.Mode, uint32_t(S_IFREG | 0640)) << std::oct << Found.Mode << ": no set-id bit";
}

TEST_F(TransferLookup, FindNamedFileInfoGivesNameSizeAndTimeOrLeavesThem) {
  std::string Name = "unchanged";
  int32_t Size = -7;
  uint32_t Time = 42;
  EXPECT_FALSE(FindNamedFileInfo(Dos("*.ZIP"), Name, Size, Time));
  EXPECT_EQ(Name, "unchanged");
  EXPECT_EQ(Size, -7);
  EXPECT_EQ(Time, 42u);
  ASSERT_TRUE(FindNamedFileInfo(Dos("FOO.ZIP"), Name, Size, Time));
  EXPECT_EQ(Name, "Foo.Zip");
  EXPECT_EQ(Size, 5);
}

// Sizes past 31 bits: the sender's lookup gives them as they are, so the sender
// can say why it does not send the file; the upload side's lookup of a copy
// does not see them.
TEST_F(TransferLookup, LargeFilesAreFoundWithTheirWholeSizeBySendersOnly) {
  const uint64_t Sizes[] = {uint64_t(INT32_MAX) + 1, uint64_t(1) << 32, uint64_t(5) << 30};
  for (uint64_t Size : Sizes) {
    std::filesystem::resize_file(Board.PathOf("Foo.Zip"), Size);
    FoundFile Found;
    ASSERT_TRUE(FindFileInfo(Dos("FOO.ZIP"), Found)) << Size;
    EXPECT_EQ(Found.Size, Size);
    std::string Name;
    int32_t Held = 0;
    uint32_t Time = 0;
    EXPECT_FALSE(FindNamedFileInfo(Dos("FOO.ZIP"), Name, Held, Time)) << Size;
  }
}

}  // namespace
