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
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "zmodem/link/constants.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"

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

// Escapes Count bytes of Data by the rule of Kinds into Out, which has room
// for twice Count, as SendEscaped would send them one by one; LastSent is the
// byte that went out before them and becomes the last byte written. Returns
// how many bytes were written.
// Plain bytes, most of any data, are copied in a tight loop that looks only at
// their kind; the rule proper is asked for the others.
inline size_t EscapeInto(uint8_t* Out, const uint8_t* Data, size_t Count, uint8_t& LastSent,
                         const EscapeRule::Table& Kinds) {
  uint8_t* Next = Out;
  const uint8_t* const End = Data + Count;
  uint8_t Last = LastSent;
  while (Data < End) {
    const uint8_t* Plain = Data;
    while (Data < End && Kinds[*Data] == EscapeRule::Plain) *Next++ = *Data++;
    if (Data > Plain) Last = Data[-1];
    if (Data == End) break;
    uint8_t Byte = *Data++;
    if (EscapeRule::NeedsEscape(Kinds, Byte, Last)) {
      *Next++ = ZDLE;
      Byte ^= 0x40;
    }
    *Next++ = Byte;
    Last = Byte;
  }
  LastSent = Last;
  return size_t(Next - Out);
}
