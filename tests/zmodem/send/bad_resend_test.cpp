// Resend requests that a sound receiver never makes: offsets beyond the end of the file,
// and requests that send the file back and forth without progress. Each ends the file
// with a message instead of moving data that is not there or resending for ever.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

using namespace zwire;

namespace {

constexpr size_t FileSize = 20000;
constexpr int32_t AskAt = 6000;  // a request comes each time the sender has got this far

bool WasShown(const std::vector<std::string>& Shown, const std::string& Text) {
  return std::find(Shown.begin(), Shown.end(), Text) != Shown.end();
}

}  // namespace

TEST_F(SenderTest, ResendsWithoutProgressEndTheFileAfterTheRetryCount) {
  struct Case {
    const char* What;
    uint32_t Offsets[2];  // asked for in turn
    uint32_t WaitMs;      // before each request: past the time an echo can take
  };
  const Case Cases[] = {
      {"back and forth between 0 and 4096", {4096, 0}, 0},
      {"the same offset again and again", {4096, 4096}, 3000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    NextCase();
    MakeFile("LOOP.BIN", PatternBytes(FileSize));
    int Asked = 0;
    bool Waiting = false;
    OnProgress = [&] {
      if (Engine.TxPosition < AskAt) Waiting = false;
      if (Engine.TxPosition < AskAt || Waiting || Asked > 100) return;
      Waiting = true;
      AdvanceSimulatedClock(C.WaitMs);
      ArriveNow(HexHeaderAt(ZRPOS, C.Offsets[Asked++ % 2]));
    };
    EXPECT_EQ(Send(PathOf("LOOP.BIN")), SendFailed);
    // The first request moves the file on; ten in a row that do not are tolerated.
    EXPECT_EQ(Asked, 12);
    EXPECT_EQ(Receiver.Headers(ZDATA).size(), 12u);
    EXPECT_TRUE(WasShown(Shown, "Resends make no progress"));
    EXPECT_FALSE(WasShown(Shown, "Transfer complete"));
    EXPECT_NE(Receiver.RawText().find(std::string(8, '\x18')), std::string::npos)
        << "the cancel sequence follows";
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    OnProgress = nullptr;
  }
}

TEST_F(SenderTest, ProgressBetweenResendsKeepsTheFileGoing) {
  MakeFile("FAR.BIN", PatternBytes(FileSize));
  std::string Content = PatternBytes(FileSize);
  uint32_t Next = 1024;
  OnProgress = [&] {
    if (Engine.TxPosition < int32_t(Next) + 512 || Next >= FileSize - 1024) return;
    ArriveNow(HexHeaderAt(ZRPOS, Next));
    Next += 1024;
  };
  EXPECT_EQ(Send(PathOf("FAR.BIN")), SendComplete);
  EXPECT_GT(Receiver.Headers(ZDATA).size(), 15u);
  EXPECT_EQ(Receiver.File, Content);
  OnProgress = nullptr;
}

TEST_F(SenderTest, AnOffsetBeyondTheEndOfTheFileEndsIt) {
  struct Case {
    const char* What;
    bool AnswersOffer;    // else it comes in the data phase
    uint32_t Offset;
    const char* Shown;
  };
  const Case Cases[] = {
      {"answering ZFILE", true, FileSize + 1, "File positioning error"},
      {"while streaming", false, FileSize + 1, "File seek error"},
      {"far beyond, while streaming", false, 0x7FFFFFF0u, "File seek error"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    NextCase();
    MakeFile("SHORT.BIN", PatternBytes(FileSize));
    if (C.AnswersOffer) Receiver.StartOffset = C.Offset;
    bool Fed = C.AnswersOffer;
    OnProgress = [&] {
      if (Fed || Engine.TxPosition < 4096) return;
      Fed = true;
      ArriveNow(HexHeaderAt(ZRPOS, C.Offset));
    };
    EXPECT_EQ(Send(PathOf("SHORT.BIN")), SendFailed);
    EXPECT_TRUE(WasShown(Shown, C.Shown));
    EXPECT_TRUE(Receiver.Headers(ZEOF).empty()) << "no end of file is claimed";
    EXPECT_EQ(Receiver.Headers(ZFERR).size(), C.AnswersOffer ? 1u : 0u);
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    OnProgress = nullptr;
  }
}

TEST_F(SenderTest, AnOffsetAtTheEndOfTheFileSendsNoData) {
  std::string Content = PatternBytes(FileSize);
  MakeFile("DONE.BIN", Content);
  Receiver.StartOffset = FileSize;
  Receiver.File = Content;
  Receiver.WritePosition = FileSize;
  EXPECT_EQ(Send(PathOf("DONE.BIN")), SendComplete);
  auto Data = Receiver.DataSubpackets();
  ASSERT_EQ(Data.size(), 1u);
  EXPECT_TRUE(Data[0]->Data.empty());
  EXPECT_EQ(Receiver.File, Content);
}

// A request for the offset just gone back to, right after going back, is taken for an
// echo; but when it was a real new error, the receiver says nothing to the ZEOF that
// follows. That silence, a short one, sends the file back to the offset after all.
TEST_F(SenderTest, SilenceAfterAPassedOverEchoTakesItAsMeant) {
  std::string Content = PatternBytes(4096);
  MakeFile("MEANT.BIN", Content);
  std::vector<std::pair<int32_t, uint32_t>> Requests = {{1024, 1024}, {1280, 1024}};
  size_t Next = 0;
  OnProgress = [&] {
    if (Next < Requests.size() && Transfer.BytesDone == Requests[Next].first)
      ArriveNow(HexHeaderAt(ZRPOS, Requests[Next++].second));
  };
  int Zeofs = 0;
  Receiver.Answer = [&](const Event& E) {
    if (E.Kind == Event::Header && E.Type == ZEOF && Zeofs++ == 0) return std::string();
    return Receiver.DefaultAnswer(E);
  };
  uint32_t Start = ReadTickCount();
  EXPECT_EQ(Send(PathOf("MEANT.BIN")), SendComplete);
  std::vector<uint32_t> Frames;
  for (const Event* E : Receiver.Headers(ZDATA)) Frames.push_back(E->Position);
  EXPECT_EQ(Frames, (std::vector<uint32_t>{0, 1024, 1280, 1024}));
  EXPECT_EQ(Receiver.File, Content);
  EXPECT_LT(ReadTickCount() - Start, uint32_t(Engine.RxTimeout)) << "no header time-out was waited for";
  OnProgress = nullptr;
}
