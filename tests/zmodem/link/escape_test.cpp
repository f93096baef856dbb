// The block escaper against the one-byte rule: whatever EscapeInto writes for
// a buffer must be what SendEscaped would put on the line byte by byte, in
// both tables, wherever in a machine word the bytes that need the rule fall,
// and it must stay within the room of twice the input that callers give it.
#include "zmodem/link/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Bytes as the rule sends them one at a time, and the last byte that went out.
std::string ByteByByte(const std::vector<uint8_t>& Data, uint8_t& Last, bool Controls) {
  const EscapeRule::Table& Kinds = Controls ? EscapeRule::ControlKinds : EscapeRule::Kinds;
  std::string Wire;
  for (uint8_t Byte : Data) {
    if (EscapeRule::NeedsEscape(Kinds, Byte, Last)) {
      Wire += char(ZDLE);
      Byte ^= 0x40;
    }
    Wire += char(Byte);
    Last = Byte;
  }
  return Wire;
}

constexpr uint8_t Guard = 0xEE;
constexpr size_t GuardBytes = 16;

// EscapeInto over Data from offset Skew of an unaligned copy, into a buffer of
// exactly twice the input followed by guard bytes.
std::string Escaped(const std::vector<uint8_t>& Data, size_t Skew, uint8_t& Last, bool Controls) {
  std::vector<uint8_t> In(Skew + Data.size());
  std::copy(Data.begin(), Data.end(), In.begin() + ptrdiff_t(Skew));
  std::vector<uint8_t> Out(2 * Data.size() + GuardBytes, Guard);
  size_t Made = EscapeInto(Out.data(), In.data() + Skew, Data.size(), Last, Controls);
  for (size_t I = 2 * Data.size(); I < Out.size(); ++I)
    if (Out[I] != Guard) ADD_FAILURE() << "wrote past twice the input at " << I;
  return std::string(Out.begin(), Out.begin() + ptrdiff_t(Made));
}

// Both escapers over Data after Before, in both tables and from several
// alignments; the wire bytes and the last byte sent must agree.
void ExpectSameAsByteByByte(const std::vector<uint8_t>& Data, uint8_t Before, const std::string& What) {
  for (bool Controls : {false, true})
    for (size_t Skew : {0, 1, 3, 7}) {
      uint8_t ByteLast = Before, BlockLast = Before;
      std::string Expected = ByteByByte(Data, ByteLast, Controls);
      ASSERT_EQ(Escaped(Data, Skew, BlockLast, Controls), Expected)
          << What << ", controls " << Controls << ", skew " << Skew;
      ASSERT_EQ(BlockLast, ByteLast) << What << ", controls " << Controls;
    }
}

TEST(BlockEscape, EveryByteValueInEveryPlaceOfAWord) {
  // A byte of every value at each place across two lanes and a tail, among
  // plain bytes, after each kind of byte sent before the block.
  for (int Value = 0; Value < 256; ++Value)
    for (size_t At = 0; At < 37; ++At)
      for (uint8_t Before : {uint8_t('a'), uint8_t('@'), uint8_t(0xC0), uint8_t(0x0D)}) {
        std::vector<uint8_t> Data(37, 'a');
        Data[At] = uint8_t(Value);
        ExpectSameAsByteByByte(Data, Before, "value " + std::to_string(Value) + " at " + std::to_string(At));
      }
}

TEST(BlockEscape, EveryPairOfBytesAcrossAWordBoundary) {
  // The pair decides the CR-after-"@" rule, so it is tried at the end of one
  // word or lane and the start of the next, and within a word.
  for (int First = 0; First < 256; ++First)
    for (int Second = 0; Second < 256; ++Second)
      for (size_t At : {size_t(7), size_t(4), size_t(15)}) {
        std::vector<uint8_t> Data(33, 'z');
        Data[At] = uint8_t(First);
        Data[At + 1] = uint8_t(Second);
        for (bool Controls : {false, true}) {
          uint8_t ByteLast = 0, BlockLast = 0;
          ASSERT_EQ(Escaped(Data, 0, BlockLast, Controls), ByteByByte(Data, ByteLast, Controls))
              << First << " " << Second << " at " << At << ", controls " << Controls;
        }
      }
}

TEST(BlockEscape, RunsOfBytesThatNeedTheRule) {
  struct RunCase {
    const char* What;
    std::vector<uint8_t> Pattern;  // repeated to each length
  };
  const RunCase Cases[] = {
      {"@ CR with and without bit 7", {0x40, 0x0D, 0xC0, 0x8D, 0x40, 0x8D, 0xC0, 0x0D}},
      {"@ @ CR", {0x40, 0x40, 0x0D}},
      {"ZDLE", {ZDLE}},
      {"flow control", {XON, XOFF, 0x91, 0x93, 0x10, 0x90}},
      {"controls", {0x00, 0x01, 0x1F, 0x80, 0x9F, 0x0D, 0x8D}},
      {"plain around controls", {0x20, 0x7F, 0xA0, 0xFF, 0x41, 0x0D, 0x61}},
      {"every value", {}},
  };
  for (const RunCase& C : Cases) {
    std::vector<uint8_t> Pattern = C.Pattern;
    if (Pattern.empty())
      for (int V = 0; V < 256; ++V) Pattern.push_back(uint8_t(V));
    for (size_t Length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1024}) {
      std::vector<uint8_t> Data(Length);
      for (size_t I = 0; I < Length; ++I) Data[I] = Pattern[I % Pattern.size()];
      ExpectSameAsByteByByte(Data, '@', std::string(C.What) + ", length " + std::to_string(Length));
    }
  }
}

TEST(BlockEscape, RandomBuffersWholeAndInPieces) {
  std::mt19937 Random(2718);
  // Mostly plain bytes with the ones that need the rule at a given density,
  // as text, random data and control-heavy data have them.
  const uint8_t Special[] = {0x0D, 0x8D, 0x40, 0xC0, 0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x98, 0x00, 0x1F};
  for (int Density : {0, 1, 4, 25, 60, 100})
    for (int Round = 0; Round < 60; ++Round) {
      std::vector<uint8_t> Data(Random() % 2100);
      for (uint8_t& B : Data)
        B = int(Random() % 100) < Density ? Special[Random() % std::size(Special)] : uint8_t(Random());
      std::string What = "density " + std::to_string(Density) + ", round " + std::to_string(Round);
      ExpectSameAsByteByByte(Data, uint8_t(Random()), What);

      // cut anywhere, the last byte sent carried from piece to piece
      for (bool Controls : {false, true}) {
        uint8_t ByteLast = 0, BlockLast = 0;
        std::string Expected = ByteByByte(Data, ByteLast, Controls), Pieces;
        for (size_t At = 0; At < Data.size();) {
          size_t Take = std::min<size_t>(Data.size() - At, Random() % 40);
          Pieces += Escaped({Data.begin() + ptrdiff_t(At), Data.begin() + ptrdiff_t(At + Take)}, At % 8, BlockLast,
                            Controls);
          At += Take;
        }
        ASSERT_EQ(Pieces, Expected) << What << " in pieces, controls " << Controls;
        ASSERT_EQ(BlockLast, ByteLast);
      }
    }
}

}  // namespace
