// The many-bytes-at-a-time decoder against the one-value-at-a-time reader:
// what UnescapeRun stores must be the data values that reader would return
// from the same bytes, up to the same place; it must stop only where that
// reader would return something other than data (or where the pair after a
// ZDLE is not all there, or the room is used up); and it must never write past
// its room. Tried with every byte value at every place of a lane, after a ZDLE
// at every place (pairs across lane boundaries), in runs, against the room,
// and on random escaped data taken in random pieces.
#include "zmodem/link/unescape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zmodem/link/escape.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reader of one value at a time, as a function of the bytes: the value at
// Pos and where the next one starts. Running out of bytes is LinkTimeout.
struct Step {
  int16_t Value;
  size_t Next;
};
Step ReadOne(const Bytes& Data, size_t Pos) {
  if (Pos >= Data.size()) return {LinkTimeout, Pos};
  if (Data[Pos] != ZDLE) return {Data[Pos], Pos + 1};
  size_t At = Pos + 1;
  for (int Read = 0; Read < 4; ++Read, ++At) {
    if (At >= Data.size()) return {LinkTimeout, At};
    uint8_t C = Data[At];
    if (C == CAN) continue;
    if (C >= ZCRCE && C <= ZCRCW) return {int16_t(FrameEndFlag + C), At + 1};
    if (C == ZRUB0) return {0x7F, At + 1};
    if (C == ZRUB1) return {0xFF, At + 1};
    if ((C & 0x60) == 0x40) return {int16_t(C ^ 0x40), At + 1};
    return {LinkError, At + 1};
  }
  return {LinkCancelled, At};
}

constexpr uint8_t Guard = 0xEE;

// UnescapeRun from Skew bytes into an unaligned copy, into exactly Room bytes
// followed by guards; checks it against ReadOne, returns what it stored and
// sets Taken to the input it used.
Bytes CheckRun(const Bytes& Data, size_t Room, size_t Skew, const std::string& What, size_t* Taken = nullptr) {
  Bytes In(Skew + Data.size());
  std::copy(Data.begin(), Data.end(), In.begin() + ptrdiff_t(Skew));
  Bytes Out(Room + 32, Guard);
  UnescapedRun Run = UnescapeRun(In.data() + Skew, Data.size(), Out.data(), Room);
  for (size_t I = Room; I < Out.size(); ++I)
    if (Out[I] != Guard) ADD_FAILURE() << What << ": wrote past the room at " << I;
  Bytes Expected;
  size_t Pos = 0;
  while (Pos < Run.Taken) {
    Step S = ReadOne(Data, Pos);
    if (!IsDataByte(S.Value) || S.Next > Run.Taken) {
      ADD_FAILURE() << What << ": took input that is not whole data values, at " << Pos;
      break;
    }
    Expected.push_back(uint8_t(S.Value));
    Pos = S.Next;
  }
  Bytes Made(Out.begin(), Out.begin() + ptrdiff_t(Run.Made));
  EXPECT_EQ(Made, Expected) << What;
  Step Next = ReadOne(Data, Run.Taken);
  // A ZDLE CAN may start a cancel: its run is the reader's to count.
  bool CanRun = Run.Taken + 1 < Data.size() && Data[Run.Taken] == ZDLE && Data[Run.Taken + 1] == CAN;
  bool MustStop = Run.Made == Room || !IsDataByte(Next.Value) || CanRun;
  EXPECT_TRUE(MustStop) << What << ": stopped at " << Run.Taken << " before data value " << Next.Value;
  if (Taken) *Taken = Run.Taken;
  return Made;
}

void CheckEverySkew(const Bytes& Data, const std::string& What) {
  for (size_t Skew : {0, 1, 5, 8, 15}) CheckRun(Data, Data.size(), Skew, What + ", skew " + std::to_string(Skew));
}

TEST(Unescape, TheValueAfterAZdleIsWhatTheReaderDecodes) {
  // The table of the one-value reader, CAN aside (it counts a run of them).
  for (int C = 0; C < 256; ++C) {
    if (C == CAN) continue;
    EXPECT_EQ(EscapedValue(uint8_t(C)), ReadOne({ZDLE, uint8_t(C)}, 0).Value) << "byte " << C;
  }
}

TEST(Unescape, ZdleLanesMarkExactlyTheZdleBytesOfAWord) {
  for (int Value = 0; Value < 256; ++Value)
    for (int Place = 0; Place < 8; ++Place)
      for (uint8_t Other : {uint8_t(0), uint8_t(0x98), uint8_t(0xFF), uint8_t(ZDLE)}) {
        uint8_t Word[8];
        std::fill(Word, Word + 8, Other);
        Word[Place] = uint8_t(Value);
        uint64_t Packed;
        std::memcpy(&Packed, Word, 8);
        uint64_t Marked = Unescape::ZdleLanes(Packed);
        for (int I = 0; I < 8; ++I) {
          uint64_t Bit = 0;
          std::memcpy(reinterpret_cast<uint8_t*>(&Bit) + I, "\x80", 1);
          EXPECT_EQ((Marked & Bit) != 0, Word[I] == ZDLE)
              << "value " << Value << " at " << Place << " among " << int(Other) << ", byte " << I;
        }
        if (Marked == 0) continue;
        EXPECT_EQ(Word[EscapeRule::BytesBefore(Marked)], ZDLE) << "value " << Value;
      }
}

TEST(Unescape, EveryByteValueInEveryPlaceOfALane) {
  constexpr size_t Long = 2 * 16 + 5;
  for (int Value = 0; Value < 256; ++Value)
    for (size_t At = 0; At < Long; ++At) {
      Bytes Data(Long, 'a');
      Data[At] = uint8_t(Value);
      CheckEverySkew(Data, "value " + std::to_string(Value) + " at " + std::to_string(At));
    }
}

TEST(Unescape, EveryEscapeInEveryPlaceOfALaneAndAcrossItsEnd) {
  constexpr size_t Long = 2 * 16 + 5;
  for (int Value = 0; Value < 256; ++Value)
    for (size_t At = 0; At + 1 < Long; ++At) {
      Bytes Data(Long, 'b');
      Data[At] = ZDLE;
      Data[At + 1] = uint8_t(Value);
      CheckEverySkew(Data, "ZDLE, " + std::to_string(Value) + " at " + std::to_string(At));
    }
}

TEST(Unescape, RunsOfEscapesPlainBytesAndStops) {
  struct RunCase {
    const char* Name;
    Bytes Data;
  };
  auto Repeat = [](Bytes Piece, size_t Times, Bytes Tail = {}) {
    Bytes All;
    for (size_t I = 0; I < Times; ++I) All.insert(All.end(), Piece.begin(), Piece.end());
    All.insert(All.end(), Tail.begin(), Tail.end());
    return All;
  };
  const RunCase Runs[] = {
      {"escapes only", Repeat({ZDLE, ZDLEE, ZDLE, 0x51, ZDLE, ZRUB1}, 20)},
      {"plain only", Repeat({'q'}, 1000)},
      {"a ZDLE last", Repeat({'q'}, 31, {ZDLE})},
      {"a frame end after plain bytes", Repeat({'q'}, 40, {ZDLE, ZCRCG, 1, 2})},
      {"ZDLE CAN CAN CAN CAN", {'x', ZDLE, CAN, CAN, CAN, CAN, 'y'}},
      {"ZDLE CAN CAN CAN A", {'x', ZDLE, CAN, CAN, CAN, 'A', 'y'}},
      {"a bad escape", {'x', 'y', ZDLE, 0x20, 'z'}},
      {"empty", {}},
  };
  for (const RunCase& C : Runs) CheckEverySkew(C.Data, C.Name);
}

TEST(Unescape, StopsAtItsRoomWithoutWritingPastIt) {
  Bytes Data;
  for (int I = 0; I < 60; ++I) {
    Data.push_back(uint8_t('a' + I % 26));
    if (I % 7 == 3) Data.insert(Data.end(), {ZDLE, ZDLEE});
  }
  for (size_t Room = 0; Room <= 70; ++Room)
    for (size_t Skew : {0, 3}) {
      Bytes Made = CheckRun(Data, Room, Skew, "room " + std::to_string(Room));
      EXPECT_EQ(Made.size(), std::min<size_t>(Room, 60 + 9)) << "room " << Room;
    }
}

TEST(Unescape, RandomEscapedDataInRandomPiecesComesBackWhole) {
  std::mt19937 Random(3);
  for (int Round = 0; Round < 200; ++Round) {
    Bytes Plain(Random() % 3000);
    for (uint8_t& B : Plain) B = uint8_t(Random() % 4 == 0 ? 0x10 + Random() % 16 : Random());
    Bytes Wire(2 * Plain.size() + 1);
    uint8_t Last = 0;
    Wire.resize(EscapeInto(Wire.data(), Plain.data(), Plain.size(), Last, Round % 2 == 1));
    // Taken in pieces as the ring would show them: each piece is decoded as
    // far as it goes, the reader takes one value at the piece's end.
    Bytes Decoded;
    size_t Pos = 0;
    while (Pos < Wire.size()) {
      size_t Piece = std::min<size_t>(Wire.size() - Pos, 1 + Random() % 100);
      Bytes Held(Wire.begin() + ptrdiff_t(Pos), Wire.begin() + ptrdiff_t(Pos + Piece));
      std::string What = "round " + std::to_string(Round) + " at " + std::to_string(Pos);
      size_t Taken = 0;
      Bytes Made = CheckRun(Held, 8192, Random() % 16, What, &Taken);
      Decoded.insert(Decoded.end(), Made.begin(), Made.end());
      Pos += Taken;
      if (Pos == Wire.size()) break;
      Step S = ReadOne(Wire, Pos);
      ASSERT_TRUE(IsDataByte(S.Value)) << What;
      Decoded.push_back(uint8_t(S.Value));
      Pos = S.Next;
    }
    ASSERT_EQ(Decoded, Plain) << "round " << Round;
  }
}

}  // namespace
