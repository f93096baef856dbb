// The receiver through the in-memory line and the simulated clock, against a
// scripted sender: whole batches, subpacket ends, damaged and misplaced data,
// skips, the handshake's frames and budgets, and failures that must not be
// reported as success.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/lines/memory_line.h"
#include "support/receiver_harness.h"
#include "support/run_process.h"
#include "support/sender_harness.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/state.h"
#include "zmodem/receive/receive_batch.h"

namespace {

using zwire::BinHeader;
using zwire::DamagedSubpacket;
using zwire::Event;
using zwire::HexHeaderAt;
using zwire::Subpacket;

// DOS stamps count seconds in steps of two, so both constants use even seconds and can be compared
// exactly with what is read back from disk.
const uint32_t FileTime = DosStamp(2022, 3, 4, 5, 6, 8);
const uint32_t OtherTime = DosStamp(2019, 1, 2, 3, 4, 6);

// Keeps the order of Headers, so one comparison with a vector checks how many frames were sent,
// their offsets and their sequence.
std::vector<uint32_t> Positions(const std::vector<const Event*>& Headers) {
  std::vector<uint32_t> Out;
  for (const Event* E : Headers) Out.push_back(E->Position);
  return Out;
}

bool IsHeader(const Event& E, uint8_t Type) { return E.Kind == Event::Header && E.Type == Type; }

// Tests steer the session through Sender.Answer, which turns each event from the receiver into the
// bytes that come back. A script handles the events it wants to change and leaves the rest to
// DefaultAnswer.
class ReceiveBatchTest : public ReceiverTest {
 protected:
  // Queues a file dated FileTime; nothing moves until Receive() runs. Log checks by index rely on
  // files being offered in the order queued.
  void Offer(const std::string& Name, const std::string& Data, uint8_t Option = 0) {
    Sender.Files.push_back({Name, Data, DosTimeToOctal(FileTime), Option});
  }
  // Answers the first ZRPOS with Script, the rest as a plain sender.
  void OnFirstRepositionSend(std::string Script) {
    // Script is captured by value because the lambda runs during Receive(), after this method has
    // returned. Sent lives in the lambda, so a second ZRPOS gets real data from DefaultAnswer, and
    // that is how the recovery tests reach a whole file.
    Sender.Answer = [this, Script, Sent = false](const Event& E) mutable {
      if (IsHeader(E, ZRPOS) && !Sent) {
        Sent = true;
        return Script;
      }
      return Sender.DefaultAnswer(E);
    };
  }
  // Sends ZSINIT with the attention string ATTN before the first offer.
  void SendAttentionFirst() {
    // Wraps the answer already installed, so this must be called after OnFirstRepositionSend,
    // which would otherwise overwrite it and lose the ZSINIT.
    Sender.Answer = [this, Previous = Sender.Answer, Step = 0](const Event& E) mutable {
      if (IsHeader(E, ZRINIT) && Step == 0) {
        Step = 1;
        // The attention string travels with its terminating zero. ZCRCW asks for an
        // acknowledgement, which is the ZACK that step 1 waits for.
        return BinHeader(ZSINIT, 0, true) + Subpacket(std::string("ATTN") + '\0', ZCRCW, true);
      }
      if (IsHeader(E, ZACK) && Step == 1) {
        Step = 2;
        // The ZRINIT that would have drawn the first offer was used up by the ZSINIT, so a made-up
        // ZRINIT event is passed to DefaultAnswer to get that offer after all.
        return Sender.DefaultAnswer(Event{Event::Header, "", ZRINIT});
      }
      return Previous(E);
    };
  }
  // 0x18 is CAN, the byte a ZMODEM cancel sequence repeats. Tests take eight or more as a
  // cancelled session and expect zero after a good one.
  size_t CancelBytes() const {
    std::string Raw = Sender.RawText();
    return size_t(std::count(Raw.begin(), Raw.end(), '\x18'));
  }
};

TEST_F(ReceiveBatchTest, ReceivesOneFileWholeDatedAndLogged) {
  // 70000 is above 65535, so an offset or count cut to 16 bits would show in the stored data or in
  // the log.
  std::string Data = PatternBytes(70000);
  Offer("foo.zip", Data);
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("FOO.ZIP"), Data);
  EXPECT_EQ(UploadTime("FOO.ZIP"), FileTime);
  ASSERT_FALSE(Sender.Events.empty());
  EXPECT_TRUE(IsHeader(Sender.Events[0], ZRINIT));
  EXPECT_EQ(Sender.Events[0].Bytes[3], 0x27);
  // The one ZRPOS is the request that starts the file; a second would mean that an error had
  // forced a resend.
  EXPECT_EQ(Positions(Sent(ZRPOS)), std::vector<uint32_t>{0});
  EXPECT_FALSE(Sent(ZFIN).empty());
  EXPECT_EQ(CancelBytes(), 0u);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Direction, 1);
  EXPECT_EQ(Log[0].FilePath, UpDirectory() + "\\FOO.ZIP");
  EXPECT_EQ(Log[0].ByteCount, 70000);
  EXPECT_EQ(Log[0].Skipped, 0);
  EXPECT_EQ(Log[0].Failed, 0);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(), "Transfer complete");
}

TEST_F(ReceiveBatchTest, ReceivesABatchWithCrc16AndAnEmptyFile) {
  Sender.Crc32 = false;
  Offer("one.txt", PatternBytes(3000, 1));
  Offer("empty.dat", "");
  Offer("three.bin", PatternBytes(1024, 3));
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("ONE.TXT"), PatternBytes(3000, 1));
  EXPECT_TRUE(UploadExists("EMPTY.DAT"));
  EXPECT_EQ(Upload("EMPTY.DAT"), "");
  EXPECT_EQ(Upload("THREE.BIN"), PatternBytes(1024, 3));
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[1].FilePath, UpDirectory() + "\\EMPTY.DAT");
  EXPECT_EQ(Log[1].ByteCount, 0);
  // The field starts with a length byte: 0x0D is 13, the length of "THREE.BIN (3)", which makes 14
  // bytes to compare. The 3 matches the file's place in the batch.
  EXPECT_EQ(Board.ReadFile("NODE.1").substr(72, 14), std::string("\x0D") + "THREE.BIN (3)");
}

// The parameter selects the sender's check: true for CRC-32, false for CRC-16.
class LongSubpacketTest : public ReceiveBatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LongSubpacketTest, TakesSubpacketsOfUpTo8192Bytes) {
  Sender.Crc32 = GetParam();
  Sender.SubpacketSize = 8192;
  // With ZCRCW the sender stops after each subpacket until it is acknowledged.
  Sender.FrameEnd = ZCRCW;
  // Gives 24676 bytes: three subpackets of the full 8192 and a tail of 100, so both the largest
  // allowed size and a short end are covered.
  std::string Data = PatternBytes(3 * 8192 + 100, 11);
  Offer("big.bin", Data);
  EXPECT_TRUE(Receive());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of some 24 KB.
  EXPECT_TRUE(Upload("BIG.BIN") == Data);
  EXPECT_EQ(Positions(Sent(ZRPOS)), std::vector<uint32_t>{0});
  EXPECT_EQ(Transfer.ErrorCount, 0);
  EXPECT_EQ(Transfer.CrcKind, GetParam() ? "CRC-32" : "CRC-16");
  EXPECT_EQ(std::find(Shown.begin(), Shown.end(), "Long packet"), Shown.end());
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 0);
  EXPECT_EQ(Log[0].ByteCount, 3 * 8192 + 100);
}

INSTANTIATE_TEST_SUITE_P(BothCrcForms, LongSubpacketTest, ::testing::Bool());

TEST_F(ReceiveBatchTest, ASubpacketLongerThan8192FailsTheFileAndKeepsWhatCameBefore) {
  std::string Data = PatternBytes(40000, 12);
  Offer("long.dat", Data);
  Sender.SubpacketSize = 8193;  // every frame asked for again starts with a long one
  // Two subpackets of exactly 8192 are accepted and bring the file to 16384; the third is one byte
  // too long. The resends that follow start at 16384 with 8193 bytes again, so the file cannot get
  // past that offset and the retries run out.
  OnFirstRepositionSend(BinHeader(ZDATA, 0, true) + Subpacket(Data.substr(0, 8192), ZCRCG, true) +
                        Subpacket(Data.substr(8192, 8192), ZCRCG, true) +
                        Subpacket(Data.substr(16384, 8193), ZCRCG, true));
  EXPECT_FALSE(Receive());
  EXPECT_TRUE(Upload("LONG.DAT") == Data.substr(0, 16384));
  // Even a failed file gets the sender's date, the same state from which
  // ResumesAPartialCopyAndLogsOnlyTheRemainder starts.
  EXPECT_EQ(UploadTime("LONG.DAT"), FileTime);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Long packet"), Shown.end());
  EXPECT_EQ(Sent(ZRPOS)[1]->Position, 16384u);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[0].ByteCount, 16384);
}

TEST_F(ReceiveBatchTest, AnOfferBlockFillsTheWholeBufferButAnAttentionStringOnly1024Bytes) {
  Offer("pad.dat", "padded offer");
  // The added fields follow the ZFILE order: mode, serial number, files left and bytes left, the
  // last being 12, the length of the contents.
  std::string Block = zwire::FileBlock(Sender.Files[0]) + " 100644 0 1 12";
  // Pads the block to exactly 8192 bytes. The receiver has to take name, size and date from the
  // front and pass over the filler.
  Block.resize(8192, 'x');
  // One byte more than the 1024 allowed.
  std::string LongAttention(1025, 'a');
  Sender.Answer = [&, Step = 0](const Event& E) mutable {
    if (IsHeader(E, ZRINIT) && Step == 0) {
      Step = 1;
      return BinHeader(ZSINIT, 0, true) + Subpacket(LongAttention, ZCRCW, true);
    }
    // The refusal is not answered with another ZSINIT; the sender goes straight on to the offer,
    // so the session must survive a rejected attention string.
    if (IsHeader(E, ZNAK) && Step == 1) {
      Step = 2;
      return BinHeader(ZFILE, 0, true) + Subpacket(Block, ZCRCW, true);
    }
    return Sender.DefaultAnswer(E);
  };
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Sent(ZNAK).size(), 1u) << "the attention string is refused";
  EXPECT_EQ(Upload("PAD.DAT"), "padded offer");
  EXPECT_EQ(UploadTime("PAD.DAT"), FileTime);
  // Index 1024 is the first position after the 1024 allowed bytes; a zero there shows that the
  // 1025th 'a' was not stored.
  EXPECT_EQ(Engine.AttnString[1024], 0);
}

TEST_F(ReceiveBatchTest, DatesEachFileWithinWhatDosCanHoldOrAtItsArrival) {
  struct DateCase {
    const char* Name;
    std::string OctalTime;
    uint32_t Expected;  // NoDosTime: the time it arrived
  };
  // Times are octal seconds since 1970. "1623764739" contains a 9, so it is no octal number and
  // counts as no date. "0123" is 83 seconds, before DOS dates begin, and is raised to 1980; eleven
  // sevens lie in the 2200s and are lowered to the last DOS stamp, in 2107. The 2040 date is past
  // what signed 32-bit seconds can hold and must still come out exact.
  const DateCase Cases[] = {
      {"dated.bin", DosTimeToOctal(FileTime), FileTime},
      {"none.bin", "", NoDosTime},
      {"zero.bin", "0", NoDosTime},
      {"decimal.bin", "1623764739", NoDosTime},
      {"early.bin", "0123", DosStamp(1980, 1, 1, 0, 0, 0)},
      {"y2040.bin", "020424177732", DosStamp(2040, 5, 6, 7, 8, 10)},
      {"late.bin", "077777777777", DosStamp(2107, 12, 31, 23, 59, 58)},
  };
  for (const auto& C : Cases) Sender.Files.push_back({C.Name, std::string(C.Name), C.OctalTime});
  // Before and After bracket the batch, since a file without a usable date may be stamped at any
  // moment in between.
  time_t Before = time(nullptr);
  EXPECT_TRUE(Receive());
  time_t After = time(nullptr);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Stored = C.Name;
    for (char& Ch : Stored) Ch = char(toupper(Ch));
    EXPECT_EQ(Upload(Stored), C.Name);
    if (C.Expected != NoDosTime) {
      EXPECT_EQ(UploadTime(Stored), C.Expected);
    } else {
      time_t Dated = HostTimeFromDos(UploadTime(Stored));
      // Two seconds of slack on both sides cover the two-second steps of a DOS stamp.
      EXPECT_GE(Dated, Before - 2);
      EXPECT_LE(Dated, After + 2);
    }
  }
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), std::size(Cases));
  for (const auto& Record : Log) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

struct FrameCase {
  const char* What;
  uint8_t Inner, Last;      // subpacket ends inside the frame and at its end
  bool HeaderPerSubpacket;  // every subpacket in a ZDATA frame of its own
  // Offsets expected in the ZACKs. Each is the end of the data received so far, not the start of
  // the subpacket.
  std::vector<uint32_t> Acks;
};

// ZCRCG continues the frame without an answer and ZCRCQ continues it but asks for a ZACK; ZCRCE
// ends the frame without an answer and ZCRCW ends it and asks for one. The 2500 bytes go out as
// 1024, 1024 and 452, hence acknowledgements at 1024, 2048 and 2500.
const FrameCase FrameCases[] = {
    {"ZCRCG then ZCRCE", ZCRCG, ZCRCE, false, {}},
    {"ZCRCQ then ZCRCW", ZCRCQ, ZCRCW, false, {1024, 2048, 2500}},
    {"ZCRCW frames", ZCRCW, ZCRCW, true, {1024, 2048, 2500}},
    {"ZCRCE frames", ZCRCE, ZCRCE, true, {}},
};

class FrameEndTest : public ReceiveBatchTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameEndTest, AcknowledgesExactlyTheSubpacketsThatAskForIt) {
  const FrameCase& C = GetParam();
  std::string Data = PatternBytes(2500, 7);
  Offer("frames.dat", Data);
  std::string Script;
  for (size_t At = 0; At < Data.size(); At += 1024) {
    bool Last = At + 1024 >= Data.size();
    // ZCRCW and ZCRCE close the frame, so in those cases the next subpacket needs a ZDATA header
    // with its own offset; otherwise the header at 0 serves the whole file.
    if (At == 0 || C.HeaderPerSubpacket) Script += BinHeader(ZDATA, uint32_t(At), true);
    Script += Subpacket(Data.substr(At, 1024), Last ? C.Last : C.Inner, true);
  }
  OnFirstRepositionSend(Script + BinHeader(ZEOF, 2500, true));
  EXPECT_TRUE(Receive()) << C.What;
  EXPECT_EQ(Upload("FRAMES.DAT"), Data) << C.What;
  EXPECT_EQ(Positions(Sent(ZACK)), C.Acks) << C.What;
  EXPECT_EQ(Sent(ZRPOS).size(), 1u) << C.What;
}

INSTANTIATE_TEST_SUITE_P(SubpacketEnds, FrameEndTest, ::testing::ValuesIn(FrameCases));

TEST_F(ReceiveBatchTest, AsksForADamagedSubpacketAgainAtItsOffsetWithoutAttention) {
  std::string Data = PatternBytes(45000, 2);
  Offer("big.dat", Data);
  std::string Script = BinHeader(ZDATA, 0, true);
  for (size_t At = 0; At < 40960; At += 1024) Script += Subpacket(Data.substr(At, 1024), ZCRCG, true);
  // Forty good subpackets end at 40960 and the next one is damaged, so the resend must start there
  // and not at the beginning of the frame.
  OnFirstRepositionSend(Script + DamagedSubpacket(Data.substr(40960, 1024), ZCRCG, true));
  SendAttentionFirst();
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("BIG.DAT"), Data);
  EXPECT_EQ(Positions(Sent(ZRPOS)), (std::vector<uint32_t>{0, 40960}));
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "40960 : Bad CRC"), Shown.end());
  // The sender did announce an attention string, so its absence from the output shows that a bad
  // CRC alone does not make the receiver send it.
  EXPECT_EQ(Sender.RawText().find("ATTN"), std::string::npos);
}

TEST_F(ReceiveBatchTest, AnswersDataAtTheWrongPositionWithAttentionAndZrpos) {
  std::string Data = PatternBytes(3000, 4);
  Offer("pos.dat", Data);
  // The receiver asked for offset 0 but the frame starts at 1024. Its data is sound, yet writing
  // it would leave a gap, so the receiver must ask for 0 again.
  OnFirstRepositionSend(BinHeader(ZDATA, 1024, true) + Subpacket(Data.substr(1024, 1024), ZCRCE, true));
  SendAttentionFirst();
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("POS.DAT"), Data);
  EXPECT_EQ(Positions(Sent(ZRPOS)), (std::vector<uint32_t>{0, 0}));
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Bad position"), Shown.end());
  EXPECT_NE(Sender.RawText().find("ATTN"), std::string::npos);
}

TEST_F(ReceiveBatchTest, IgnoresAZeofAtAnotherOffset) {
  std::string Data = PatternBytes(1000, 5);
  Offer("eof.dat", Data);
  // The first ZEOF names 999 while 1000 bytes have arrived. It must neither end the file nor cause
  // a ZRPOS; the second one, at 1000, ends it.
  OnFirstRepositionSend(BinHeader(ZDATA, 0, true) + Subpacket(Data, ZCRCE, true) +
                        BinHeader(ZEOF, 999, true) + BinHeader(ZEOF, 1000, true));
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("EOF.DAT"), Data);
  EXPECT_EQ(Sent(ZRPOS).size(), 1u);
}

class RetryBudgetTest : public ReceiveBatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(RetryBudgetTest, ToleratesTenErrorsInARowAndFailsOnTheEleventh) {
  int Damaged = GetParam();
  std::string Data = PatternBytes(1500, 6);
  Offer("retry.dat", Data);
  Sender.Answer = [this, Data, Damaged, Count = 0](const Event& E) mutable {
    // The type is tested first, so Count advances on ZRPOS headers alone. With 10, the eleventh
    // request gets good data; with 11, it is damaged too and the file fails without a twelfth
    // request. Both cases therefore end with eleven ZRPOS.
    if (IsHeader(E, ZRPOS) && Count++ < Damaged)
      return BinHeader(ZDATA, 0, true) + DamagedSubpacket(Data.substr(0, 1024), ZCRCG, true);
    return Sender.DefaultAnswer(E);
  };
  bool Ok = Receive();
  EXPECT_EQ(Ok, Damaged == 10);
  EXPECT_EQ(Sent(ZRPOS).size(), 11u);  // the first and one per error
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, Damaged == 10 ? 0 : 1);
  EXPECT_EQ(CancelBytes() >= 8, Damaged == 11);
  if (Ok) {
    EXPECT_EQ(Upload("RETRY.DAT"), Data);
  }
}

INSTANTIATE_TEST_SUITE_P(DamagedSubpackets, RetryBudgetTest, ::testing::Values(10, 11));

TEST_F(ReceiveBatchTest, ResumesAPartialCopyAndLogsOnlyTheRemainder) {
  std::string Data = PatternBytes(5000, 8);
  // The partial copy carries the same date as the offer, which marks it as the same file.
  PutUpload("PART.DAT", Data.substr(0, 1800), FileTime);
  Offer("part.dat", Data, ZCRESUM);
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("PART.DAT"), Data);
  EXPECT_EQ(Positions(Sent(ZRPOS)), std::vector<uint32_t>{1800});
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].ByteCount, 3200);
}

// Files that another process puts into the upload directory in lower case
// while the batch runs, after the door has looked in the directory: each is
// still found under the offered name, resumed or skipped as it would be had
// it been there from the start, and no second file of the name appears.
TEST_F(ReceiveBatchTest, FindsFilesThatAnotherProcessCreatesDuringTheBatch) {
  std::string Part = PatternBytes(5000, 8), Done = PatternBytes(900, 9);
  Offer("first.dat", PatternBytes(3000, 7));
  Offer("part.dat", Part, ZCRESUM);
  Offer("done.dat", Done, ZCRESUM);
  // The copy put on disk for this name has another date, so despite ZCRESUM it is replaced from
  // offset 0 and not continued.
  Offer("other.dat", "replaced", ZCRESUM);
  bool Created = false;
  OnProgress = [&] {
    // Fires once, as soon as data of the first file has arrived: late enough that the batch is
    // under way, early enough that the other three names have not been offered yet.
    if (Created || Transfer.FileName != "FIRST.DAT" || Transfer.BytesDone == 0) return;
    Created = true;
    InOtherProcess([&] {
      PutUpload("part.dat", Part.substr(0, 1800), FileTime);
      PutUpload("done.dat", Done, FileTime);
      PutUpload("Other.Dat", "older copy", OtherTime);
    });
  };
  EXPECT_TRUE(Receive());
  ASSERT_TRUE(Created);
  EXPECT_EQ(Upload("part.dat"), Part);
  EXPECT_EQ(Upload("done.dat"), Done);
  EXPECT_EQ(Upload("Other.Dat"), "replaced");
  // FIRST.DAT starts at 0, part.dat resumes at 1800 and Other.Dat starts over at 0. The complete
  // done.dat is skipped and so has no ZRPOS.
  EXPECT_EQ(Positions(Sent(ZRPOS)), (std::vector<uint32_t>{0, 1800, 0}));
  // Four entries for four offers: an upper-case twin beside one of the lower-case files would make
  // it five.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(UpDirectory()), {}), 4);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 4u);
  EXPECT_EQ(Log[1].ByteCount, 3200);
  EXPECT_EQ(Log[2].Skipped, 1);
  EXPECT_EQ(Log[3].ByteCount, 8);
  for (const LogRecord& Record : Log) EXPECT_EQ(Record.Failed, 0) << Record.FilePath;
}

// The upload directory goes while a batch runs: the next file cannot be
// created, is logged as failed, and the batch ends.
TEST_F(ReceiveBatchTest, AnUploadDirectoryRemovedDuringTheBatchFailsTheNextFile) {
  Offer("one.dat", PatternBytes(3000, 1));
  Offer("two.dat", PatternBytes(3000, 2));
  bool Removed = false;
  OnProgress = [&] {
    // Waits until all 3000 bytes of ONE.DAT are in, so the first file still succeeds and the
    // removal hits the creation of TWO.DAT.
    if (Removed || Transfer.FileName != "ONE.DAT" || Transfer.BytesDone < 3000) return;
    Removed = true;
    InOtherProcess([&] { std::filesystem::remove_all(UpDirectory()); });
  };
  EXPECT_FALSE(Receive());
  ASSERT_TRUE(Removed);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Unable to create TWO.DAT"), Shown.end());
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0].Failed, 0);
  EXPECT_EQ(Log[1].FilePath, UpDirectory() + "\\TWO.DAT");
  EXPECT_EQ(Log[1].Failed, 1);
  // The receiver must not bring the directory back on its own.
  EXPECT_FALSE(std::filesystem::exists(UpDirectory()));
}

TEST_F(ReceiveBatchTest, SkipsAListedFileWithZskipAndLeavesItsDate) {
  Board.WriteFile("SKIP.LST", "LISTED.DAT\r\n");
  PutUpload("LISTED.DAT", "old copy", OtherTime);
  // The offer differs from the stored copy in contents and date and asks to resume, but the entry
  // in SKIP.LST takes precedence.
  Offer("listed.dat", "new data", ZCRESUM);
  Offer("next.dat", "next");
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("LISTED.DAT"), "old copy");
  EXPECT_EQ(UploadTime("LISTED.DAT"), OtherTime);
  EXPECT_EQ(Upload("NEXT.DAT"), "next");
  auto Skips = Sent(ZSKIP);
  ASSERT_EQ(Skips.size(), 1u);
  EXPECT_EQ(Skips[0]->Bytes[3], 0x27);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 2u);
  // A skip is recorded apart from a failure, and the batch as a whole still succeeds.
  EXPECT_EQ(Log[0].Skipped, 1);
  EXPECT_EQ(Log[0].Failed, 0);
  EXPECT_EQ(Log[1].Skipped, 0);
}

TEST_F(ReceiveBatchTest, EndsWellWhenTheSenderHasNothingToSend) {
  EXPECT_TRUE(Receive());
  EXPECT_FALSE(Sent(ZFIN).empty());
  EXPECT_EQ(CancelBytes(), 0u);
  EXPECT_FALSE(Board.Exists("TRANSFER.1"));
}

TEST_F(ReceiveBatchTest, GivesUpAfterTenSilentTries) {
  Sender.Answer = [](const Event&) { return std::string(); };
  EXPECT_FALSE(Receive());
  // Each try sends one ZRINIT, so counting them counts the tries.
  EXPECT_EQ(Sent(ZRINIT).size(), 10u);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Timeout"), Shown.end());
}

TEST_F(ReceiveBatchTest, ASilentCallerAfterZsinitCannotHoldTheNode) {
  Sender.Answer = [Sent = false](const Event& E) mutable {
    if (IsHeader(E, ZRINIT) && !Sent) {
      Sent = true;
      return BinHeader(ZSINIT, 0, true) + Subpacket(std::string(1, '\0'), ZCRCW, true);
    }
    return std::string();
  };
  EXPECT_FALSE(Receive());
  // Once the ZSINIT is acknowledged the receiver does not fall back to announcing itself with
  // ZRINIT; the silence ends the session by time-out.
  EXPECT_EQ(Sent(ZRINIT).size(), 1u);
  EXPECT_EQ(Sent(ZACK).size(), 1u);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Timeout"), Shown.end());
}

TEST_F(ReceiveBatchTest, NaksADamagedFileOfferWithoutUsingATry) {
  Offer("nak.dat", "payload");
  Sender.Answer = [this, Damaged = false](const Event& E) mutable {
    if (IsHeader(E, ZRINIT) && !Damaged) {
      Damaged = true;
      return BinHeader(ZFILE, 0, true) +
             DamagedSubpacket(zwire::FileBlock(Sender.Files[0]), ZCRCW, true);
    }
    // The repeated offer is the intact one, so the file arrives on the second attempt.
    if (IsHeader(E, ZNAK)) return Sender.Offer();
    return Sender.DefaultAnswer(E);
  };
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("NAK.DAT"), "payload");
  EXPECT_EQ(Sent(ZNAK).size(), 1u);
}

TEST_F(ReceiveBatchTest, AnswersACommandWithoutRunningIt) {
  std::string Marker = Board.PathOf("RAN");
  Sender.Answer = [this, Marker, Sent = false](const Event& E) mutable {
    if (IsHeader(E, ZRINIT) && !Sent) {
      Sent = true;
      // If the command were run, touch would create the marker file, whose absence is checked
      // below.
      return BinHeader(ZCOMMAND, 0, true) + Subpacket("touch " + Marker + '\0', ZCRCW, true);
    }
    // ZCOMPL reports the command as finished, after which the sender closes the session with ZFIN.
    if (IsHeader(E, ZCOMPL)) return BinHeader(ZFIN, 0, true);
    return Sender.DefaultAnswer(E);
  };
  EXPECT_TRUE(Receive());
  EXPECT_FALSE(std::filesystem::exists(Marker));
  EXPECT_EQ(Sent(ZCOMPL).size(), 1u);
}

TEST_F(ReceiveBatchTest, ACutLineLeavesADatedPartialFileLoggedAsFailed) {
  std::string Data = PatternBytes(40000, 9);
  Offer("cut.dat", Data);
  std::string Script = BinHeader(ZDATA, 0, true);
  for (size_t At = 0; At < 8192; At += 1024) Script += Subpacket(Data.substr(At, 1024), ZCRCG, true);
  OnFirstRepositionSend(Script);
  OnProgress = [] {
    // The script holds eight subpackets of 1024 bytes, so BytesDone stops at 8192 and the line
    // drops once everything sent has been taken in.
    if (Transfer.BytesDone == 8192) HangUpMemoryLine();
  };
  EXPECT_FALSE(Receive());
  EXPECT_EQ(Upload("CUT.DAT"), Data.substr(0, 8192));
  EXPECT_EQ(UploadTime("CUT.DAT"), FileTime);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[0].ByteCount, 8192);
}

// Limits the size of files this process may write, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the receiver can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limited = Saved;
    // Lowers the soft limit and leaves the hard one alone, so the destructor can raise it again
    // without privileges.
    Limited.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &Limited);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Saved); }

 private:
  rlimit Saved{};
};

// Sizes that make the write fail while data flow, and only at the final close.
class DiskFullTest : public ReceiveBatchTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DiskFullTest, AFailedDiskWriteEndsTheFileAndIsNeverLoggedAsSuccess) {
  std::string Data = PatternBytes(GetParam(), 10);
  Offer("full.dat", Data);
  bool Ok;
  {
    // The inner block lifts the limit before the checks run.
    FileSizeLimit Limit(35000);
    Ok = Receive();
  }
  EXPECT_FALSE(Ok);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Disk write error"), Shown.end());
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  std::string Kept = Upload("FULL.DAT");
  // The exact size kept depends on how writes are grouped, so the test asks for a true prefix of
  // the data that is shorter than the whole.
  EXPECT_LT(Kept.size(), Data.size());
  EXPECT_EQ(Kept, Data.substr(0, Kept.size()));
  EXPECT_EQ(Log[0].ByteCount, int32_t(Kept.size())) << "the bytes on disk, not those received";
  EXPECT_GE(CancelBytes(), 8u);
}

INSTANTIATE_TEST_SUITE_P(WriteFailures, DiskFullTest, ::testing::Values(100000u, 40000u));

TEST_F(ReceiveBatchTest, AFilePositionBeyond31BitsFailsInsteadOfWrapping) {
  // This is 2147483547. Adding the 1024 bytes of the subpacket gives 2147484571, beyond the
  // largest signed 32-bit value of 2147483647.
  int32_t Existing = INT32_MAX - 100;
  Board.WriteFile("UP/HUGE.DAT", "");
  std::filesystem::resize_file(Board.PathOf("UP/HUGE.DAT"), uint64_t(Existing));  // sparse
  // Has to follow the resize, which changes the file's modification time; the date must match the
  // offer for the transfer to continue at the existing size.
  DateUpload("HUGE.DAT", FileTime);
  std::string Block = std::string("huge.dat") + '\0' + std::to_string(INT32_MAX) + ' ' + DosTimeToOctal(FileTime);
  Sender.Answer = [Block](const Event& E) {
    if (IsHeader(E, ZRINIT)) return BinHeader(ZFILE, 0, true) + Subpacket(Block, ZCRCW, true);
    if (IsHeader(E, ZRPOS))
      return BinHeader(ZDATA, E.Position, true) + Subpacket(std::string(1024, 'z'), ZCRCE, true);
    return std::string();
  };
  EXPECT_FALSE(Receive());
  EXPECT_EQ(Positions(Sent(ZRPOS)), std::vector<uint32_t>{uint32_t(Existing)});
  // An unchanged size shows that no part of the subpacket was written, not even the 100 bytes that
  // would still have fitted.
  EXPECT_EQ(std::filesystem::file_size(Board.PathOf("UP/HUGE.DAT")), uint64_t(Existing));
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Transfer.Reason, FileReason::TooLargeForDoor);
}

TEST_F(ReceiveBatchTest, AnswersAFreeSpaceQueryAndGoesOn) {
  Offer("free.dat", "data");
  Sender.Answer = [this, Asked = false](const Event& E) mutable {
    if (IsHeader(E, ZRINIT) && !Asked) {
      Asked = true;
      return BinHeader(ZFREECNT, 0, true);
    }
    // A ZACK can also acknowledge file data. The one that answers ZFREECNT is recognised by the
    // first file still being current and no ZRPOS having been sent.
    if (IsHeader(E, ZACK) && Sender.Current == 0 && Sender.Headers(ZRPOS).empty())
      return Sender.Offer();
    return Sender.DefaultAnswer(E);
  };
  EXPECT_TRUE(Receive());
  auto Acks = Sent(ZACK);
  ASSERT_FALSE(Acks.empty());
  // In this ZACK the position field carries the free space in bytes, not a file offset.
  EXPECT_GT(Acks[0]->Position, 0u);
  EXPECT_EQ(Upload("FREE.DAT"), "data");
}

TEST_F(ReceiveBatchTest, AddsOneBackslashToANonEmptyDirectory) {
  // An empty path has to stay empty, because a lone backslash would name the root directory of the
  // drive.
  for (auto [Given, Used] : {std::pair{"C:\\UP", "C:\\UP\\"}, {"C:\\UP\\", "C:\\UP\\"}, {"", ""}}) {
    // The shortest complete session: ZFIN in answer to ZRINIT, then "OO" once the receiver has
    // returned the ZFIN.
    Sender.Answer = [](const Event& E) {
      if (IsHeader(E, ZRINIT)) return BinHeader(ZFIN, 0, true);
      return IsHeader(E, ZFIN) ? std::string("OO") : std::string();
    };
    EXPECT_TRUE(ReceiveBatch(Given, 57600, 1, nullptr, nullptr)) << Given;
    EXPECT_EQ(Engine.UploadDirectory, Used) << Given;
  }
}

TEST_F(ReceiveBatchTest, WithoutAPortNothingIsSent) {
  // The third argument is the port; 0 stands for none, and the call must fail before any frame
  // goes out.
  EXPECT_FALSE(ReceiveBatch(UpDirectory(), 57600, 0, nullptr, nullptr));
  EXPECT_TRUE(Sender.Events.empty());
  EXPECT_EQ(Transfer.StatusText, "No Comport Found!");
}

}  // namespace
