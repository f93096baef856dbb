// The escape rule of binary headers and data, shared by their senders.
//
// 10h, 11h, 13h, 18h and the same with bit 7 set are always escaped (ZDLE, then
// the byte XOR 40h), so that flow control and ZDLE never appear bare; CR with
// or without bit 7 is escaped right after "@" (with or without bit 7), since
// some packet networks take "@" CR as a command to the network. Everything else
// goes out unchanged.
#pragma once
#include <array>
#include <cstdint>

#include "zmodem/link/constants.h"
#include "zmodem/link/input.h"

namespace EscapeRule {
enum : uint8_t { Plain = 0, Always = 1, AfterAt = 2 };

constexpr std::array<uint8_t, 256> MakeKinds() {
  std::array<uint8_t, 256> Kinds{};
  for (int B = 0; B < 256; ++B) {
    int Low = B & 0x7F;
    if (Low == 0x10 || Low == XON || Low == XOFF || Low == ZDLE) Kinds[B] = Always;
    if (Low == CR) Kinds[B] = AfterAt;
  }
  return Kinds;
}
inline constexpr std::array<uint8_t, 256> Kinds = MakeKinds();
}  // namespace EscapeRule

// Sends Byte by the rule, given the byte sent before it; returns the byte that
// went out last (the escaped form when it was escaped).
inline uint8_t SendEscaped(uint8_t Byte, uint8_t LastSent) {
  uint8_t Kind = EscapeRule::Kinds[Byte];
  if (Kind == EscapeRule::Always || (Kind == EscapeRule::AfterAt && (LastSent & 0x7F) == '@')) {
    SendRawByte(ZDLE);
    Byte ^= 0x40;
  }
  SendRawByte(Byte);
  return Byte;
}

// Sends a finished CRC by the rule: CRC-16 high byte first, CRC-32 low byte
// first. Returns the byte that went out last.
template <bool Crc32>
uint8_t SendEscapedCrc(uint32_t Crc, uint8_t LastSent) {
  if constexpr (Crc32) {
    for (int I = 0; I < 4; ++I, Crc >>= 8) LastSent = SendEscaped(uint8_t(Crc), LastSent);
  } else {
    LastSent = SendEscaped(uint8_t(Crc >> 8), LastSent);
    LastSent = SendEscaped(uint8_t(Crc), LastSent);
  }
  return LastSent;
}
