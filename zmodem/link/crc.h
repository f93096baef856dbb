// The two CRCs of ZModem, table-driven, one look-up per byte.
//
// CRC-16 is the CCITT polynomial 1021h, most significant bit first, in the
// augmented form: the byte enters at the low end, so a sender finishes with two
// zero bytes and a checker that feeds the two CRC bytes as well gets 0.
// CRC-32 is the reflected EDB88320h of zlib and Ethernet: start FFFFFFFFh, send
// the complement; feeding the four CRC bytes as well leaves Crc32Residue.
#pragma once
#include <array>
#include <cstdint>

namespace CrcTables {
constexpr std::array<uint16_t, 256> MakeCrc16() {
  std::array<uint16_t, 256> Table{};
  for (unsigned I = 0; I < 256; ++I) {
    unsigned Crc = I << 8;
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc & 0x8000) ? (Crc << 1) ^ 0x1021 : Crc << 1;
    Table[I] = uint16_t(Crc);
  }
  return Table;
}
constexpr std::array<uint32_t, 256> MakeCrc32() {
  std::array<uint32_t, 256> Table{};
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t Crc = I;
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc & 1) ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
    Table[I] = Crc;
  }
  return Table;
}
inline constexpr std::array<uint16_t, 256> Crc16 = MakeCrc16();
inline constexpr std::array<uint32_t, 256> Crc32 = MakeCrc32();
}  // namespace CrcTables

constexpr uint16_t Crc16Start = 0;
constexpr uint32_t Crc32Start = 0xFFFFFFFFu;
constexpr uint32_t Crc32Residue = 0xDEBB20E3u;  // a good CRC-32 check ends here

constexpr uint16_t UpdateCrc16(uint8_t C, uint16_t Crc) {
  return uint16_t(uint16_t(Crc << 8) ^ CrcTables::Crc16[Crc >> 8] ^ C);
}

constexpr uint32_t UpdateCrc32(uint8_t C, uint32_t Crc) {
  return CrcTables::Crc32[(Crc ^ C) & 0xFF] ^ (Crc >> 8);
}

// The CRC-16 to send: the register after two zero bytes.
constexpr uint16_t FinishCrc16(uint16_t Crc) { return UpdateCrc16(0, UpdateCrc16(0, Crc)); }

// The CRC-32 to send: the complemented register.
constexpr uint32_t FinishCrc32(uint32_t Crc) { return ~Crc; }

// A check that fed the data and the received CRC bytes.
constexpr bool Crc16Good(uint16_t Crc) { return Crc == 0; }
constexpr bool Crc32Good(uint32_t Crc) { return Crc == Crc32Residue; }

// The two forms behind one face, for code compiled once for each: the CRC
// bytes on the wire, the start value, the step, the value sent and the check.
template <bool Crc32>
struct CrcForm {
  static constexpr int Bytes = Crc32 ? 4 : 2;
  static constexpr uint32_t Start = Crc32 ? Crc32Start : Crc16Start;
  static constexpr uint32_t Feed(uint8_t C, uint32_t Crc) {
    if constexpr (Crc32) return UpdateCrc32(C, Crc);
    else return UpdateCrc16(C, uint16_t(Crc));
  }
  static constexpr uint32_t Finish(uint32_t Crc) {
    if constexpr (Crc32) return FinishCrc32(Crc);
    else return FinishCrc16(uint16_t(Crc));
  }
  static constexpr bool Good(uint32_t Crc) {
    if constexpr (Crc32) return Crc32Good(Crc);
    else return Crc16Good(uint16_t(Crc));
  }
};
