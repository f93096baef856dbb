// Decoding escaped data many bytes at a time.
//
// A receiver of a data subpacket spends its time on plain bytes, so it looks
// at the held input a lane at a time (sixteen bytes with SSE2, else an 8-byte
// word) for the next ZDLE, stores each lane where the output goes before it
// knows how much of it is plain, and moves on by the plain bytes only; a ZDLE
// whose escaped byte is held as well and stands for a data byte is decoded on
// the spot. It stops, leaving the rest to the one-value-at-a-time reader, at
// anything else: a ZDLE whose pair is not all held, a frame end, a cancel or a
// bad escape. So the meaning of the input is that reader's, byte for byte.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zmodem/link/constants.h"
#include "zmodem/link/escape.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Unescape {

// EscapedValue of each byte where it is a data byte, else -1 (CAN among them).
constexpr std::array<int16_t, 256> MakeDataValues() {
  std::array<int16_t, 256> Values{};
  for (int C = 0; C < 256; ++C) {
    int16_t Value = EscapedValue(uint8_t(C));
    Values[C] = C != CAN && IsDataByte(Value) ? Value : -1;
  }
  return Values;
}
inline constexpr std::array<int16_t, 256> DataValues = MakeDataValues();

// Bit 7 of each byte of Word that is ZDLE, exactly: a byte's low seven bits
// plus 7Fh reach bit 7 unless they are all 0, with no carry into the next byte.
inline uint64_t ZdleLanes(uint64_t Word) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  uint64_t Differ = Word ^ (ZDLE * Ones);
  return ~(((Differ & 0x7F * Ones) + 0x7F * Ones) | Differ) & 0x80 * Ones;
}

#if defined(__SSE2__)
constexpr size_t Lane = 16;
// Stores the lane at Data into Out; how many of its bytes come before a ZDLE (Lane: none).
inline size_t CopyLane(uint8_t* Out, const uint8_t* Data) {
  __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Bytes);
  unsigned Marked = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8(char(ZDLE)))));
  return Marked ? size_t(std::countr_zero(Marked)) : Lane;
}
#else
constexpr size_t Lane = 8;
inline size_t CopyLane(uint8_t* Out, const uint8_t* Data) {
  uint64_t Word;
  std::memcpy(&Word, Data, 8);
  std::memcpy(Out, &Word, 8);
  uint64_t Marked = ZdleLanes(Word);
  return Marked ? EscapeRule::BytesBefore(Marked) : Lane;
}
#endif

}  // namespace Unescape

struct UnescapedRun {
  size_t Taken;  // input bytes used
  size_t Made;   // data bytes stored
};

// Decodes the plain bytes and the data escapes at the start of the Count
// bytes of Data into Out, at most Room of them (Out holds Room bytes, no
// more), and stops before the first input that is neither.
inline UnescapedRun UnescapeRun(const uint8_t* Data, size_t Count, uint8_t* Out, size_t Room) {
  using Unescape::Lane;
  size_t In = 0, Made = 0;
  for (;;) {
    bool AtZdle = false;
    while (!AtZdle && Count - In >= Lane && Room - Made >= Lane) {
      size_t Plain = Unescape::CopyLane(Out + Made, Data + In);
      In += Plain;
      Made += Plain;
      AtZdle = Plain < Lane;
    }
    if (!AtZdle)
      while (In < Count && Made < Room && Data[In] != ZDLE) Out[Made++] = Data[In++];
    if (Count - In < 2 || Made == Room) break;  // else Data[In] is a ZDLE
    int16_t Value = Unescape::DataValues[Data[In + 1]];
    if (Value < 0) break;
    Out[Made++] = uint8_t(Value);
    In += 2;
  }
  return {In, Made};
}
