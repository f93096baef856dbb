// Frame headers on the wire: the three sent forms byte by byte, the escape
// rule, and GetHeader in clean and noisy input, with cancels and the ESC key.
#include "zmodem/link/headers.h"

#include "platform/pc/clock.h"
#include "tests/zmodem/link/link_line.h"
#include "zmodem/link/input.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/state.h"

namespace {

using HeaderWire = LinkLine;

// Two ZPAD, ZDLE and the letter B open a hex header. It closes with CR and an LF that has bit 7
// set (0Ah | 80h = 8Ah).
const std::string HexStart = Wire({0x2A, 0x2A, 0x18, 0x42});
const std::string HexEnd = Wire({0x0D, 0x8A});

TEST_F(HeaderWire, SendsZrinitAsHexWithItsFlagsAndXon) {
  // The digits split into type 01, header bytes 00 00 00 27 and CRC FED4h, high byte first.
  SendHexHeader(ZRINIT, ZHeader{0, 0, 0, 0x27});
  EXPECT_EQ(TakeSent(), HexStart + "0100000027fed4" + HexEnd + "\x11");
}

TEST_F(HeaderWire, SendsZfinAndZackWithoutXon) {
  SendHexHeader(ZFIN, ZHeader{});
  EXPECT_EQ(TakeSent(), HexStart + "0800000000022d" + HexEnd);
  SendHexHeader(ZACK, ZHeader{});
  EXPECT_EQ(TakeSent(), HexStart + "0300000000eed2" + HexEnd);
}

TEST_F(HeaderWire, SendsZdataInBothBinaryFormsWithoutPause) {
  Engine.TxCrc32 = false;
  uint64_t Before = NowMs();
  SendBinHeader(ZDATA, ZHeader{});
  // The CRC-16 goes out high byte first (46AEh), the CRC-32 below low byte first. None of these
  // CRC bytes needs an escape, so both images have their shortest length.
  EXPECT_EQ(TakeSent(), Wire({0x2A, 0x18, 0x41, 0x0A, 0, 0, 0, 0, 0x46, 0xAE}));
  Engine.TxCrc32 = true;
  SendBinHeader(ZDATA, ZHeader{});
  EXPECT_EQ(TakeSent(), Wire({0x2A, 0x18, 0x43, 0x0A, 0, 0, 0, 0, 0xBC, 0xEF, 0x92, 0x8C}));
  EXPECT_LT(NowMs() - Before, 50u);
}

TEST_F(HeaderWire, PausesHalfASecondAfterEveryOtherBinaryHeader) {
  uint64_t Before = NowMs();
  SendBinHeader(ZFILE, ZHeader{0, 0, 0, ZCRESUM});
  EXPECT_GE(NowMs() - Before, 500u);
  // Only the fixed start is compared; the form byte is 41h because SetUp reset the engine and no
  // CRC-32 was agreed.
  EXPECT_EQ(TakeSent().substr(0, 4), Wire({0x2A, 0x18, 0x41, ZFILE}));
}

TEST_F(HeaderWire, EscapesZdleAndFlowControlInBinaryHeaders) {
  Engine.TxCrc32 = false;
  SendBinHeader(ZDATA, ZHeader{0x18, 0x11, 0x93, 0x00});
  std::string Sent = TakeSent();
  // Ten bytes cover the start, the type and the first three header bytes, each sent as ZDLE and
  // the byte XOR 40h: 93h becomes 18h D3h. The plain zero and the CRC are left out.
  EXPECT_EQ(Sent.substr(0, 10), Wire({0x2A, 0x18, 0x41, 0x0A, 0x18, 0x58, 0x18, 0x51, 0x18, 0xD3}));
}

TEST_F(HeaderWire, EscapesEachByteByTheRule) {
  struct EscapeCase {
    // It matters only for CR: 0Dh and 8Dh are escaped after 40h or C0h and go plain after anything
    // else. The other escaped codes do not depend on it.
    int Before;  // the byte SendEscapedByte sent last
    int Byte;
    std::string Sent;
  };
  const EscapeCase Cases[] = {
      {0, 0x18, Wire({0x18, 0x58})}, {0, 0x10, Wire({0x18, 0x50})},
      {0, 0x11, Wire({0x18, 0x51})}, {0, 0x13, Wire({0x18, 0x53})},
      {0, 0x90, Wire({0x18, 0xD0})}, {0, 0x91, Wire({0x18, 0xD1})},
      {0, 0x93, Wire({0x18, 0xD3})}, {0, 0x98, Wire({0x18, 0xD8})},
      {0x40, 0x0D, Wire({0x18, 0x4D})}, {0x41, 0x0D, Wire({0x0D})},
      {0xC0, 0x8D, Wire({0x18, 0xCD})}, {0x40, 0x8D, Wire({0x18, 0xCD})},
      {0, 0x0D, Wire({0x0D})}, {0, 0x12, Wire({0x12})}, {0, 0x7F, Wire({0x7F})},
      {0, 0xFF, Wire({0xFF})}, {0, 0x1B, Wire({0x1B})}, {0, 0x00, Wire({0x00})},
  };
  for (const auto& C : Cases) {
    // Set by hand in each round, because the byte left over from the case before could otherwise
    // decide whether a CR is escaped.
    Engine.LastSentByte = uint8_t(C.Before);
    SendEscapedByte(uint8_t(C.Byte));
    EXPECT_EQ(TakeSent(), C.Sent) << std::hex << C.Before << " " << C.Byte;
  }
}

TEST_F(HeaderWire, EscapesEveryControlCharacterWhenTheReceiverAskedForIt) {
  struct EscapeCase {
    int Byte;
    std::string Sent;
  };
  const EscapeCase Cases[] = {
      {0x00, Wire({0x18, 0x40})}, {0x01, Wire({0x18, 0x41})}, {0x0D, Wire({0x18, 0x4D})},
      {0x12, Wire({0x18, 0x52})}, {0x18, Wire({0x18, 0x58})}, {0x1B, Wire({0x18, 0x5B})},
      {0x1F, Wire({0x18, 0x5F})}, {0x80, Wire({0x18, 0xC0})}, {0x8D, Wire({0x18, 0xCD})},
      {0x91, Wire({0x18, 0xD1})}, {0x9F, Wire({0x18, 0xDF})}, {0x20, Wire({0x20})},
      {0x40, Wire({0x40})},       {0x7F, Wire({0x7F})},       {0xA0, Wire({0xA0})},
      {0xC0, Wire({0xC0})},       {0xFF, Wire({0xFF})},
  };
  // With this flag every byte with bits 5 and 6 clear is escaped, 00h-1Fh and 80h-9Fh. 12h, plain
  // under the normal rule, now goes out as 18h 52h, while 7Fh, A0h and FFh stay plain.
  Engine.TxEscapeControls = true;
  for (const auto& C : Cases) {
    // Zero rules out the CR-after-40h rule, so an escaped 0Dh here can only come from the flag.
    Engine.LastSentByte = 0;
    SendEscapedByte(uint8_t(C.Byte));
    EXPECT_EQ(TakeSent(), C.Sent) << std::hex << C.Byte;
  }
  Engine.TxCrc32 = false;
  SendBinHeader(ZDATA, ZHeader{0x00, 0x04, 0x9A, 0x41});
  EXPECT_EQ(TakeSent().substr(0, 12),
            Wire({0x2A, 0x18, 0x41, 0x18, 0x4A, 0x18, 0x40, 0x18, 0x44, 0x18, 0xDA, 0x41}))
      << "the frame type and the header bytes are escaped; the ZDLE that starts it is not";
}

TEST_F(HeaderWire, LastSentByteIsTheEscapedForm) {
  SendEscapedByte(0x40);
  SendEscapedByte(0x0D);  // escaped to 18h 4Dh: 4Dh went out last
  SendEscapedByte(0x0D);  // so this one goes plain
  EXPECT_EQ(TakeSent(), Wire({0x40, 0x18, 0x4D, 0x0D}));
  EXPECT_EQ(Engine.LastSentByte, 0x0D);
}

TEST_F(HeaderWire, StoresAndReadsPositionsLittleEndian) {
  StorePosition(256);
  EXPECT_EQ(Engine.TxHeader, (ZHeader{0x00, 0x01, 0x00, 0x00}));
  // The value is above 2^31, so storing has to keep all 32 bits even though HeaderPosition returns
  // such a position as a negative number.
  StorePosition(0xCADBBE3Du);
  EXPECT_EQ(Engine.TxHeader, (ZHeader{0x3D, 0xBE, 0xDB, 0xCA}));
  EXPECT_EQ(HeaderPosition(ZHeader{0x00, 0x01, 0x00, 0x00}), 256);
  EXPECT_EQ(HeaderPosition(ZHeader{0xFF, 0xFF, 0xFF, 0x7F}), 2147483647);
  EXPECT_LT(HeaderPosition(ZHeader{0x00, 0x00, 0x00, 0x80}), 0) << "beyond 31 bits shows as negative";
}

// Headers as a remote would send them.
std::string HexHeader(uint8_t Type, ZHeader Header) {
  // Lower case matters: ReadHexByte refuses A to F.
  static const char Digits[] = "0123456789abcdef";
  uint16_t Crc = 0;
  std::string Text = HexStart;
  auto Put = [&](uint8_t B) {
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  };
  // Shifts the message in from the low end, one bit at a time, and applies the polynomial 1021h
  // when a one leaves the top. It is written out here so that the expected CRC does not come from
  // the code under test.
  auto Feed16 = [&](uint8_t B) {
    for (int Bit = 7; Bit >= 0; --Bit) {
      bool Top = Crc & 0x8000;
      Crc = uint16_t((Crc << 1) | ((B >> Bit) & 1));
      if (Top) Crc ^= 0x1021;
    }
  };
  Put(Type);
  Feed16(Type);
  for (uint8_t B : Header) {
    Put(B);
    Feed16(B);
  }
  // Sixteen zero bits push the last message bits through the register; without them the CRC would
  // be wrong. Type 01 with 0, 0, 0, 27h then gives FED4h, as in the ZRINIT test above.
  Feed16(0);
  Feed16(0);
  Put(uint8_t(Crc >> 8));
  Put(uint8_t(Crc));
  // XON is added for every type, also for ZFIN and ZACK, which SendHexHeader sends without it.
  return Text + HexEnd + "\x11";
}

class GetHeaderTest : public LinkLine {
 protected:
  void SetUp() override {
    // The base must run first, since it resets Engine and would wipe the two settings below. The
    // speed sets how much noise GetHeader skips; at zero the first noise byte would already end
    // the search.
    LinkLine::SetUp();
    Engine.LineSpeed = 19200;
    Engine.ProgressCallback = RecordProgress;
  }
};

TEST_F(GetHeaderTest, ReadsAHexHeaderAndItsPosition) {
  Feed(HexHeader(ZRPOS, ZHeader{0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRPOS);
  EXPECT_EQ(Engine.RxPosition, 256);
  EXPECT_EQ(Engine.RxHeaderFormat, ZHEX);
}

TEST_F(GetHeaderTest, ReadsTheWireImagesOfBothBinaryForms) {
  Feed(Wire({0x2A, 0x18, 0x41, 0x0A, 0, 0, 0, 0, 0x46, 0xAE}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZDATA);
  EXPECT_EQ(Engine.RxHeaderFormat, ZBIN);
  // The second image is read from where the first ended, so GetHeader must have taken the first
  // CRC to its last byte.
  Feed(Wire({0x2A, 0x18, 0x43, 0x0A, 0, 0, 0, 0, 0xBC, 0xEF, 0x92, 0x8C}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZDATA);
  EXPECT_EQ(Engine.RxHeaderFormat, ZBIN32);
  EXPECT_EQ(Transfer.ErrorCount, 0);
}

struct NoisyCase {
  const char* What;
  std::string Before;  // bytes ahead of a good ZRINIT
  int16_t Result;
};

// Six CAN must come in a row to cancel. The ZPADs of the good header end a run of five, so its own
// ZDLE, also 18h, is not taken for the sixth.
TEST_F(GetHeaderTest, FindsTheHeaderBehindNoiseOrReportsWhatStoppedIt) {
  const std::string Zrinit = HexHeader(ZRINIT, ZHeader{0, 0, 0, 0x23});
  const NoisyCase Cases[] = {
      {"plain", "", ZRINIT},
      {"line noise", "rz\r\x01\x02\xFF", ZRINIT},
      {"five CAN", std::string(5, '\x18'), ZRINIT},
      {"six CAN", std::string(6, '\x18'), ZCAN},
      {"CAN then k", "\x18k", LinkError},
      {"noise resets the CAN count", std::string(5, '\x18') + "x" + std::string(5, '\x18'), ZRINIT},
  };
  for (const auto& C : Cases) {
    Feed(C.Before + Zrinit);
    EXPECT_EQ(GetHeader(Engine.RxHeader), C.Result) << C.What;
    // A cancel or an error returns before the good ZRINIT is read; left on the line, it would
    // answer the next case.
    DrainUnread();
  }
}

TEST_F(GetHeaderTest, OneZpadStartsAHexHeaderAndManyStartABinaryOne) {
  Feed(HexHeader(ZACK, ZHeader{1, 2, 3, 4}).substr(1));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZACK);
  EXPECT_EQ(Engine.RxHeader, (ZHeader{1, 2, 3, 4}));
  Feed(Wire({0x2A, 0x2A, 0x2A, 0x18, 0x41, 0x0A, 0, 0, 0, 0, 0x46, 0xAE}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZDATA);
}

TEST_F(GetHeaderTest, RefusesUpperCaseHexWithoutCountingAnError) {
  std::string Header = HexHeader(ZRINIT, ZHeader{0, 0, 0, 0x2F});
  // The first "2f" in the text is the flags byte. The digit is refused before any CRC can be
  // compared, which is why the error count stays at zero.
  Header.replace(Header.find("2f"), 2, "2F");
  Feed(Header);
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkError);
  EXPECT_EQ(Transfer.ErrorCount, 0);
}

TEST_F(GetHeaderTest, CountsABadCrcInEveryForm) {
  std::string Hex = HexHeader(ZRPOS, ZHeader{5, 0, 0, 0});
  // Index 0 to 3 is the start, 4 and 5 the type, 6 and 7 the first header byte. The 05 becomes 06,
  // still valid hex, so only the CRC can show the damage.
  Hex[7] = '6';
  const std::string Damaged[] = {
      Hex,
      Wire({0x2A, 0x18, 0x41, 0x0A, 0, 0, 0, 1, 0x46, 0xAE}),
      Wire({0x2A, 0x18, 0x43, 0x0A, 0, 0, 0, 1, 0xBC, 0xEF, 0x92, 0x8C}),
  };
  for (const auto& Bytes : Damaged) {
    uint16_t Errors = Transfer.ErrorCount;
    Feed(Bytes);
    EXPECT_EQ(GetHeader(Engine.RxHeader), LinkError) << testing::PrintToString(Bytes);
    EXPECT_EQ(Transfer.ErrorCount, Errors + 1);
    DrainUnread();
  }
  EXPECT_TRUE(ProgressTexts.empty()) << "no message for a bad CRC";
}

TEST_F(GetHeaderTest, AcceptsAHexHeaderWithoutCrAfterOneShortWait) {
  std::string Header = HexHeader(ZRINIT, ZHeader{});
  // Cuts CR, LF and XON off the end.
  Feed(Header.substr(0, Header.size() - 3));
  uint64_t Before = NowMs();
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
  // These are the bounds of a two-tick ReadByteTimed. The upper one rules out a second wait for
  // the LF, which would bring the total to about 219 ms.
  EXPECT_GE(NowMs() - Before, 109u);
  EXPECT_LE(NowMs() - Before, 170u);
}

TEST_F(GetHeaderTest, TakesCrAndLfAfterAHexHeaderOrDropsOneOtherByte) {
  Feed(HexHeader(ZRINIT, ZHeader{}) + "Z");
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
  EXPECT_EQ(ReadByte(), 'Z');
  std::string Header = HexHeader(ZRINIT, ZHeader{});
  // Q stands where CR should be and is swallowed; Z behind it must still be there for the next
  // read.
  Feed(Header.substr(0, Header.size() - 3) + "QZ");
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
  EXPECT_EQ(ReadByte(), 'Z');
}

TEST_F(GetHeaderTest, SixCanWithPausesBetweenThemStillCancel) {
  // Silence does not reset the CAN count: the sixth at 1500 ms completes the run, and the header
  // due at 1800 ms is not reached.
  for (int I = 0; I < 5; ++I) FeedAt(uint64_t(I) * 300, "\x18");
  FeedAt(1500, "\x18");
  FeedAt(1800, HexHeader(ZRINIT, ZHeader{}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZCAN);
}

TEST_F(GetHeaderTest, FiveCanWithPausesAndThenAHeaderReadTheHeader) {
  for (int I = 0; I < 5; ++I) FeedAt(uint64_t(I) * 300, "\x18");
  FeedAt(1800, HexHeader(ZRINIT, ZHeader{}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
}

TEST_F(GetHeaderTest, GivesUpAfterTheNoiseLimitOfTheLineSpeed) {
  struct LimitCase {
    int32_t Speed;
    int Allowed;  // noise bytes that are skipped
  };
  // The limit is twice the speed, held to 32767: 300 allows 600, 16383 allows 32766, and 19200
  // would give 38400 but is cut. At speed 0 a single noise byte is too many.
  const LimitCase Limits[] = {{300, 600}, {2400, 4800}, {19200, 32767}, {16383, 32766}, {0, 0}};
  for (const auto& L : Limits) {
    Engine.LineSpeed = L.Speed;
    Feed(std::string(size_t(L.Allowed), 'x') + HexHeader(ZRINIT, ZHeader{}));
    EXPECT_EQ(GetHeader(Engine.RxHeader), ZRINIT) << L.Speed;
    // One byte past the limit has to fail although a good header follows, which pins the limit
    // exactly.
    Feed(std::string(size_t(L.Allowed) + 1, 'x') + HexHeader(ZRINIT, ZHeader{}));
    ProgressTexts.clear();
    uint16_t Errors = Transfer.ErrorCount;
    EXPECT_EQ(GetHeader(Engine.RxHeader), LinkError) << L.Speed;
    EXPECT_EQ(Transfer.ErrorCount, Errors + 1) << L.Speed;
    EXPECT_EQ(ProgressTexts, std::vector<std::string>{"Header is FUBAR"}) << L.Speed;
    DrainUnread();
  }
}

TEST_F(GetHeaderTest, SurvivesSpeedsThatAreTinyOrOutOfRange) {
  const int32_t Speeds[] = {1, 9, -300, 65536, 2147483647};
  for (int32_t Speed : Speeds) {
    Engine.LineSpeed = Speed;
    Feed("x");
    Feed(HexHeader(ZRINIT, ZHeader{}));
    int16_t Result = GetHeader(Engine.RxHeader);
    // Either outcome will do; the point is that GetHeader returns for speeds whose double does not
    // fit 16 or even 32 bits, and for a negative one.
    EXPECT_TRUE(Result == ZRINIT || Result == LinkError) << Speed;
    DrainUnread();
  }
}

TEST_F(GetHeaderTest, EscOnTheKeyboardCancelsTheTransfer) {
  PressKey(27);
  Feed("pending");
  uint64_t Before = NowMs();
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZCAN);
  // SendCancel alone takes at least 800 ms; GetHeader takes at least 500 ms more before it
  // returns.
  EXPECT_GE(NowMs() - Before, 800u + 500u);
  EXPECT_EQ(TakeSent(), std::string(8, '\x18') + std::string(10, '\x08'));
  EXPECT_EQ(ProgressTexts, std::vector<std::string>{"Cancelled from keyboard"});
  EXPECT_EQ(DrainUnread(), 0u);
}

TEST_F(GetHeaderTest, OtherKeysAreDroppedAndTheSearchGoesOn) {
  PressKey('a');
  Feed(HexHeader(ZFIN, ZHeader{}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZFIN);
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(GetHeaderTest, PassesTimeoutAndCarrierLossOnWithoutAMessage) {
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkTimeout);
  Feed("**");
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkTimeout);
  // Comes last because the carrier stays off for the rest of the test.
  SetCarrier(false);
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkCarrierLost);
  EXPECT_TRUE(ProgressTexts.empty());
}

TEST_F(GetHeaderTest, PassesAFrameEndInsideABinaryHeaderOn) {
  // ZDLE and 68h decode to a frame end instead of a header byte, and GetHeader hands that code to
  // its caller unchanged.
  Feed(Wire({0x2A, 0x18, 0x41, 0x0A, 0x00, 0x18, 0x68}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), FrameEndFlag + ZCRCE);
  // Inside a header five 18h in a row are enough and give LinkCancelled; the search between
  // headers needs six and gives ZCAN.
  Feed(Wire({0x2A, 0x18, 0x43, 0x0A, 0x18, 0x18, 0x18, 0x18, 0x18}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkCancelled);
}

// The CRC-32 agreed by ZRINIT holds for every binary frame until the next
// ZRINIT; reading other headers in between does not drop it to CRC-16.
TEST_F(GetHeaderTest, LeavesTheAgreedCrc32InPlace) {
  Engine.TxCrc32 = true;
  Feed(HexHeader(ZRPOS, ZHeader{}));
  EXPECT_EQ(GetHeader(Engine.RxHeader), ZRPOS);
  EXPECT_TRUE(Engine.TxCrc32);
  SendBinHeader(ZDATA, ZHeader{});
  EXPECT_EQ(TakeSent().substr(0, 3), Wire({0x2A, 0x18, 0x43}));
  // Nothing is waiting now, and a failed read must leave the agreed form alone as well.
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkTimeout);
  EXPECT_TRUE(Engine.TxCrc32);
}

TEST_F(GetHeaderTest, SetsThePositionFromAPartialHeaderAfterAFailure) {
  Engine.RxHeader = ZHeader{9, 9, 9, 9};
  Feed(HexStart + "09" + "0102" + "zz");
  EXPECT_EQ(GetHeader(Engine.RxHeader), LinkError);
  // Bytes go straight into the caller's header as they are decoded, so the two unread places keep
  // their old 9s. The position is still computed, here 1 + 2*256 + 9*65536 + 9*16777216, so check
  // the result before using it.
  EXPECT_EQ(Engine.RxHeader, (ZHeader{1, 2, 9, 9}));
  EXPECT_EQ(Engine.RxPosition, HeaderPosition(ZHeader{1, 2, 9, 9}));
}

}  // namespace
