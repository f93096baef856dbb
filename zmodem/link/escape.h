// The escape rule of binary headers and data, shared by their senders.
//
// 10h, 11h, 13h, 18h and the same with bit 7 set are always escaped (ZDLE, then
// the byte XOR 40h), so that flow control and ZDLE never appear bare; CR with
// or without bit 7 is escaped right after "@" (with or without bit 7), since
// some packet networks take "@" CR as a command to the network. Everything else
// goes out unchanged.
//
// A receiver whose ZRINIT carries ESCCTL asks for every control character
// (00h-1Fh and 80h-9Fh) to be escaped as well: its line eats or changes them.
// The two forms are two tables of the same kinds, and every sender of escaped
// bytes takes the table that the last ZRINIT chose (EscapeKinds), so a sender
// that escapes a whole block into a buffer follows the same rule byte for byte.
//
// A block is escaped many bytes at a time: each table also has a few lane
// tests (a byte whose bits under Mask equal Value has a kind other than
// Plain), checked against the table when compiled, which find in one lane
// (sixteen bytes with SSE2, else an 8-byte word) the bytes that need the rule;
// a lane without them is copied as it stands.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zmodem/link/constants.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace EscapeRule {
enum : uint8_t { Plain = 0, Always = 1, AfterAt = 2 };
using Table = std::array<uint8_t, 256>;

constexpr Table MakeKinds(bool Controls) {
  Table Kinds{};
  for (int B = 0; B < 256; ++B) {
    int Low = B & 0x7F;
    if (Low == CR) Kinds[B] = AfterAt;
    if (Low == 0x10 || Low == XON || Low == XOFF || Low == ZDLE) Kinds[B] = Always;
    if (Controls && Low < 0x20) Kinds[B] = Always;
  }
  return Kinds;
}
inline constexpr Table Kinds = MakeKinds(false);
inline constexpr Table ControlKinds = MakeKinds(true);

// Bit 7 is in no mask: the rule treats both halves of the byte values alike.
struct LaneTest {
  uint8_t Mask, Value;
};
// 10h and 18h; 11h and 13h; CR.
inline constexpr std::array<LaneTest, 3> Lanes{{{0x77, 0x10}, {0x7D, XON}, {0x7F, CR}}};
// 00h-1Fh.
inline constexpr std::array<LaneTest, 1> ControlLanes{{{0x60, 0x00}}};

// True when Tests mark exactly the bytes whose kind in Of is not Plain.
template <size_t N>
constexpr bool LanesFindExactly(const std::array<LaneTest, N>& Tests, const Table& Of) {
  for (int B = 0; B < 256; ++B) {
    bool Found = false;
    for (LaneTest T : Tests) Found = Found || (B & T.Mask) == T.Value;
    if (Found != (Of[B] != Plain)) return false;
  }
  return true;
}
static_assert(LanesFindExactly(Lanes, Kinds) && LanesFindExactly(ControlLanes, ControlKinds));

// Bit 7 of each byte of Word whose kind is not Plain, by Tests. Masked bytes
// are at most 7Fh, so adding 7Fh sets bit 7 exactly where a byte differs from
// the test's value, without a carry into the next byte.
template <size_t N>
inline uint64_t LanesNeedingRule(uint64_t Word, const std::array<LaneTest, N>& Tests) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  uint64_t Differ = 0x80 * Ones;
  for (LaneTest T : Tests) Differ &= ((Word & (T.Mask * Ones)) ^ (T.Value * Ones)) + 0x7F * Ones;
  return ~Differ & 0x80 * Ones;
}

// How many bytes of the word come before the first lane that Marked marks.
inline size_t BytesBefore(uint64_t Marked) {
  if constexpr (std::endian::native == std::endian::little) return size_t(std::countr_zero(Marked)) / 8;
  else return size_t(std::countl_zero(Marked)) / 8;
}

// True when Byte, following LastSent on the line, goes out as ZDLE and Byte XOR 40h.
inline bool NeedsEscape(const Table& Kinds, uint8_t Byte, uint8_t LastSent) {
  uint8_t Kind = Kinds[Byte];
  return Kind == Always || (Kind == AfterAt && (LastSent & 0x7F) == '@');
}
}  // namespace EscapeRule

// The table that the receiver's last ZRINIT asked for.
inline const EscapeRule::Table& EscapeKinds() {
  return Engine.TxEscapeControls ? EscapeRule::ControlKinds : EscapeRule::Kinds;
}

// Sends Byte by the rule of Kinds, given the byte sent before it; returns the
// byte that went out last (the escaped form when it was escaped).
inline uint8_t SendEscaped(uint8_t Byte, uint8_t LastSent, const EscapeRule::Table& Kinds) {
  if (EscapeRule::NeedsEscape(Kinds, Byte, LastSent)) {
    SendRawByte(ZDLE);
    Byte ^= 0x40;
  }
  SendRawByte(Byte);
  return Byte;
}

// Sends a finished CRC by the rule of Kinds, in its byte order on the wire.
// Returns the byte that went out last.
template <bool Crc32>
uint8_t SendEscapedCrc(uint32_t Crc, uint8_t LastSent, const EscapeRule::Table& Kinds) {
  for (uint8_t Byte : CrcForm<Crc32>::WireOrder(Crc)) LastSent = SendEscaped(Byte, LastSent, Kinds);
  return LastSent;
}

namespace EscapeRule {
#if defined(__SSE2__)
constexpr ptrdiff_t Lane = 16;
// Stores the lane at Data into Next; how many of its bytes come before the
// first that Tests mark (Lane: none).
template <size_t N>
inline size_t CopyLane(uint8_t* Next, const uint8_t* Data, const std::array<LaneTest, N>& Tests) {
  __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Next), Bytes);
  __m128i Found = _mm_setzero_si128();
  for (LaneTest T : Tests)
    Found = _mm_or_si128(Found, _mm_cmpeq_epi8(_mm_and_si128(Bytes, _mm_set1_epi8(char(T.Mask))),
                                               _mm_set1_epi8(char(T.Value))));
  unsigned Marked = unsigned(_mm_movemask_epi8(Found));
  return Marked ? size_t(std::countr_zero(Marked)) : size_t(Lane);
}
#else
constexpr ptrdiff_t Lane = 8;
template <size_t N>
inline size_t CopyLane(uint8_t* Next, const uint8_t* Data, const std::array<LaneTest, N>& Tests) {
  uint64_t Word;
  std::memcpy(&Word, Data, 8);
  std::memcpy(Next, &Word, 8);
  uint64_t Marked = LanesNeedingRule(Word, Tests);
  return Marked ? BytesBefore(Marked) : size_t(Lane);
}
#endif

// Copies the plain bytes at the start of [Data, End) to Next, moving both on:
// a lane at a time while a whole lane remains (each lane goes out whole before
// it is looked at; what follows its first byte that needs the rule is written
// again later, and Out's room for twice the input covers it), then one at a
// time by the table.
template <size_t N>
inline void CopyPlain(uint8_t*& Next, const uint8_t*& Data, const uint8_t* End, const Table& Of,
                      const std::array<LaneTest, N>& Tests) {
  while (End - Data >= Lane) {
    size_t Run = CopyLane(Next, Data, Tests);
    Data += Run;
    Next += Run;
    if (Run < size_t(Lane)) return;
  }
  while (Data < End && Of[*Data] == Plain) *Next++ = *Data++;
}

template <size_t N>
inline size_t EscapeWith(uint8_t* Out, const uint8_t* Data, size_t Count, uint8_t& LastSent, const Table& Of,
                         const std::array<LaneTest, N>& Tests) {
  uint8_t* Next = Out;
  const uint8_t* const End = Data + Count;
  uint8_t Last = LastSent;
  while (Data < End) {
    const uint8_t* Plain = Data;
    CopyPlain(Next, Data, End, Of, Tests);
    if (Data > Plain) Last = Data[-1];
    if (Data == End) break;
    uint8_t Byte = *Data++;
    if (NeedsEscape(Of, Byte, Last)) {
      *Next++ = ZDLE;
      Byte ^= 0x40;
    }
    *Next++ = Byte;
    Last = Byte;
  }
  LastSent = Last;
  return size_t(Next - Out);
}
}  // namespace EscapeRule

// Escapes Count bytes of Data into Out, which has room for twice Count, as
// SendEscaped would send them one by one with the table of Controls (ESCCTL:
// ControlKinds, else Kinds); LastSent is the byte that went out before them
// and becomes the last byte written. Returns how many bytes were written.
inline size_t EscapeInto(uint8_t* Out, const uint8_t* Data, size_t Count, uint8_t& LastSent, bool Controls) {
  if (Controls)
    return EscapeRule::EscapeWith(Out, Data, Count, LastSent, EscapeRule::ControlKinds, EscapeRule::ControlLanes);
  return EscapeRule::EscapeWith(Out, Data, Count, LastSent, EscapeRule::Kinds, EscapeRule::Lanes);
}
