// Faults: as many as their rates ask for, placed by the seed alone, and one direction's
// faults never touch the other.
#include <gtest/gtest.h>

#include <bit>

#include "tests/support/line_relay_harness.h"

namespace {

// B to A keeps its default settings, which the test of one faulty direction relies on.
RelayOptions FaultyAtoB(double Flip, double Drop, double Garbage, uint64_t Seed) {
  RelayOptions O;
  O.AtoB.FlipRate = Flip;
  O.AtoB.DropRate = Drop;
  O.AtoB.GarbageRate = Garbage;
  O.Seed = Seed;
  return O;
}

// XOR leaves a 1 wherever two bits differ, so 0x0F against 0x0C gives 0x03 and counts 2. Y must be
// at least as long as X; the caller asserts equal sizes first.
uint64_t DifferingBits(const LineBytes& X, const LineBytes& Y) {
  uint64_t Count = 0;
  for (size_t I = 0; I < X.size(); ++I) Count += std::popcount(unsigned(X[I] ^ Y[I]));
  return Count;
}

bool IsSubsequence(const LineBytes& Part, const LineBytes& Whole) {
  size_t I = 0;
  for (size_t J = 0; J < Whole.size() && I < Part.size(); ++J)
    if (Whole[J] == Part[I]) ++I;
  return I == Part.size();
}

// The margin is a fifth of the expected count: 2097 expected drops allow about 1678 to 2516. An
// expected 0 would leave no margin at all.
void ExpectNear(double Actual, double Expected, const char* What) {
  EXPECT_NEAR(Actual, Expected, Expected * 0.2) << What;
}

}  // namespace

TEST(LineFaults, SameSeedSameFaultsWhateverTheWriteSizes) {
  const LineBytes Data = RandomBytes(1 << 20, 7);
  RelayOptions Options = FaultyAtoB(1e-4, 1e-4, 1e-4, 42);
  OneWayRun InBigWrites = CarryOneWay(Options, Data, 65536);
  // Writes of 999 bytes split the data at other places than writes of 65536, so faults drawn per
  // write instead of per position would differ here.
  OneWayRun InSmallWrites = CarryOneWay(Options, Data, 999);
  EXPECT_TRUE(InBigWrites.Received == InSmallWrites.Received);
  EXPECT_EQ(InBigWrites.Stats.AtoB.BitsFlipped, InSmallWrites.Stats.AtoB.BitsFlipped);
  EXPECT_EQ(InBigWrites.Stats.AtoB.BytesDropped, InSmallWrites.Stats.AtoB.BytesDropped);
  EXPECT_EQ(InBigWrites.Stats.AtoB.GarbageInserted, InSmallWrites.Stats.AtoB.GarbageInserted);
  // Without this, two runs with no faults at all would pass the comparisons above.
  EXPECT_FALSE(InBigWrites.Received == Data);

  Options.Seed = 43;
  EXPECT_FALSE(CarryOneWay(Options, Data).Received == InBigWrites.Received);
}

TEST(LineFaults, FlipsInvertAsManyBitsAsTheRateSays) {
  const LineBytes Data = RandomBytes(2 << 20, 8);
  OneWayRun Run = CarryOneWay(FaultyAtoB(1e-3, 0, 0, 1), Data);
  ASSERT_EQ(Run.Received.size(), Data.size());
  // With no drops or garbage every byte keeps its index, so comparing by position finds exactly
  // the flipped bits.
  EXPECT_EQ(DifferingBits(Run.Received, Data), Run.Stats.AtoB.BitsFlipped);
  ExpectNear(double(Run.Stats.AtoB.BitsFlipped), Data.size() * 8 * 1e-3, "bits flipped");
  EXPECT_EQ(Run.Stats.AtoB.BytesCarried, Data.size());
}

TEST(LineFaults, DropsLoseAsManyBytesAsTheRateSays) {
  const LineBytes Data = RandomBytes(2 << 20, 9);
  OneWayRun Run = CarryOneWay(FaultyAtoB(0, 1e-3, 0, 2), Data);
  EXPECT_EQ(Run.Received.size() + Run.Stats.AtoB.BytesDropped, Data.size());
  // What remains must be the original bytes in their order, with none altered or repeated out of
  // place.
  EXPECT_TRUE(IsSubsequence(Run.Received, Data));
  ExpectNear(double(Run.Stats.AtoB.BytesDropped), Data.size() * 1e-3, "bytes dropped");
}

TEST(LineFaults, GarbageComesInBurstsBetweenTheBytes) {
  const LineBytes Data = RandomBytes(2 << 20, 10);
  RelayOptions Options = FaultyAtoB(0, 0, 1e-3, 3);
  Options.AtoB.GarbageBurstMax = 8;
  OneWayRun Run = CarryOneWay(Options, Data);
  EXPECT_EQ(Run.Received.size(), Data.size() + Run.Stats.AtoB.GarbageInserted);
  EXPECT_TRUE(IsSubsequence(Data, Run.Received));
  // Bursts of 1 to 8 bytes, equally likely, average (1 + 8) / 2 = 4.5, so 2097152 bytes at 1e-3
  // give about 9437 garbage bytes. Changing GarbageBurstMax means changing this factor.
  ExpectNear(double(Run.Stats.AtoB.GarbageInserted), Data.size() * 1e-3 * 4.5, "garbage bytes");
  EXPECT_EQ(Run.Stats.AtoB.BytesCarried, Run.Received.size());
}

TEST(LineFaults, FaultsOfOneDirectionLeaveTheOtherClean) {
  const LineBytes FromA = RandomBytes(1 << 20, 11), FromB = RandomBytes(1 << 20, 12);
  TwoWayRun Run = CarryBothWays(FaultyAtoB(1e-3, 1e-3, 1e-3, 4), FromA, FromB);
  const RelayStats& Stats = Run.Stats;
  EXPECT_TRUE(Run.AtA.Data == FromB);
  EXPECT_FALSE(Run.AtB.Data == FromA);
  EXPECT_EQ(Stats.BtoA.BitsFlipped + Stats.BtoA.BytesDropped + Stats.BtoA.GarbageInserted, 0u);
  EXPECT_GT(Stats.AtoB.BitsFlipped, 0u);
  EXPECT_GT(Stats.AtoB.BytesDropped, 0u);
  EXPECT_GT(Stats.AtoB.GarbageInserted, 0u);
}

TEST(LineFaults, OneChosenBitIsInvertedWhateverTheWriteSizes) {
  const LineBytes Data = RandomBytes(100000, 13);
  // The first and last bit of the first byte, bit 3 of byte 4096, and the very last bit of the
  // 100000 bytes.
  const int64_t Bits[] = {0, 7, 8 * 4096 + 3, 8 * 99999 + 7};
  for (int64_t Bit : Bits)
    for (size_t Chunk : {size_t(65536), size_t(333)}) {
      RelayOptions Options;
      Options.AtoB.FlipBitAt = Bit;
      OneWayRun Run = CarryOneWay(Options, Data, Chunk);
      ASSERT_EQ(Run.Received.size(), Data.size()) << "bit " << Bit;
      LineBytes Expected = Data;
      // Bits count from the least significant end of each byte: 8 * 4096 + 3 = 32771 falls in byte
      // 4096 with mask 0x08.
      Expected[size_t(Bit / 8)] ^= uint8_t(1u << (Bit % 8));
      EXPECT_TRUE(Run.Received == Expected) << "bit " << Bit << ", writes of " << Chunk;
      EXPECT_EQ(Run.Stats.AtoB.BitsFlipped, 1u) << "bit " << Bit;
    }
  RelayOptions Beyond;
  // Bit 800000 is one past the end, so it is never reached and the data arrive unchanged.
  Beyond.AtoB.FlipBitAt = 8 * int64_t(Data.size());
  EXPECT_TRUE(CarryOneWay(Beyond, Data).Received == Data);
}
