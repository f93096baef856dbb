// The CRC steps over a whole buffer against the step per byte: every length
// around the eight-byte steps, at every alignment, from any register value;
// and each form of the CRC-32 block step (tables, folding where the CPU has
// it, and the one the door chose) for every length up to 4096 at every
// alignment of a 16-byte lane, and on long random buffers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zmodem/link/crc.h"

namespace {

// The seed is a constant, so a given Size yields the same bytes on each run and a failure can be
// repeated. Shorter buffers are prefixes of longer ones.
std::vector<uint8_t> RandomBuffer(size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  std::mt19937 Random(7);
  for (uint8_t& B : Bytes) B = uint8_t(Random());
  return Bytes;
}

TEST(CrcBlock, Crc32MatchesTheStepPerByteForEveryLengthAndAlignment) {
  // The furthest byte read is offset 7 plus length 1025, 1032 bytes in, so 1100 leaves room at
  // each offset.
  const std::vector<uint8_t> Bytes = RandomBuffer(1100);
  for (uint32_t Start : {Crc32Start, 0u, 0x12345678u})
    for (size_t Offset = 0; Offset < 8; ++Offset)
      for (size_t Length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1024, 1025}) {
        uint32_t Expected = Start;
        for (size_t I = 0; I < Length; ++I) Expected = UpdateCrc32(Bytes[Offset + I], Expected);
        EXPECT_EQ(UpdateCrc32Block(Bytes.data() + Offset, Length, Start), Expected)
            << "length " << Length << ", offset " << Offset << ", start " << Start;
      }
}

// One form of the block step under test. Step may only be called when Usable is true, since the
// folding form needs CPU support.
struct Crc32Path {
  const char* Name;
  // Takes the bytes, their count and the register so far, and returns the raw register, not the
  // finished CRC.
  uint32_t (*Step)(const uint8_t*, size_t, uint32_t);
  bool Usable;
};
const Crc32Path Crc32Paths[] = {
    {"tables", UpdateCrc32Slices, true},
    {"folding", UpdateCrc32Folded, Crc32FoldingAvailable()},
    {"chosen", UpdateCrc32Block, true},
};

TEST(CrcBlock, EveryCrc32FormMatchesTheStepPerByteUpTo4096BytesAtEveryAlignment) {
  constexpr size_t Longest = 4096, Alignments = 16;
  // The extra 16 bytes let the highest offset, 15, still have 4096 bytes after it: 15 + 4096 =
  // 4111 of 4112.
  const std::vector<uint8_t> Bytes = RandomBuffer(Longest + Alignments);
  for (const Crc32Path& Path : Crc32Paths) {
    // A form the CPU lacks is passed over without failing, so the test then covers only the
    // remaining forms.
    if (!Path.Usable) continue;
    for (size_t Offset = 0; Offset < Alignments; ++Offset) {
      uint32_t Expected = Crc32Start;
      for (size_t Length = 0; Length <= Longest; ++Length) {
        ASSERT_EQ(Path.Step(Bytes.data() + Offset, Length, Crc32Start), Expected)
            << Path.Name << ": length " << Length << ", offset " << Offset;
        // Expected covers exactly Length bytes at the comparison above, so it grows only
        // afterwards. Carrying it along costs one reference step per length instead of a rerun
        // from the first byte.
        if (Length < Longest) Expected = UpdateCrc32(Bytes[Offset + Length], Expected);
      }
    }
  }
}

TEST(CrcBlock, EveryCrc32FormMatchesTheStepPerByteOnLongRandomBuffers) {
  std::mt19937 Random(29);
  // The first and last sizes, 65549 and 3149821, both leave 13 bytes over after whole 16-byte
  // lanes; the middle one, 1048576, leaves none.
  for (size_t Size : {size_t(65536 + 13), size_t(1) << 20, (size_t(3) << 20) + 4093}) {
    std::vector<uint8_t> Bytes = RandomBuffer(Size);
    // A random register shows that the starting value is carried into the block step, not just the
    // usual start.
    uint32_t Start = uint32_t(Random());
    uint32_t Expected = Start;
    for (uint8_t B : Bytes) Expected = UpdateCrc32(B, Expected);
    for (const Crc32Path& Path : Crc32Paths) {
      if (!Path.Usable) continue;
      EXPECT_EQ(Path.Step(Bytes.data(), Size, Start), Expected) << Path.Name << ": " << Size << " bytes";
    }
  }
}

TEST(CrcBlock, ADataBlockAndItsCrcLeaveTheResidue) {
  const std::vector<uint8_t> Bytes = RandomBuffer(1024);
  uint32_t Sent = FinishCrc32(UpdateCrc32Block(Bytes.data(), Bytes.size(), Crc32Start));
  uint32_t Check = UpdateCrc32Block(Bytes.data(), Bytes.size(), Crc32Start);
  // The finished CRC goes in low byte first: bits 0 to 7 at I = 0, bits 24 to 31 at I = 3. In that
  // order the register ends at a constant that doesn't depend on the data; another order would
  // break this.
  for (int I = 0; I < 4; ++I) Check = UpdateCrc32(uint8_t(Sent >> (8 * I)), Check);
  EXPECT_TRUE(Crc32Good(Check));
}

TEST(CrcBlock, Crc16MatchesTheStepPerByteForEveryLengthAndAlignment) {
  const std::vector<uint8_t> Bytes = RandomBuffer(1100);
  for (uint16_t Start : {Crc16Start, uint16_t(0x1234), uint16_t(0xFFFF)})
    for (size_t Offset = 0; Offset < 8; ++Offset)
      for (size_t Length : {0, 1, 2, 3, 9, 10, 11, 17, 18, 19, 65, 66, 1024, 1025, 1026}) {
        uint16_t Expected = Start;
        for (size_t I = 0; I < Length; ++I) Expected = UpdateCrc16(Bytes[Offset + I], Expected);
        EXPECT_EQ(UpdateCrc16Block(Bytes.data() + Offset, Length, Start), Expected)
            << "length " << Length << ", offset " << Offset << ", start " << Start;
      }
}

TEST(CrcBlock, Crc16MatchesTheStepPerByteUpTo4096BytesAtEveryAlignment) {
  constexpr size_t Longest = 4096, Alignments = 16;
  const std::vector<uint8_t> Bytes = RandomBuffer(Longest + Alignments);
  for (size_t Offset = 0; Offset < Alignments; ++Offset) {
    // Restarted for each offset, because the running value belongs to the bytes that begin there.
    uint16_t Expected = Crc16Start;
    for (size_t Length = 0; Length <= Longest; ++Length) {
      ASSERT_EQ(UpdateCrc16Block(Bytes.data() + Offset, Length, Crc16Start), Expected)
          << "length " << Length << ", offset " << Offset;
      if (Length < Longest) Expected = UpdateCrc16(Bytes[Offset + Length], Expected);
    }
  }
}

}  // namespace
