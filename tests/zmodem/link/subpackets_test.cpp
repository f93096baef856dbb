// Data subpackets on the wire: the images of both CRC forms, the escape rule
// across data and CRC, and every way ReceiveData can end.
#include "zmodem/link/subpackets.h"

#include <random>
#include <vector>

#include "tests/zmodem/link/link_line.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/state.h"

namespace {

using SubpacketWire = LinkLine;

const uint8_t Abc[] = {'a', 'b', 'c'};

TEST_F(SubpacketWire, SendsTheEmptyZcrceSubpacketInBothCrcForms) {
  Engine.TxCrc32 = false;
  SendData(nullptr, 0, ZCRCE);
  EXPECT_EQ(TakeSent(), Wire({0x18, 0x68, 0xED, 0xAE}));
  Engine.TxCrc32 = true;
  SendData(nullptr, 0, ZCRCE);
  // The CRC-32 goes out low byte first. Its last byte is 91h, which is XON with bit 7 set, so it
  // is escaped: 18h, then 91h ^ 40h = D1h.
  EXPECT_EQ(TakeSent(), Wire({0x18, 0x68, 0xE7, 0x06, 0x6B, 0x18, 0xD1}));
}

TEST_F(SubpacketWire, SendsAbcWithZcrcwThenXonAndAPause) {
  Engine.TxCrc32 = false;
  uint64_t Before = NowMs();
  SendData(Abc, 3, ZCRCW);
  EXPECT_GE(NowMs() - Before, 500u);
  // The CRC-16 goes out high byte first and covers the data and the end character 6Bh, but not the
  // ZDLE before it. The closing 11h is a bare XON outside the CRC.
  EXPECT_EQ(TakeSent(), Wire({0x61, 0x62, 0x63, 0x18, 0x6B, 0x59, 0xD9, 0x11}));
  Engine.TxCrc32 = true;
  SendData(Abc, 3, ZCRCW);
  EXPECT_EQ(TakeSent(), Wire({0x61, 0x62, 0x63, 0x18, 0x6B, 0x80, 0xD0, 0x3D, 0x7D, 0x11}));
}

TEST_F(SubpacketWire, GoesOnWithoutPauseAfterZcrcgAndZcrce) {
  uint64_t Before = NowMs();
  SendData(Abc, 3, ZCRCG);
  SendData(Abc, 3, ZCRCE);
  EXPECT_LT(NowMs() - Before, 50u);
  // A data or CRC byte of 11h would go out escaped as 18 51, so a bare 11h could only be the XON.
  EXPECT_EQ(TakeSent().find('\x11'), std::string::npos);
}

TEST_F(SubpacketWire, EscapesCrAfterAtInDataAndInTheCrc) {
  const uint8_t AtCr[] = {0x40, 0x0D, 0x41, 0x0D};
  SendData(AtCr, 4, ZCRCG);
  // The first CR follows 40h and becomes 18 4D (0Dh ^ 40h); the second follows 41h and stays
  // plain.
  EXPECT_EQ(TakeSent().substr(0, 5), Wire({0x40, 0x18, 0x4D, 0x41, 0x0D}));

  // Data ending in 40h whose first CRC-16 byte is 0Dh: the ZDLE and end
  // character between them do not count, so the CRC byte is escaped.
  for (int First = 0x20; First < 0x7F; ++First) {
    for (int Second = 0x20; Second < 0x7F; ++Second) {
      const uint8_t Data[] = {uint8_t(First), uint8_t(Second), 0x40};
      uint16_t Crc = 0;
      for (uint8_t B : Data) Crc = UpdateCrc16(B, Crc);
      Crc = FinishCrc16(UpdateCrc16(ZCRCE, Crc));
      if ((Crc >> 8) != 0x0D || Second == 0x40) continue;
      Engine.LastSentByte = 0;
      Engine.TxCrc32 = false;
      SendData(Data, 3, ZCRCE);
      std::string Sent = TakeSent();
      EXPECT_EQ(Sent.substr(0, 7), Wire({First, Second, 0x40, 0x18, 0x68, 0x18, 0x4D}));
      EXPECT_EQ(Sent.substr(7), Escape(Wire({Crc & 0xFF})));
      return;
    }
  }
  FAIL() << "no data found whose CRC starts with 0Dh";
}

// A run of subpackets as the escape rule reads, built here byte by byte: the
// flow-control codes and ZDLE always, every control character as well when the
// receiver asked for that, CR after "@" (the ZDLE and end before a CRC do not
// count, and the rule runs on from one subpacket into the next).
struct ImageBuilder {
  ImageBuilder(bool Crc32, bool Controls) : Crc32(Crc32), Controls(Controls) {}
  bool Crc32, Controls;
  // The last byte put, as it went out, so after an escape it is the changed one. It starts at 0
  // and outlives each Subpacket call, which lets "@" at the end of one run escape a CR that opens
  // the next.
  uint8_t Last = 0;
  std::string Image;

  void Put(uint8_t Byte) {
    // Bit 7 does not count for the rule: C0 8D goes out as C0 18 CD, just as 40 0D goes out as 40
    // 18 4D.
    int Low = Byte & 0x7F;
    bool Escaped = Low == 0x10 || Low == 0x11 || Low == 0x13 || Low == 0x18 || (Controls && Low < 0x20) ||
                   (Low == 0x0D && (Last & 0x7F) == '@');
    if (Escaped) {
      Image += '\x18';
      Byte ^= 0x40;
    }
    Image += char(Byte);
    Last = Byte;
  }
  // The CRC runs over the data bytes before escaping and then over End.
  void Subpacket(const std::vector<uint8_t>& Data, uint8_t End) {
    uint32_t Crc = Crc32 ? Crc32Start : Crc16Start;
    for (uint8_t Byte : Data) {
      Put(Byte);
      Crc = Crc32 ? UpdateCrc32(Byte, Crc) : UpdateCrc16(Byte, uint16_t(Crc));
    }
    // Appended directly and not through Put: these two bytes must stay unescaped, and Last must
    // keep the final data byte for the CR rule in the CRC.
    Image += '\x18';
    Image += char(End);
    if (Crc32) {
      Crc = FinishCrc32(UpdateCrc32(End, Crc));
      for (int I = 0; I < 4; ++I) Put(uint8_t(Crc >> (8 * I)));
    } else {
      Crc = FinishCrc16(UpdateCrc16(End, uint16_t(Crc)));
      Put(uint8_t(Crc >> 8));
      Put(uint8_t(Crc));
    }
  }
};

TEST_F(SubpacketWire, LongSubpacketsGoOutAsTheEscapeRuleReadsInEveryForm) {
  std::mt19937 Random(17);
  std::vector<std::vector<uint8_t>> Runs;
  Runs.emplace_back(1024);
  for (size_t I = 0; I < 1024; ++I) Runs.back()[I] = uint8_t(I);
  for (int I = 0; I < 40; ++I) {
    Runs.emplace_back(Random() % 1025);
    for (uint8_t& B : Runs.back()) B = uint8_t(Random());
  }
  for (int I = 0; I < 40; ++I) {  // "@" and CR in every combination of bit 7, split anywhere
    Runs.emplace_back(Random() % 64);
    for (uint8_t& B : Runs.back()) B = "\x40\xC0\x0D\x8D"[Random() % 4];
  }
  Runs.emplace_back(3000, uint8_t('a'));  // "@" CR across where a long one is cut into chunks
  Runs.back()[1023] = 0x40;
  Runs.back()[1024] = 0x0D;
  // ZCRCW is left out because SendData adds an XON and a pause after it, and ImageBuilder makes no
  // XON.
  const uint8_t Ends[] = {ZCRCG, ZCRCQ, ZCRCE};
  for (bool Crc32 : {false, true})
    for (bool Controls : {false, true}) {
      Engine.TxCrc32 = Crc32;
      Engine.TxEscapeControls = Controls;
      // Must match the 0 that Last starts from in a new ImageBuilder. From here both carry their
      // last byte through all the runs, so neither may be reset between subpackets.
      Engine.LastSentByte = 0;
      ImageBuilder Expected{Crc32, Controls};
      for (size_t I = 0; I < Runs.size(); ++I) {
        SendData(Runs[I].data(), int16_t(Runs[I].size()), Ends[I % 3]);
        Expected.Subpacket(Runs[I], Ends[I % 3]);
      }
      EXPECT_EQ(TakeSent(), Expected.Image) << "crc32 " << Crc32 << ", controls " << Controls;
    }
}

// Feeds ReceiveData either hand-written wire bytes or images made by the sender, then checks the
// result, the stored count, the progress messages and what is left unread. SetUp picks ZBIN, so a
// test that wants a CRC-32 verified must set ZBIN32 itself; the Crc32 argument of Subpacket
// changes only the sending side.
class ReceiveDataTest : public LinkLine {
 protected:
  void SetUp() override {
    LinkLine::SetUp();
    Engine.ProgressCallback = RecordProgress;
    Engine.RxHeaderFormat = ZBIN;
  }
  int16_t Receive(int16_t Limit = RxBufferSize) { return ReceiveData(Engine.RxBuffer, Limit); }

  // A subpacket as this layer sends it.
  std::string Subpacket(const std::string& Data, uint8_t End, bool Crc32) {
    Engine.TxCrc32 = Crc32;
    // Keeps the image independent of earlier sends: after an "@" a leading CR would otherwise be
    // escaped.
    Engine.LastSentByte = 0;
    SendData(reinterpret_cast<const uint8_t*>(Data.data()), int16_t(Data.size()), End);
    return TakeSent();
  }
};

TEST_F(ReceiveDataTest, ReadsTheEmptyZcrceImageInBothCrcForms) {
  Engine.RxHeaderFormat = ZBIN;
  Feed(Wire({0x18, 0x68, 0xED, 0xAE}));
  EXPECT_EQ(Receive(), FrameEndFlag + ZCRCE);
  EXPECT_EQ(Engine.RxCount, 0);
  EXPECT_EQ(Transfer.CrcKind, "CRC-16");
  // The bytes do not tell which CRC follows, so the format has to change before the second image
  // is read.
  Engine.RxHeaderFormat = ZBIN32;
  Feed(Wire({0x18, 0x68, 0xE7, 0x06, 0x6B, 0x18, 0xD1}));
  EXPECT_EQ(Receive(), FrameEndFlag + ZCRCE);
  EXPECT_EQ(Transfer.CrcKind, "CRC-32");
  EXPECT_TRUE(ProgressTexts.empty());
}

TEST_F(ReceiveDataTest, VerifiesWithCrc16AfterAHexHeader) {
  Engine.RxHeaderFormat = ZHEX;
  Feed(Wire({0x61, 0x62, 0x63, 0x18, 0x6B, 0x59, 0xD9}));
  EXPECT_EQ(Receive(), FrameEndFlag + ZCRCW);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Engine.RxBuffer), Engine.RxCount), "abc");
}

TEST_F(ReceiveDataTest, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
  // 8192: the receive buffer, for data and offers; 1024: the attention string.
  for (int16_t Limit : {int16_t(RxBufferSize), int16_t(1024)}) {
    SCOPED_TRACE(Limit);
    ProgressTexts.clear();
    Feed(Subpacket(std::string(Limit, 'd'), ZCRCG, false));
    EXPECT_EQ(Receive(Limit), FrameEndFlag + ZCRCG);
    EXPECT_EQ(Engine.RxCount, Limit);

    // CRC-32 here does not clash with the ZBIN format, since the read fails on the data byte past
    // the limit and never gets to the CRC.
    const std::string Long = Subpacket(std::string(Limit + 1, 'e'), ZCRCG, true);
    Feed(Long);
    EXPECT_EQ(Receive(Limit), LinkError);
    EXPECT_EQ(ProgressTexts, std::vector<std::string>{"Long packet"});
    EXPECT_EQ(Engine.RxCount, Limit);
    EXPECT_EQ(Engine.RxBuffer[Limit - 1], 'e');
    // Limit + 1 bytes were taken, the last of them only to find that it does not fit; "e" needs no
    // escape, so wire bytes and data bytes count alike.
    EXPECT_EQ(DrainUnread(), Long.size() - Limit - 1) << "the end and its CRC are left unread";
  }
}

TEST_F(ReceiveDataTest, CountsABadCrcWithoutAMessage) {
  std::string Bytes = Subpacket("hello", ZCRCG, false);
  // Nothing in "hello" is escaped, so index 1 on the wire is the "e" of the data.
  Bytes[1] = 'E';
  Feed(Bytes);
  EXPECT_EQ(Receive(), LinkError);
  EXPECT_EQ(Transfer.ErrorCount, 1);
  EXPECT_TRUE(ProgressTexts.empty());
}

struct EndingCase {
  const char* What;
  std::string Bytes;
  int16_t Result;
  const char* Message;  // nullptr: none
};

// The two bytes before each failure stay counted in RxCount. After the bad escape nothing may be
// left unread, so "more" has to be thrown away, unlike the rest of a subpacket that is too long.
TEST_F(ReceiveDataTest, EndsEveryFailureWithItsMessage) {
  const EndingCase Cases[] = {
      {"ZDLE and four CAN", "ab" + Wire({0x18, 0x18, 0x18, 0x18, 0x18}), ZCAN, "Transfer Cancelled"},
      {"bad escape", "ab" + Wire({0x18, 0x20}) + "more", LinkError, "Incorrect Data"},
      {"time-out", "ab", LinkTimeout, "Timeout"},
  };
  for (const auto& C : Cases) {
    ProgressTexts.clear();
    Feed(C.Bytes);
    EXPECT_EQ(Receive(), C.Result) << C.What;
    EXPECT_EQ(ProgressTexts, std::vector<std::string>{C.Message}) << C.What;
    EXPECT_EQ(Engine.RxCount, 2) << C.What;
    EXPECT_EQ(DrainUnread(), 0u) << C.What;
  }
}

TEST_F(ReceiveDataTest, ReportsALostCarrier) {
  Feed("ab");
  // The carrier drops with "ab" still waiting and no end behind it; the result must name the lost
  // carrier and not a time-out.
  SetCarrier(false);
  EXPECT_EQ(Receive(), LinkCarrierLost);
  EXPECT_EQ(ProgressTexts, std::vector<std::string>{"Lost carrier"});
}

TEST_F(ReceiveDataTest, EscAtTheEndOfAGoodSubpacketCancelsIt) {
  // The key waits before the read begins, yet the subpacket is read to its end first. Its CRC is
  // good, so ZCAN comes from the key alone.
  PressKey(27);
  Feed(Subpacket("fine data", ZCRCG, false) + "next");
  uint64_t Before = NowMs();
  EXPECT_EQ(Receive(), ZCAN);
  EXPECT_GE(NowMs() - Before, 1300u);
  EXPECT_EQ(Transfer.StatusText, "Cancelled from keyboard");
  EXPECT_TRUE(ProgressTexts.empty()) << "no callback on this path";
  // Eight CAN and ten backspaces, sent as they are: CAN is the same code as ZDLE, and escaping
  // would break up the run.
  EXPECT_EQ(TakeSent(), std::string(8, '\x18') + std::string(10, '\x08'));
}

TEST_F(ReceiveDataTest, AFrameEndAmongTheCrcBytesRestartsTheCheck) {
  // End ZCRCG, one CRC byte, then ZCRCE and two more: the register runs on
  // through the second end, which fails unless the bytes after it fit.
  Feed("xyz" + Wire({0x18, 0x69, 0x00, 0x18, 0x68, 0x00, 0x00}));
  EXPECT_EQ(Receive(), LinkError);
  EXPECT_EQ(Transfer.ErrorCount, 1);
  EXPECT_EQ(DrainUnread(), 0u);

  uint16_t Crc = 0;
  // The CRC takes in the data, the first end 69h, the stray CRC byte 00h and the second end 68h,
  // but neither ZDLE. Only a CRC over all six bytes lets the second end pass.
  for (uint8_t B : {'x', 'y', 'z', 'i', '\0', 'h'}) Crc = UpdateCrc16(uint8_t(B), Crc);
  uint16_t Tail = FinishCrc16(Crc);
  // Either CRC byte may be a code that has to be escaped on the line.
  Feed("xyz" + Wire({0x18, 0x69, 0x00, 0x18, 0x68}) + Escape(Wire({Tail >> 8, Tail & 0xFF})));
  EXPECT_EQ(Receive(), FrameEndFlag + ZCRCE);
  // Neither the first end nor the stray CRC byte is stored as data.
  EXPECT_EQ(Engine.RxCount, 3);
}

}  // namespace
