// The offer of a file: its information block, where the data start, ZCRC,
// ZSKIP and answers that are not understood.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/sender_harness.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

using namespace zwire;

namespace {

// Eighteen bytes: eight CAN characters (18h), then ten backspaces (08h). The tests compare it with
// the tail of the raw bytes, so it has to be the last thing the sender puts on the line.
const std::string CancelSequence = std::string(8, '\x18') + std::string(10, '\x08');

// A receiver that answers the information block of every offer with Reply.
std::function<std::string(const Event&)> AnswerOffers(ScriptedReceiver& R, std::string Reply) {
  // The receiver is held by reference and has to outlive the function; Reply is copied, since the
  // parameter ends with the call.
  return [&R, Reply](const Event& E) {
    // The test is for the subpacket, not the ZFILE header ahead of it, so the reply comes once the
    // whole offer is in. A sender that offers again gets the same reply again.
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) return Reply;
    return R.DefaultAnswer(E);
  };
}

}  // namespace

TEST_F(SenderTest, ZrposAnsweringTheOfferSetsWhereTheDataStart) {
  struct Case {
    uint32_t Offset;
    FileDisposition Disposition;
  };
  // Offset 0 makes the file New, any data already held makes it a Resume. With 1000 of 5000 bytes
  // held, 4000 are left to send.
  const Case Cases[] = {{0, FileDisposition::New}, {1000, FileDisposition::Resume}};
  for (const auto& C : Cases) {
    SCOPED_TRACE("offset " + std::to_string(C.Offset));
    NextCase();
    Receiver.StartOffset = C.Offset;
    std::string Content = PatternBytes(5000);
    MakeFile("RES.BIN", Content);
    ASSERT_EQ(Send(PathOf("RES.BIN")), SendComplete);
    EXPECT_EQ(FileStartCalls, 1);
    EXPECT_EQ(Transfer.Disposition, C.Disposition);
    EXPECT_EQ(Transfer.StartOffset, int32_t(C.Offset));
    // BytesDone counts what this session sent, not the position in the file: 4000 for the resume,
    // as does the byte count of the log record below.
    EXPECT_EQ(Transfer.BytesDone, int32_t(5000 - C.Offset));
    ASSERT_EQ(Receiver.Headers(ZDATA).size(), 1u);
    EXPECT_EQ(Receiver.Headers(ZDATA)[0]->Position, C.Offset);
    // Only the part from the offset on is compared, as the bytes before it are never sent.
    EXPECT_EQ(Receiver.File.substr(C.Offset), Content.substr(C.Offset));
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].ByteCount, int32_t(5000 - C.Offset));
  }
}

// A receiver holding part of the file asks for the CRC of the bytes it holds;
// the answer is the standard CRC-32 of that many bytes from the start, so it
// matches the receiver's own sum of its copy. 0 and counts at or past the end
// cover the whole file. Fast mode answers alike.
TEST_F(SenderTest, ZcrcIsAnsweredWithTheCrcOfTheBytesAskedForAndTheFileOfferedAgain) {
  const uint32_t N = 3000;
  const uint32_t Counts[] = {0, 1, 1023, 1024, N - 1, N, N + 1};
  std::string Content = PatternBytes(N);
  for (bool Fast : {false, true}) {
    for (uint32_t Count : Counts) {
      SCOPED_TRACE(std::string(Fast ? "fast" : "classic") + ", count " + std::to_string(Count));
      NextCase();
      Engine.FastMode = Fast;
      MakeFile("SUM.BIN", Content);
      int Offers = 0;
      Receiver.Answer = [&](const Event& E) {
        if (E.Kind == Event::Subpacket && E.Type == ZFILE && Offers++ == 0)
          return HexHeaderAt(ZCRC, Count);
        return Receiver.DefaultAnswer(E);
      };
      ASSERT_EQ(Send(PathOf("SUM.BIN")), SendComplete);
      auto Crc = Receiver.Headers(ZCRC);
      ASSERT_EQ(Crc.size(), 1u);
      EXPECT_EQ(Crc[0]->Format, 'B');
      uint32_t Covered = Count == 0 || Count > N ? N : Count;
      EXPECT_EQ(Crc[0]->Position, Crc32(Content.substr(0, Covered)));
      EXPECT_EQ(Receiver.Headers(ZFILE).size(), 2u);
      EXPECT_EQ(Receiver.File, Content) << "the file is read from its start after the sum";
    }
  }
}

TEST_F(SenderTest, ZrinitAnsweringTheOfferIsPassedOver) {
  MakeFile("PASS.TXT", "pass");
  // Both headers arrive together. A sender that offered again on the ZRINIT would show two ZFILE
  // headers instead of one.
  Receiver.Answer = AnswerOffers(Receiver, ZrinitHeader(CANFC32, 0) + HexHeaderAt(ZRPOS, 0));
  ASSERT_EQ(Send(PathOf("PASS.TXT")), SendComplete);
  EXPECT_EQ(Receiver.Headers(ZFILE).size(), 1u);
  EXPECT_EQ(Receiver.File, "pass");
}

TEST_F(SenderTest, ZskipAnsweringTheOfferSendsNothingOfTheFile) {
  MakeFile("SKIP.TXT", "skipped");
  // The file is not the last of the batch, so no ZFIN and no "OO" follow, and the raw bytes are
  // just the opening "rz\r".
  Receiver.Answer = AnswerOffers(Receiver, HexHeaderAt(ZSKIP, 0));
  EXPECT_EQ(Send(PathOf("SKIP.TXT"), 57600, false), SendSkipped);
  EXPECT_TRUE(Receiver.Headers(ZDATA).empty());
  EXPECT_EQ(FileStartCalls, 0);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u) << "a skipped record";
  EXPECT_EQ(Log[0].FilePath, "\\SKIP.TXT");
  EXPECT_EQ(Log[0].ByteCount, 0);
  EXPECT_EQ(Log[0].Skipped, 1);
  EXPECT_EQ(Log[0].Failed, 0);
  EXPECT_EQ(Transfer.Reason, FileReason::CallerSkipped);
  EXPECT_EQ(Receiver.RawText(), "rz\r");
}

TEST_F(SenderTest, AnswersThatMeanNothingAreBoundedAndEndInTheCancelSequence) {
  struct Case {
    const char* Name;
    std::string Reply;
    size_t Offers;
  };
  // Each ZNAK brings a new offer, up to the first and 20 repeats; a ZRINIT is passed over without
  // one, so a single offer stands.
  const Case Cases[] = {{"ZNAK", HexHeaderAt(ZNAK, 0), 21}, {"ZRINIT", ZrinitHeader(0, 0), 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    MakeFile("LOOP.TXT", "loop");
    Receiver.Answer = [&](const Event& E) {
      if (E.Kind == Event::Subpacket && E.Type == ZFILE) {
        std::string Many;
        // Thirty at a time exceed the 21 offers of the ZNAK case. In the ZRINIT case the one offer
        // has to bring all the answers.
        for (int I = 0; I < 30; ++I) Many += C.Reply;
        return Many;
      }
      return Receiver.DefaultAnswer(E);
    };
    EXPECT_EQ(Send(PathOf("LOOP.TXT")), SendFailed);
    EXPECT_EQ(Receiver.Headers(ZFILE).size(), C.Offers);
    EXPECT_TRUE(Receiver.Headers(ZDATA).empty());
    EXPECT_TRUE(Receiver.Headers(ZFIN).empty());
    std::string Raw = Receiver.RawText();
    EXPECT_EQ(Raw.substr(Raw.size() - CancelSequence.size()), CancelSequence);
  }
}

TEST_F(SenderTest, ZrposBeyondAnyFileAnsweringTheOfferFails) {
  MakeFile("FAR.TXT", "far");
  // 80000000h is one more than an int32_t can hold and turns negative as a signed offset, so a
  // signed comparison with the file size alone would let it through.
  Receiver.Answer = AnswerOffers(Receiver, HexHeaderAt(ZRPOS, 0x80000000u));
  EXPECT_EQ(Send(PathOf("FAR.TXT")), SendFailed);
  auto Ferr = Receiver.Headers(ZFERR);
  ASSERT_EQ(Ferr.size(), 1u);
  EXPECT_EQ(Ferr[0]->Format, 'B');
  EXPECT_TRUE(Receiver.Headers(ZDATA).empty());
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "File positioning error"), Shown.end());
}

// The information block of the offer, as a receiver takes it off the line:
// name, 00h, size, blank, octal time and a closing 00h, in one ZCRCW subpacket,
// in either mode and with either CRC.
TEST_F(SenderTest, TheOfferedInformationEndsWithNulInBothModes) {
  struct Case {
    const char* Name;
    bool Fast;
    uint8_t Flags;  // of the receiver's ZRINIT: CANFC32 or none
  };
  const Case Cases[] = {{"classic, CRC-32", false, CANFC32},
                        {"classic, CRC-16", false, 0},
                        {"fast, CRC-32", true, CANFC32}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    Engine.FastMode = C.Fast;
    Receiver.InitFlags = C.Flags;
    MakeFile("Foo.Zip", PatternBytes(12345));
    chmod(PathOf("Foo.Zip").c_str(), 0640);
    ASSERT_EQ(Send(PathOf("Foo.Zip")), SendComplete);
    const Event* Offer = nullptr;
    for (const Event& E : Receiver.Events)
      if (E.Kind == Event::Subpacket && E.Type == ZFILE) Offer = &E;
    ASSERT_NE(Offer, nullptr);
    EXPECT_EQ(Offer->End, ZCRCW);
    EXPECT_TRUE(Offer->CrcGood);
    EXPECT_EQ(Offer->Crc32, C.Flags == CANFC32);
    const std::string Time = DosTimeToOctal(Engine.CurrentFileTime);
    ASSERT_GT(Time.size(), 1u) << "the file has a date";
    EXPECT_EQ(Offer->Data, std::string("foo.zip\0" "12345 ", 14) + Time + " 100640 0 1 12345" +
                               std::string(1, '\0'));
  }
}
