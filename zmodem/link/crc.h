// The two CRCs of ZModem, table-driven: one look-up per byte, and over a whole
// buffer eight bytes per step (slicing by eight, eight tables each). CRC-32
// over a buffer also has a folding form by carry-less multiplication
// (crc.cpp), which UpdateCrc32Block takes where the CPU has it.
//
// CRC-16 is the CCITT polynomial 1021h, most significant bit first, in the
// augmented form: the byte enters at the low end, so a sender finishes with two
// zero bytes and a checker that feeds the two CRC bytes as well gets 0.
// CRC-32 is the reflected EDB88320h of zlib and Ethernet: start FFFFFFFFh, send
// the complement; feeding the four CRC bytes as well leaves Crc32Residue.
#pragma once
#include <array>
#include <cstddef>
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

// Slice[K][B]: the register after byte B entered it and K zero bytes followed.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> Slice{};
  Slice[0] = Crc32;
  for (int K = 1; K < 8; ++K)
    for (int B = 0; B < 256; ++B)
      Slice[K][B] = (Slice[K - 1][B] >> 8) ^ Crc32[Slice[K - 1][B] & 0xFF];
  return Slice;
}
inline constexpr std::array<std::array<uint32_t, 256>, 8> Crc32Slices = MakeCrc32Slices();

// The same for CRC-16 (most significant bit first): Slice[K][B] is Crc16[B]
// followed by K zero bytes.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, 8> Slice{};
  Slice[0] = Crc16;
  for (int K = 1; K < 8; ++K)
    for (int B = 0; B < 256; ++B)
      Slice[K][B] = uint16_t(uint16_t(Slice[K - 1][B] << 8) ^ Crc16[Slice[K - 1][B] >> 8]);
  return Slice;
}
inline constexpr std::array<std::array<uint16_t, 256>, 8> Crc16Slices = MakeCrc16Slices();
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

// Count bytes of Data fed to the register one after another, by the tables.
inline uint32_t UpdateCrc32Slices(const uint8_t* Data, size_t Count, uint32_t Crc) {
  const auto& S = CrcTables::Crc32Slices;
  for (; Count >= 8; Data += 8, Count -= 8) {
    uint32_t Low = Crc ^ (uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
                          uint32_t(Data[3]) << 24);
    Crc = S[7][Low & 0xFF] ^ S[6][(Low >> 8) & 0xFF] ^ S[5][(Low >> 16) & 0xFF] ^ S[4][Low >> 24] ^
          S[3][Data[4]] ^ S[2][Data[5]] ^ S[1][Data[6]] ^ S[0][Data[7]];
  }
  for (; Count > 0; --Count) Crc = UpdateCrc32(*Data++, Crc);
  return Crc;
}

// True when this CPU multiplies without carries (PCLMULQDQ with SSE4.1).
bool Crc32FoldingAvailable();

// UpdateCrc32Slices by folding: 64 bytes a step with carry-less multiplies,
// the rest by the tables. Only where Crc32FoldingAvailable.
uint32_t UpdateCrc32Folded(const uint8_t* Data, size_t Count, uint32_t Crc);

// The same, by folding where the CPU can and the tables elsewhere. The choice
// is made once; QVRZ_CRC_TABLES set (to anything but 0) keeps the tables.
uint32_t UpdateCrc32Block(const uint8_t* Data, size_t Count, uint32_t Crc);

// The CRC-16 to send: the register after two zero bytes.
constexpr uint16_t FinishCrc16(uint16_t Crc) { return UpdateCrc16(0, UpdateCrc16(0, Crc)); }

// CRC-16 over a buffer, eight bytes per step. The augmented register after a
// message M of two bytes or more is the plain (non-augmented) CRC of M without
// its last two bytes, started from the augmented start register times x^16
// (FinishCrc16), with those two bytes added; the plain form is the one that
// slices.
inline uint16_t UpdateCrc16Block(const uint8_t* Data, size_t Count, uint16_t Crc) {
  if (Count < 2) {
    for (; Count > 0; --Count) Crc = UpdateCrc16(*Data++, Crc);
    return Crc;
  }
  const auto& S = CrcTables::Crc16Slices;
  uint16_t Plain = FinishCrc16(Crc);
  size_t Left = Count - 2;
  for (; Left >= 8; Data += 8, Left -= 8) {
    uint16_t High = uint16_t(Plain ^ (Data[0] << 8 | Data[1]));
    Plain = uint16_t(S[7][High >> 8] ^ S[6][High & 0xFF] ^ S[5][Data[2]] ^ S[4][Data[3]] ^ S[3][Data[4]] ^
                     S[2][Data[5]] ^ S[1][Data[6]] ^ S[0][Data[7]]);
  }
  for (; Left > 0; --Left) Plain = uint16_t(uint16_t(Plain << 8) ^ S[0][(Plain >> 8) ^ *Data++]);
  return uint16_t(Plain ^ (Data[0] << 8 | Data[1]));
}

// The CRC-32 to send: the complemented register.
constexpr uint32_t FinishCrc32(uint32_t Crc) { return ~Crc; }

// A check that fed the data and the received CRC bytes.
constexpr bool Crc16Good(uint16_t Crc) { return Crc == 0; }
constexpr bool Crc32Good(uint32_t Crc) { return Crc == Crc32Residue; }

// The two forms behind one face, for code compiled once for each: the CRC
// bytes on the wire, the start value, the step (of one byte or a buffer), the
// value sent, its byte order and the check.
template <bool Crc32>
struct CrcForm {
  static constexpr int Bytes = Crc32 ? 4 : 2;
  static constexpr uint32_t Start = Crc32 ? Crc32Start : Crc16Start;
  static constexpr uint32_t Feed(uint8_t C, uint32_t Crc) {
    if constexpr (Crc32) return UpdateCrc32(C, Crc);
    else return UpdateCrc16(C, uint16_t(Crc));
  }
  static uint32_t FeedBlock(const uint8_t* Data, size_t Count, uint32_t Crc) {
    if constexpr (Crc32) return UpdateCrc32Block(Data, Count, Crc);
    else return UpdateCrc16Block(Data, Count, uint16_t(Crc));
  }
  static constexpr uint32_t Finish(uint32_t Crc) {
    if constexpr (Crc32) return FinishCrc32(Crc);
    else return FinishCrc16(uint16_t(Crc));
  }
  // A finished CRC's bytes in the order they go out: CRC-16 high byte first,
  // CRC-32 low byte first.
  static constexpr std::array<uint8_t, Bytes> WireOrder(uint32_t Crc) {
    if constexpr (Crc32) return {uint8_t(Crc), uint8_t(Crc >> 8), uint8_t(Crc >> 16), uint8_t(Crc >> 24)};
    else return {uint8_t(Crc >> 8), uint8_t(Crc)};
  }
  static constexpr bool Good(uint32_t Crc) {
    if constexpr (Crc32) return Crc32Good(Crc);
    else return Crc16Good(uint16_t(Crc));
  }
};
