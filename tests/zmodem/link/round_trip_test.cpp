// What this layer sends, this layer reads back: headers of every form and
// subpackets of every end, over every byte value and random data, in both CRC
// forms. Each case goes through the line byte for byte.
#include <random>

#include "tests/zmodem/link/link_line.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"

namespace {

// Plays both ends of the line in one test: a send fills the output, LoopBack moves it to the
// input, and the matching receive call must give back the same type, bytes and count. Sender and
// receiver share one Engine, so a case sets the sending options first and, for a subpacket without
// a header, the receiving format before it reads.
class RoundTrip : public LinkLine {
 protected:
  std::mt19937 Random{20240601};

  void SetUp() override {
    LinkLine::SetUp();
    Engine.LineSpeed = 57600;
  }

  // Sends, then feeds what went out back as the remote's bytes.
  void LoopBack() { Feed(TakeSent()); }

  ZHeader RandomHeader() {
    // Braces evaluate left to right, so the four draws fall on the bytes in a fixed order and the
    // fixed seed gives the same headers on each run.
    return ZHeader{uint8_t(Random()), uint8_t(Random()), uint8_t(Random()), uint8_t(Random())};
  }

  void ExpectHeaderBack(uint8_t Type, const ZHeader& Header, int16_t Format) {
    LoopBack();
    ZHeader Got{};
    EXPECT_EQ(GetHeader(Got), Type);
    EXPECT_EQ(Got, Header);
    EXPECT_EQ(Engine.RxHeaderFormat, Format);
    EXPECT_EQ(Engine.RxPosition, HeaderPosition(Header));
  }

  // Data must fit the limit of 1024 passed to ReceiveData. An ASSERT here leaves only this helper,
  // so the caller's loop goes on with its next case.
  void ExpectSubpacketBack(const std::vector<uint8_t>& Data, uint8_t End, bool Crc32) {
    Engine.TxCrc32 = Crc32;
    SendData(Data.data(), int16_t(Data.size()), End);
    LoopBack();
    // No header came before this subpacket to set the format, and ReceiveData picks its CRC by it.
    Engine.RxHeaderFormat = Crc32 ? ZBIN32 : ZBIN;
    ASSERT_EQ(ReceiveData(Engine.RxBuffer, 1024), FrameEndFlag + End) << "crc32 " << Crc32;
    ASSERT_EQ(Engine.RxCount, Data.size());
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Engine.RxBuffer));
  }
};

TEST_F(RoundTrip, HexHeadersOfEveryTypeAndByteValue) {
  for (int Value = 0; Value < 256; ++Value) {
    uint8_t Type = uint8_t(Value % 20);
    ZHeader Header{uint8_t(Value), uint8_t(255 - Value), uint8_t(Value ^ 0x5A), uint8_t(Value)};
    SendHexHeader(Type, Header);
    ExpectHeaderBack(Type, Header, ZHEX);
  }
}

TEST_F(RoundTrip, BinaryHeadersOfEveryByteValueInBothCrcFormsAndBothEscapes) {
  // Bit 0 of Form picks the CRC and bit 1 the escaping: 2 is CRC-16 with control characters
  // escaped.
  for (int Form = 0; Form < 4; ++Form) {
    bool Crc32 = Form & 1;
    Engine.TxCrc32 = Crc32;
    Engine.TxEscapeControls = Form & 2;
    for (int Value = 0; Value < 256; ++Value) {
      ZHeader Header{uint8_t(Value), uint8_t(Value), uint8_t(255 - Value), uint8_t(Value + 1)};
      SendBinHeader(ZDATA, Header);
      ExpectHeaderBack(ZDATA, Header, Crc32 ? ZBIN32 : ZBIN);
      // Each byte value also goes out as a type, but is not read back; TakeSent drops the bytes so
      // that the next LoopBack carries one header alone.
      SendBinHeader(uint8_t(Value), RandomHeader());
      TakeSent();
    }
    for (int I = 0; I < 200; ++I) {
      ZHeader Header = RandomHeader();
      uint8_t Type = uint8_t(Random() % 20);
      SendBinHeader(Type, Header);
      ExpectHeaderBack(Type, Header, Crc32 ? ZBIN32 : ZBIN);
    }
  }
}

TEST_F(RoundTrip, SubpacketsOfEveryByteValueAndEveryEndWithBothEscapes) {
  std::vector<uint8_t> Every(256 * 4);
  for (size_t I = 0; I < Every.size(); ++I) Every[I] = uint8_t(I);
  for (bool Controls : {false, true}) {
    Engine.TxEscapeControls = Controls;
    for (bool Crc32 : {false, true})
      for (uint8_t End : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        ExpectSubpacketBack(std::vector<uint8_t>(Every.begin(), Every.begin() + 1024), End, Crc32);
        ExpectSubpacketBack({}, End, Crc32);
      }
  }
}

TEST_F(RoundTrip, RandomSubpacketsAndTheCrAfterAtRuns) {
  for (bool Crc32 : {false, true}) {
    for (int I = 0; I < 300; ++I) {
      std::vector<uint8_t> Data(Random() % 1025);
      for (uint8_t& B : Data) B = uint8_t(Random());
      ExpectSubpacketBack(Data, ZCRCG, Crc32);
    }
    std::vector<uint8_t> AtCr;
    // Gives 40 0D C0 0D over and over, so each CR follows an "@", with bit 7 clear or set, and
    // needs the escape.
    for (int I = 0; I < 512; ++I) AtCr.push_back(I % 2 ? 0x0D : (I % 4 ? 0xC0 : 0x40));
    ExpectSubpacketBack(AtCr, ZCRCE, Crc32);
  }
}

TEST_F(RoundTrip, AFrameOfHeaderAndSubpacketsAsTheSenderStreamsIt) {
  for (bool Crc32 : {false, true}) {
    Engine.TxCrc32 = Crc32;
    StorePosition(123456);
    SendBinHeader(ZDATA, Engine.TxHeader);
    std::vector<std::vector<uint8_t>> Blocks;
    for (int I = 0; I < 8; ++I) {
      Blocks.emplace_back(1024);
      for (uint8_t& B : Blocks.back()) B = uint8_t(Random());
      SendData(Blocks.back().data(), 1024, I == 7 ? ZCRCE : ZCRCG);
    }
    LoopBack();
    // GetHeader sets the format for the subpackets here. Each ReceiveData must stop right behind
    // its own CRC, since the whole frame already waits on the line.
    ASSERT_EQ(GetHeader(Engine.RxHeader), ZDATA);
    EXPECT_EQ(Engine.RxPosition, 123456);
    for (int I = 0; I < 8; ++I) {
      ASSERT_EQ(ReceiveData(Engine.RxBuffer, 1024), FrameEndFlag + (I == 7 ? ZCRCE : ZCRCG));
      EXPECT_TRUE(std::equal(Blocks[I].begin(), Blocks[I].end(), Engine.RxBuffer)) << I;
    }
    EXPECT_EQ(Transfer.CrcKind, Crc32 ? "CRC-32" : "CRC-16");
  }
}

}  // namespace
