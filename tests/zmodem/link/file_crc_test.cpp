// FileCrc32: the standard CRC-32 of a file's first N bytes (the whole file for
// 0 or an N beyond its end), read in blocks from offset 0, with the file left
// at offset 0.
#include "zmodem/link/file_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/temp_board.h"
#include "zmodem/link/transfer_file.h"

namespace {

// The standard CRC-32, bit by bit, as an independent reference.
uint32_t ReferenceCrc32(const std::string& Bytes) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (char C : Bytes) {
    // Without the cast a signed char of 80h or more would be sign-extended and flip the upper 24
    // bits too.
    Crc ^= uint8_t(C);
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc >> 1) ^ (Crc & 1 ? 0xEDB88320u : 0);
  }
  // FileCrc32 leaves out this final complement, so the tests compare it with ~ReferenceCrc32.
  return ~Crc;
}

std::string RandomBytes(size_t Size) {
  std::mt19937 Generator{uint32_t(Size)};
  std::string Bytes(Size, '\0');
  for (char& C : Bytes) C = char(Generator());
  return Bytes;
}

class FileCrcTest : public ::testing::Test {
 protected:
  TempBoard Board;
  TransferFile File;
  void TearDown() override { CloseTransferFile(File); }
  uint32_t CrcOf(const std::string& Content, uint32_t Count = 0) {
    Board.WriteFile("DATA.BIN", Content);
    EXPECT_TRUE(OpenTransferFile(File, Board.PathOf("DATA.BIN")));
    uint32_t Crc = FileCrc32(File, Count);
    CloseTransferFile(File);
    return Crc;
  }
};

TEST_F(FileCrcTest, GivesTheStandardCrcOfTheWholeFileForACountOfZero) {
  EXPECT_EQ(CrcOf("abc"), 0x352441C2u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf(""), 0u);
  const size_t Sizes[] = {1, 1023, 1024, 1025, 2048, 5000, 8191, 8192, 8193, 20000};
  for (size_t Size : Sizes) {
    std::string Content = RandomBytes(Size);
    EXPECT_EQ(CrcOf(Content), ReferenceCrc32(Content)) << Size;
  }
}

// The counts a receiver holding part of the file asks for: the CRC covers
// exactly that many bytes from the start, and the whole file once the count
// reaches its end.
TEST_F(FileCrcTest, CoversTheFirstCountBytes) {
  const uint32_t Size = 20000;
  std::string Content = RandomBytes(Size);
  const uint32_t Counts[] = {1, 2, 1023, 1024, 1025, 8191, 8192, 8193, Size - 1, Size, Size + 1,
                             0x80000000u, 0xFFFFFFFFu};
  for (uint32_t Count : Counts) {
    std::string Covered = Content.substr(0, Count);
    EXPECT_EQ(CrcOf(Content, Count), ReferenceCrc32(Covered)) << "count " << Count;
  }
}

TEST_F(FileCrcTest, CoversTheWholeFileFromWhereverItStandsAndRewinds) {
  std::string Content = RandomBytes(3000);
  Board.WriteFile("DATA.BIN", Content);
  ASSERT_TRUE(OpenTransferFile(File, Board.PathOf("DATA.BIN")));
  ASSERT_TRUE(SeekTransferFile(File, 2500));
  EXPECT_EQ(FileCrc32(File, 0), ReferenceCrc32(Content));
  ASSERT_TRUE(SeekTransferFile(File, 2500));
  EXPECT_EQ(FileCrc32(File, 100), ReferenceCrc32(Content.substr(0, 100)));
  uint8_t First[4];
  uint16_t Got = 0;
  ASSERT_TRUE(ReadTransferBlock(File, First, 4, Got));
  ASSERT_EQ(Got, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(First), 4), Content.substr(0, 4));
}

TEST_F(FileCrcTest, AFileThatIsNotOpenGivesTheCrcOfNothing) {
  EXPECT_EQ(FileCrc32(File, 0), 0u);
  EXPECT_EQ(FileCrc32(File, 10), 0u);
}

}  // namespace
