// The CRC-16 and CRC-32 update steps: table entries, check values and the
// self-check of a message followed by its own CRC.
#include "zmodem/link/crc.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Computes finished CRCs one byte at a time and compares them with known values. The same message
// table serves the check values and the self-check, where a second register runs over the message,
// is left unfinished, and then takes in the CRC's own bytes. The last test does this with a
// changed message and expects failure.
uint16_t Crc16Of(std::string_view Bytes) {
  uint16_t Crc = Crc16Start;
  for (char C : Bytes) Crc = UpdateCrc16(uint8_t(C), Crc);
  return FinishCrc16(Crc);
}

uint32_t Crc32Of(std::string_view Bytes) {
  uint32_t Crc = Crc32Start;
  for (char C : Bytes) Crc = UpdateCrc32(uint8_t(C), Crc);
  return FinishCrc32(Crc);
}

// Entry 1 of the CRC-16 table is the polynomial 0x1021 itself, since the single bit reaches the
// top only at the eighth shift.
TEST(CrcTables, HoldTheStandardEntries) {
  EXPECT_EQ(CrcTables::Crc16[1], 0x1021);
  EXPECT_EQ(CrcTables::Crc16[255], 0x1EF0);
  EXPECT_EQ(CrcTables::Crc32[1], 0x77073096u);
  EXPECT_EQ(CrcTables::Crc32[255], 0x2D02EF8Du);
}

struct CheckCase {
  std::string_view Bytes;
  uint16_t Crc16;
  uint32_t Crc32;
};
const CheckCase CheckValues[] = {
    {"", 0x0000, 0x00000000u},
    {"abc", 0x9DD6, 0x352441C2u},
    {"123456789", 0x31C3, 0xCBF43926u},
    {std::string_view("\0\0\0\0\0", 5), 0x0000, 0xC622F71Du},
};

TEST(Crc, GivesTheStandardCheckValues) {
  for (const auto& C : CheckValues) {
    EXPECT_EQ(Crc16Of(C.Bytes), C.Crc16) << "\"" << C.Bytes << "\"";
    EXPECT_EQ(Crc32Of(C.Bytes), C.Crc32) << "\"" << C.Bytes << "\"";
  }
}

TEST(Crc, AMessageFollowedByItsOwnCrcChecksGood) {
  for (const auto& C : CheckValues) {
    uint16_t Sent16 = Crc16Of(C.Bytes);
    uint16_t Check16 = Crc16Start;
    for (char B : C.Bytes) Check16 = UpdateCrc16(uint8_t(B), Check16);
    // CRC-16 follows high byte first: 0x9DD6 for "abc" goes in as 9D, then D6.
    Check16 = UpdateCrc16(uint8_t(Sent16 >> 8), Check16);
    Check16 = UpdateCrc16(uint8_t(Sent16), Check16);
    EXPECT_TRUE(Crc16Good(Check16)) << "\"" << C.Bytes << "\"";

    uint32_t Sent32 = Crc32Of(C.Bytes);
    uint32_t Check32 = Crc32Start;
    for (char B : C.Bytes) Check32 = UpdateCrc32(uint8_t(B), Check32);
    // CRC-32 follows low byte first, the reverse of CRC-16 above.
    for (int I = 0; I < 4; ++I) Check32 = UpdateCrc32(uint8_t(Sent32 >> (8 * I)), Check32);
    EXPECT_EQ(Check32, Crc32Residue) << "\"" << C.Bytes << "\"";
  }
}

TEST(Crc, ADamagedMessageChecksBad) {
  uint16_t Sent16 = Crc16Of("abc");
  uint16_t Check16 = Crc16Start;
  // The string_view keeps the literal's closing 00h out of the loop.
  for (char B : std::string_view("abd")) Check16 = UpdateCrc16(uint8_t(B), Check16);
  Check16 = UpdateCrc16(uint8_t(Sent16), UpdateCrc16(uint8_t(Sent16 >> 8), Check16));
  EXPECT_FALSE(Crc16Good(Check16));
}

}  // namespace
