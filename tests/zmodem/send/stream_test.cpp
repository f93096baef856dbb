// The data phase: subpacket lengths, the receiver's window, resynchronisation
// and the end of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/pc/clock.h"
#include "platform/console/keyboard.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/uart.h"
#include "platform/pc/wait.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

using namespace zwire;

namespace {

// Keeps the order of arrival and writes an empty subpacket as 0, so the result can be compared
// with a whole expected list, closing subpackets included.
std::vector<size_t> Lengths(const std::vector<const Event*>& Subpackets) {
  std::vector<size_t> Out;
  for (const Event* E : Subpackets) Out.push_back(E->Data.size());
  return Out;
}

// Index of the first empty subpacket, or Subpackets.size().
size_t FirstEmpty(const std::vector<const Event*>& Subpackets) {
  // Stops at the first empty one because a later one may be empty too: a file that ends on a
  // subpacket boundary closes with an empty ZCRCE of its own. With no empty one the index is one
  // past the end, so a caller checks it before indexing.
  size_t I = 0;
  while (I < Subpackets.size() && !Subpackets[I]->Data.empty()) ++I;
  return I;
}

// The end characters are printable, so a whole transfer reads as a string: "h" is ZCRCE, "i" is
// ZCRCG, "j" is ZCRCQ and "k" is ZCRCW. "ikh" is two subpackets in one frame, the second waiting
// for a ZACK, then a frame with a single closing subpacket.
std::string Ends(const std::vector<const Event*>& Subpackets) {
  std::string Out;
  for (const Event* E : Subpackets) Out += char(E->End);
  return Out;
}

// n subpackets of Length bytes each.
std::vector<size_t> Repeated(size_t N, size_t Length) { return std::vector<size_t>(N, Length); }

// Each part is a list of lengths, so a braced {1024, 0} means two subpackets, one of 1024 bytes
// and one empty, and not 1024 zeros. Repeated uses parentheses to get the count-and-value form
// instead.
std::vector<size_t> Join(std::initializer_list<std::vector<size_t>> Parts) {
  std::vector<size_t> Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// How long after the receiver saw each ZCRCW data subpacket it saw the ZDATA
// header of the next frame, in simulated milliseconds (the receiver answers at
// once, so this is the sender's delay after the ZACK).
std::vector<uint64_t> DelaysAfterFullBuffers(const ScriptedReceiver& R) {
  std::vector<uint64_t> Out;
  for (size_t I = 0; I < R.Events.size(); ++I) {
    const Event& E = R.Events[I];
    if (E.Kind != Event::Subpacket || E.Type != ZDATA || E.End != ZCRCW) continue;
    // Only the first ZDATA header after the full buffer counts, so each ZCRCW gives at most one
    // delay. A ZCRCW that no ZDATA header follows adds nothing, which is why the caller checks the
    // number of delays before their values.
    for (size_t J = I + 1; J < R.Events.size(); ++J)
      if (R.Events[J].Kind == Event::Header && R.Events[J].Type == ZDATA) {
        Out.push_back(R.Events[J].AtMs - E.AtMs);
        break;
      }
  }
  return Out;
}

}  // namespace

// A line speed and the subpacket length the sender is expected to pick for it.
struct SpeedCase {
  int32_t Speed;
  size_t BlockLength;
};
// 299 and 300 sit on the two sides of a step, 900 gives a length that is no power of two, and
// 57600 shows that the length stays at 1024 on a faster line.
const SpeedCase Speeds[] = {{110, 128}, {299, 128}, {300, 256}, {600, 512},
                            {900, 768}, {1200, 1024}, {57600, 1024}};

TEST_F(SenderTest, SubpacketLengthFollowsTheLineSpeed) {
  for (const auto& C : Speeds) {
    SCOPED_TRACE("speed " + std::to_string(C.Speed));
    NextCase();
    // 3000 is a multiple of none of the lengths in the table, so the file always ends in a short
    // subpacket that still holds data: 56 bytes at length 128, 696 at 768 and 952 at 1024.
    std::string Content = PatternBytes(3000, C.Speed);
    MakeFile("DATA.BIN", Content);
    ASSERT_EQ(Send(PathOf("DATA.BIN"), C.Speed), SendComplete);
    auto Data = Receiver.DataSubpackets();
    ASSERT_FALSE(Data.empty());
    // The last subpacket is left out here, since it has its own length and end character and is
    // checked after the loop. Writing I + 1 on the left avoids subtracting from an unsigned size.
    for (size_t I = 0; I + 1 < Data.size(); ++I) {
      EXPECT_EQ(Data[I]->Data.size(), C.BlockLength) << "subpacket " << I;
      EXPECT_EQ(Data[I]->End, ZCRCG) << "subpacket " << I;
    }
    EXPECT_EQ(Data.back()->Data.size(), 3000 % C.BlockLength);
    EXPECT_EQ(Data.back()->End, ZCRCE);
    EXPECT_EQ(Receiver.Headers(ZDATA).size(), 1u) << "streams in one frame";
    EXPECT_EQ(Receiver.File, Content);
    EXPECT_EQ(Transfer.BlockSize, C.BlockLength);
  }
}

// One receiver buffer size with the exact stream it must cause. Lengths and Ends run in parallel,
// one entry for each data subpacket, and Frames counts the ZDATA headers.
struct WindowCase {
  uint16_t Buffer;
  size_t Size;
  std::vector<size_t> Lengths;
  std::string Ends;
  size_t Frames;
};
// Both file sizes are multiples of the buffer, so the last full window ends its frame with a ZCRCW
// and the end of the file needs one more frame with an empty ZCRCE. That gives 2048 / 512 + 1 = 5
// frames in the first row and 4096 / 2048 + 1 = 3 in the second.
const WindowCase Windows[] = {
    // 512: every subpacket fills the window and waits for its ZACK.
    {512, 2048, {512, 512, 512, 512, 0}, "kkkkh", 5},
    // 2048: two per frame, the second one waits.
    {2048, 4096, {1024, 1024, 1024, 1024, 0}, "ikikh", 3},
};

TEST_F(SenderTest, ReceiverBufferBoundsSubpacketsAndFrames) {
  for (const auto& C : Windows) {
    SCOPED_TRACE("buffer " + std::to_string(C.Buffer));
    NextCase();
    Receiver.BufferLength = C.Buffer;
    std::string Content = PatternBytes(C.Size);
    MakeFile("WIN.BIN", Content);
    ASSERT_EQ(Send(PathOf("WIN.BIN"), 9600), SendComplete);
    auto Data = Receiver.DataSubpackets();
    EXPECT_EQ(Lengths(Data), C.Lengths);
    EXPECT_EQ(Ends(Data), C.Ends);
    EXPECT_EQ(Receiver.Headers(ZDATA).size(), C.Frames);
    EXPECT_EQ(Receiver.File, Content);
  }
}

// A windowed receiver (an 8 KB buffer) that answers every ZCRCW at once gets
// the next frame without a pause in either mode; the offer, answered by ZRPOS,
// keeps its pauses in classic mode (500 ms after the ZCRCW, 500 after the
// offer), and a streaming receiver sees exactly that and no ZCRCW at all.
TEST_F(SenderTest, WindowedReceiverGetsTheNextFrameAtOnceInBothModes) {
  struct Case {
    const char* Name;
    bool Fast;
    // 0 stands for a receiver that streams: its rows expect one frame and no "k".
    uint16_t Buffer;
    uint64_t AfterOfferMs;  // from the ZFILE subpacket to the first ZDATA
    std::string Ends;
    size_t Frames;
  };
  const std::string Full = "iiiiiiik";  // eight 1024-byte subpackets, the last one fills the buffer
  // The file has 20000 bytes, which is 19 subpackets of 1024 and one of 544. With the 8 KB buffer
  // they fall into frames of 8, 8 and 4 subpackets, and when streaming all 20 share one frame.
  const Case Cases[] = {
      {"classic, 8 KB buffer", false, 8192, 1000, Full + Full + "iiih", 3},
      {"fast, 8 KB buffer", true, 8192, 0, Full + Full + "iiih", 3},
      {"classic, streaming", false, 0, 1000, std::string(19, 'i') + "h", 1},
      {"fast, streaming", true, 0, 0, std::string(19, 'i') + "h", 1},
  };
  constexpr uint64_t Slack = 20;  // the simulated milliseconds of the waits for input
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    Engine.FastMode = C.Fast;
    Receiver.BufferLength = C.Buffer;
    std::string Content = PatternBytes(2 * 8192 + 3 * 1024 + 544);
    MakeFile("WIN8.BIN", Content);
    ASSERT_EQ(Send(PathOf("WIN8.BIN")), SendComplete);
    EXPECT_EQ(Ends(Receiver.DataSubpackets()), C.Ends);
    EXPECT_EQ(Receiver.Headers(ZDATA).size(), C.Frames);
    EXPECT_EQ(Receiver.File, Content);
    std::vector<uint64_t> Delays = DelaysAfterFullBuffers(Receiver);
    // Each frame but the last ends in a ZCRCW, so there is one delay fewer than frames. A
    // streaming row must give an empty list, and this check keeps the loop below from passing on
    // missing delays in the windowed rows.
    ASSERT_EQ(Delays.size(), C.Frames - 1);
    for (uint64_t Ms : Delays) EXPECT_LT(Ms, Slack) << "after a full buffer's ZACK";
    // Points into Receiver.Events, so it holds only while that list is left alone. The loop keeps
    // the last ZFILE subpacket it meets.
    const Event* Info = nullptr;
    for (const Event& E : Receiver.Events)
      if (E.Kind == Event::Subpacket && E.Type == ZFILE) Info = &E;
    ASSERT_NE(Info, nullptr);
    uint64_t AfterOffer = Receiver.Headers(ZDATA)[0]->AtMs - Info->AtMs;
    // In the fast rows the lower bound is 0 and the upper bound does the work: the first ZDATA
    // must follow within 20 ms. In the classic rows the delay must lie from 1000 to 1019 ms.
    EXPECT_GE(AfterOffer, C.AfterOfferMs);
    EXPECT_LT(AfterOffer, C.AfterOfferMs + Slack);
  }
}

// ZRPOS headers that arrive once BytesDone has reached At, all at once.
struct Resend {
  // Compared with BytesDone for equality, so it has to be a value the count lands on, the end of a
  // subpacket. 1280 works in the cases below because the subpacket after 1024 has shrunk to 256
  // bytes.
  int32_t At;
  std::vector<uint32_t> Offsets;
};

// Every data subpacket's length in order, 0 for the empty ZCRCE that closes a
// frame ("Trouble" and the end of a file that ends on a subpacket boundary).
TEST_F(SenderTest, ZrposShrinksTheSubpacketAndGoodRunsGrowItAgain) {
  struct Case {
    const char* What;
    std::vector<Resend> Resends;
    std::vector<size_t> Lengths;
    std::vector<uint32_t> Frames;  // ZDATA offsets
    // Counts the distinct requests only: an echo of a ZRPOS, at once or later, is expected to
    // leave the count as it was.
    int Errors;
  };
  // The lengths after one error: 1024 shrinks to 256, then doubles after each run of four good
  // subpackets until it is back at 1024. The bytes are 4 * 256 + 4 * 512 + 3 * 1024 = 6144.
  const std::vector<size_t> AfterOne = Join({Repeated(4, 256), Repeated(4, 512), Repeated(3, 1024)});
  // After a second error the length drops from 256 to 64 and each doubling takes a run of eight
  // instead of four. A late echo closes the frame, but the data goes on at 1280 rather than back
  // at 1024 and the length is kept. The 256 bytes sent before the echo count as the first of the
  // run of four, so three more follow it.
  const Case Cases[] = {
      {"one ZRPOS", {{1024, {1024}}}, Join({{1024, 0}, AfterOne, {0}}), {0, 1024}, 1},
      {"a second error further on", {{1024, {1024}}, {1280, {1280}}},
       Join({{1024, 0, 256, 0}, Repeated(8, 64), Repeated(8, 128), Repeated(8, 256), Repeated(8, 512),
             Repeated(2, 1024), {0}}),
       {0, 1024, 1280}, 2},
      {"its echo at once", {{1024, {1024, 1024}}}, Join({{1024, 0}, AfterOne, {0}}), {0, 1024}, 1},
      {"its echo after the resend began", {{1024, {1024}}, {1280, {1024}}},
       Join({{1024, 0, 256, 0}, Repeated(3, 256), Repeated(4, 512), Repeated(3, 1024), {0}}),
       {0, 1024, 1280}, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    NextCase();
    size_t Size = 0;
    // The size is the sum of the expected lengths, so the table alone fixes the file and every
    // case ends on a subpacket boundary. The first row gives 1024 + 6144 = 7168 bytes.
    for (size_t L : C.Lengths) Size += L;
    std::string Content = PatternBytes(Size);  // no case sends a byte twice
    MakeFile("GROW.BIN", Content);
    size_t Next = 0;
    OnProgress = [&] {
      // The test for the end of the list comes first, as it guards the index after it.
      if (Next == C.Resends.size() || Transfer.BytesDone != C.Resends[Next].At) return;
      std::string Headers;
      for (uint32_t Offset : C.Resends[Next].Offsets) Headers += HexHeaderAt(ZRPOS, Offset);
      // Moves on before the headers arrive, so an entry is used once even if the hook runs again
      // at the same byte count.
      ++Next;
      ArriveNow(Headers);
    };
    ASSERT_EQ(Send(PathOf("GROW.BIN")), SendComplete);
    EXPECT_EQ(Lengths(Receiver.DataSubpackets()), C.Lengths);
    std::vector<uint32_t> Frames;
    for (const Event* E : Receiver.Headers(ZDATA)) Frames.push_back(E->Position);
    EXPECT_EQ(Frames, C.Frames);
    EXPECT_EQ(Transfer.ErrorCount, C.Errors);
    EXPECT_EQ(Receiver.File, Content);
    // The hook refers to Next and C, which end with this pass of the loop, so it must not outlive
    // them.
    OnProgress = nullptr;
  }
}

TEST_F(SenderTest, ShrinkingQuartersTheLengthButNotBelow32NorAboveTheBuffer) {
  struct Case {
    uint16_t Buffer;
    size_t Shrunk;
  };
  // A quarter of 132 is 33, just above the floor, and a quarter of 128 is 32, right on it. For 64
  // the quarter is 16 and is raised to 32. For 20 the quarter is 5, the floor would give 32, and
  // the buffer brings it down to 20, so the buffer outranks the floor.
  const Case Cases[] = {{1024, 256}, {256, 64}, {132, 33}, {128, 32}, {64, 32}, {20, 20}};
  for (const auto& C : Cases) {
    SCOPED_TRACE("buffer " + std::to_string(C.Buffer));
    NextCase();
    Receiver.BufferLength = C.Buffer;
    // Limits the refusal to the first full window. The resend ends in a ZCRCW as well where it
    // fills the buffer, and would otherwise be refused again without end.
    bool Refused = false;
    Receiver.Answer = [&](const Event& E) {
      if (E.Kind == Event::Subpacket && E.Type == ZDATA && E.End == ZCRCW && !Refused) {
        Refused = true;  // as if its CRC had failed: ask for it again
        return HexHeaderAt(ZRPOS, 0);
      }
      return Receiver.DefaultAnswer(E);
    };
    std::string Content = PatternBytes(C.Buffer * 3 + 5);
    MakeFile("SHRINK.BIN", Content);
    ASSERT_EQ(Send(PathOf("SHRINK.BIN"), 9600), SendComplete);
    auto Data = Receiver.DataSubpackets();
    ASSERT_GE(Data.size(), 2u);
    // No buffer here exceeds 1024 bytes, the length used at this speed, so the first subpacket
    // fills the window. Data[0] is the refused one and Data[1] starts its resend, hence the second
    // ZDATA header at position 0.
    EXPECT_EQ(Data[0]->Data.size(), C.Buffer);
    EXPECT_EQ(Data[1]->Data.size(), C.Shrunk);
    EXPECT_EQ(Receiver.Headers(ZDATA)[1]->Position, 0u);
    EXPECT_EQ(Receiver.File, Content);
  }
}

TEST_F(SenderTest, FileEndingOnASubpacketBoundaryEndsWithAnEmptyZcrce) {
  for (size_t Size : {size_t(0), size_t(2048)}) {
    SCOPED_TRACE("size " + std::to_string(Size));
    NextCase();
    MakeFile("EVEN.BIN", PatternBytes(Size));
    ASSERT_EQ(Send(PathOf("EVEN.BIN")), SendComplete);
    auto Data = Receiver.DataSubpackets();
    // An empty file gives 0 / 1024 + 1 = 1 subpacket, the empty one alone, and 2048 bytes give two
    // full ones and the empty one.
    ASSERT_EQ(Data.size(), Size / 1024 + 1);
    EXPECT_EQ(Data.back()->Data.size(), 0u);
    EXPECT_EQ(Data.back()->End, ZCRCE);
    ASSERT_EQ(Receiver.Headers(ZEOF).size(), 1u);
    EXPECT_EQ(Receiver.Headers(ZEOF)[0]->Position, Size);
    EXPECT_EQ(Receiver.File.size(), Size);
  }
}

TEST_F(SenderTest, InterruptionBetweenSubpacketsClosesTheFrameAndResends) {
  // The sender can be stopped by either of two bytes. The first pass puts a CAN in front of the
  // header, and in the second the header's own first ZPAD does it.
  for (std::string Interruption : {std::string("\x18"), std::string()}) {
    SCOPED_TRACE(Interruption.empty() ? "ZPAD" : "CAN");
    NextCase();
    std::string Content = PatternBytes(4096);
    MakeFile("INT.BIN", Content);
    // Bytes from 1024 on go out twice, so the count can come to 2048 a second time. The flag keeps
    // the interruption to one.
    bool Fed = false;
    OnProgress = [&] {
      if (Fed || Transfer.BytesDone != 2048) return;
      Fed = true;
      ArriveNow(Interruption + HexHeaderAt(ZRPOS, 1024));
    };
    ASSERT_EQ(Send(PathOf("INT.BIN")), SendComplete);
    auto Data = Receiver.DataSubpackets();
    // Two subpackets of 1024 bytes precede the interruption, so the one that closes the frame has
    // index 2. The file also ends on a boundary and closes with an empty ZCRCE, so the first empty
    // one is the one to look at.
    size_t Trouble = FirstEmpty(Data);
    ASSERT_EQ(Trouble, 2u);
    EXPECT_EQ(Data[Trouble]->End, ZCRCE) << "an empty ZCRCE closes the frame";
    ASSERT_EQ(Receiver.Headers(ZDATA).size(), 2u);
    EXPECT_EQ(Receiver.Headers(ZDATA)[1]->Position, 1024u);
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), "1024 : Bad CRC"), Shown.end());
    EXPECT_EQ(Receiver.File, Content);
    OnProgress = nullptr;
  }
}

TEST_F(SenderTest, OneStrayByteAfterTheZrposIsDroppedBeforeTheData) {
  std::string Content = PatternBytes(4096);
  MakeFile("STRAY.BIN", Content);
  Receiver.Answer = [&](const Event& E) {
    // "*" is ZPAD, the very byte that interrupts the stream between subpackets. Left in the input
    // it would look like the start of a header, so the expected single ZDATA frame shows that it
    // was dropped first.
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) return HexHeaderAt(ZRPOS, 0) + "*";
    return Receiver.DefaultAnswer(E);
  };
  ASSERT_EQ(Send(PathOf("STRAY.BIN")), SendComplete);
  EXPECT_EQ(Receiver.Headers(ZDATA).size(), 1u) << "the \"*\" did not interrupt";
  EXPECT_EQ(Receiver.File, Content);
}

TEST_F(SenderTest, NoiseBetweenSubpacketsIsDroppedWithoutInterrupting) {
  std::string Content = PatternBytes(4096);
  MakeFile("NOISE.BIN", Content);
  OnProgress = [&] {
    // None of these bytes is a ZPAD or a CAN, so they must be read away without closing the frame.
    if (Transfer.BytesDone == 1024) ArriveNow("abc");
  };
  ASSERT_EQ(Send(PathOf("NOISE.BIN")), SendComplete);
  EXPECT_EQ(Receiver.Headers(ZDATA).size(), 1u);
  EXPECT_EQ(Receiver.File, Content);
}

TEST_F(SenderTest, AnswersToZeofDecideHowTheFileEnds) {
  struct Case {
    const char* Name;
    std::vector<std::string> Answers;  // to each ZEOF in turn
    int16_t Result;
    const char* Shown;                 // last status text shown
    uint8_t Skipped, Failed;
    size_t Zeofs;
    // The default lets a row leave this out when it expects no ZNAK, and only the last row sets
    // it.
    size_t Naks = 0;                   // binary ZNAK sent by the door
  };
  // The 30 headers all come in answer to a single ZEOF. They outnumber the 20 ZNAK expected from
  // the sender, so it gives up by its count of bad answers and not because the line fell silent,
  // though the status shown is "Timeout".
  const std::string Nonsense = [] {
    std::string Many;
    for (int I = 0; I < 30; ++I) Many += HexHeaderAt(ZNAK, 0);
    return Many;
  }();
  // 80000000h is negative as a signed 32-bit offset, and 1501 is the first offset past the end of
  // the 1500-byte file, so the two rows test both ways an offset can be out of range. A ZACK does
  // not end the file: the ZEOF is sent again and the ZRINIT then completes it.
  const Case Cases[] = {
      {"ZRINIT", {ZrinitHeader(0, 0)}, SendComplete, "Transfer complete", 0, 0, 1},
      {"ZACK then ZRINIT", {HexHeaderAt(ZACK, 0), ZrinitHeader(0, 0)}, SendComplete,
       "Transfer complete", 0, 0, 2},
      {"ZSKIP", {HexHeaderAt(ZSKIP, 0)}, SendSkipped, "Skip file", 1, 0, 1},
      {"ZABORT", {HexHeaderAt(ZABORT, 0)}, SendFailed, "Aborted", 0, 1, 1},
      {"ZRPOS beyond any file", {HexHeaderAt(ZRPOS, 0x80000000u)}, SendFailed, "File seek error",
       0, 1, 1},
      {"ZRPOS one byte beyond the end", {HexHeaderAt(ZRPOS, 1501)}, SendFailed, "File seek error",
       0, 1, 1},
      {"endless nonsense", {Nonsense}, SendFailed, "Timeout", 0, 1, 1, 20},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    MakeFile("END.BIN", PatternBytes(1500));
    size_t Zeof = 0;
    Receiver.Answer = [&](const Event& E) {
      // Once the row's answers are used up, a further ZEOF gets the default answer, so the index
      // stays in range.
      if (E.Kind == Event::Header && E.Type == ZEOF && Zeof < C.Answers.size())
        return C.Answers[Zeof++];
      return Receiver.DefaultAnswer(E);
    };
    ASSERT_EQ(Send(PathOf("END.BIN")), C.Result);
    EXPECT_EQ(Receiver.Headers(ZEOF).size(), C.Zeofs);
    EXPECT_EQ(Receiver.Headers(ZNAK).size(), C.Naks);
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.back(), C.Shown);
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Direction, 0);
    EXPECT_EQ(Log[0].FilePath, "\\END.BIN");
    // The same in every row, even for a skipped or failed file, because all the data has gone out
    // before the first ZEOF.
    EXPECT_EQ(Log[0].ByteCount, 1500);
    EXPECT_EQ(Log[0].Skipped, C.Skipped);
    EXPECT_EQ(Log[0].Failed, C.Failed);
  }
}

TEST_F(SenderTest, AnswersToAFullWindowDecideHowTheFileGoesOn) {
  struct Case {
    const char* Name;
    std::string Answer;  // to the first ZCRCW
    int16_t Result;
    size_t Zeofs;
    uint8_t Skipped;
  };
  // A ZRINIT in place of the ZACK means the receiver is done with the file: the result is
  // SendComplete with no ZEOF, although only 512 of the 2000 bytes were sent. A ZSKIP also ends it
  // without a ZEOF, but is recorded as skipped.
  const Case Cases[] = {
      {"ZACK", HexHeaderAt(ZACK, 512), SendComplete, 1, 0},
      {"ZRINIT", ZrinitHeader(CANFC32, 512), SendComplete, 0, 0},
      {"ZSKIP", HexHeaderAt(ZSKIP, 0), SendSkipped, 0, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    Receiver.BufferLength = 512;
    MakeFile("MID.BIN", PatternBytes(2000));
    bool Answered = false;
    Receiver.Answer = [&](const Event& E) {
      if (E.Kind == Event::Subpacket && E.Type == ZDATA && E.End == ZCRCW && !Answered) {
        Answered = true;
        return C.Answer;
      }
      return Receiver.DefaultAnswer(E);
    };
    EXPECT_EQ(Send(PathOf("MID.BIN"), 9600, false), C.Result);
    EXPECT_EQ(Receiver.Headers(ZEOF).size(), C.Zeofs);
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u) << "however it ended, the file has one record";
    EXPECT_EQ(Log[0].Skipped, C.Skipped);
    EXPECT_EQ(Log[0].Failed, 0);
    EXPECT_EQ(Shown.front(), "Wait for file");
  }
}

// The same ZRPOS twice at once (its echo) resends once, at once: the one byte
// dropped before the new frame is the echo's first ZPAD, not a stray byte.
TEST_F(SenderTest, ZrposAnsweringZeofResendsWithoutCountingAnError) {
  for (int Copies : {1, 2}) {
    SCOPED_TRACE(std::to_string(Copies) + " ZRPOS");
    NextCase();
    std::string Content = PatternBytes(3000);
    MakeFile("BACK.BIN", Content);
    bool Asked = false;
    Receiver.Answer = [&](const Event& E) {
      if (E.Kind == Event::Header && E.Type == ZEOF && !Asked) {
        Asked = true;
        // Cuts the received copy to match the offset asked for, so the comparison at the end holds
        // only if the last 1000 bytes really come again.
        Receiver.File.resize(2000);  // as if the tail had been lost
        std::string Resend;
        for (int I = 0; I < Copies; ++I) Resend += HexHeaderAt(ZRPOS, 2000);
        return Resend;
      }
      return Receiver.DefaultAnswer(E);
    };
    uint32_t Start = ReadTickCount();
    ASSERT_EQ(Send(PathOf("BACK.BIN")), SendComplete);
    auto Frames = Receiver.Headers(ZDATA);
    ASSERT_EQ(Frames.size(), 2u);
    EXPECT_EQ(Frames[1]->Position, 2000u);
    auto Data = Receiver.DataSubpackets();
    // One subpacket carries all 1000 bytes. Had this ZRPOS shrunk the length to 256 as an error
    // does, the last one would hold 1000 - 3 * 256 = 232.
    EXPECT_EQ(Data.back()->Data.size(), 1000u) << "the subpacket length is kept";
    EXPECT_EQ(Transfer.ErrorCount, 0);
    EXPECT_EQ(Receiver.Headers(ZEOF).size(), 2u);
    EXPECT_EQ(Receiver.File, Content);
    EXPECT_LT(ReadTickCount() - Start, uint32_t(Engine.RxTimeout)) << "no wait for a time-out";
  }
}

TEST_F(SenderTest, EndlessZackAtZeofFailsTheFileInsteadOfHoldingTheLine) {
  MakeFile("ACK.BIN", PatternBytes(100));
  Receiver.Answer = [&](const Event& E) {
    if (E.Kind == Event::Header && E.Type == ZEOF) return HexHeaderAt(ZACK, E.Position);
    return Receiver.DefaultAnswer(E);
  };
  EXPECT_EQ(Send(PathOf("ACK.BIN")), SendFailed);
  // The first ZEOF and 20 repeats, after which the sender gives up.
  EXPECT_EQ(Receiver.Headers(ZEOF).size(), 21u);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  // Looks for the run in the raw bytes, as a cancel is neither a header nor a subpacket.
  EXPECT_NE(Receiver.RawText().find(std::string(8, '\x18')), std::string::npos)
      << "the cancel sequence follows";
}

TEST_F(SenderTest, TimeoutsWhileListeningFailOnTheEighth) {
  MakeFile("QUIET.BIN", PatternBytes(100));
  Receiver.Answer = [&](const Event& E) {
    // An empty answer is silence, so after the ZEOF the sender hears nothing and can only time
    // out.
    if (E.Kind == Event::Header && E.Type == ZEOF) return std::string();
    return Receiver.DefaultAnswer(E);
  };
  uint32_t Before = ReadTickCount();
  EXPECT_EQ(Send(PathOf("QUIET.BIN")), SendFailed);
  uint32_t Waited = ReadTickCount() - Before;
  // Eight waits of 180 ticks make 1440. The upper bound of 1720 leaves room for the start of the
  // transfer, which is timed as well, yet stays below ten waits.
  EXPECT_GE(Waited, 8u * 180);
  EXPECT_LT(Waited, 9u * 180 + 100);
  ASSERT_FALSE(LogRecords().empty());
  EXPECT_EQ(LogRecords()[0].Failed, 1);
}

TEST_F(SenderTest, EscapeOrCarrierLossWhileStreamingStopsTheFile) {
  struct Case {
    const char* Name;
    std::function<void()> Act;
    const char* Status;
    FileReason Reason;
  };
  const Case Cases[] = {
      {"ESC", [] { KeyboardQueueInput("\x1b"); }, "Aborted from keyboard", FileReason::KeyboardAbort},
      // The drop reaches the UART at once, as its interrupt would bring it.
      {"carrier", [] { SetMemoryLineCarrier(false); ServiceUarts(); }, "Carrier lost", FileReason::LostCarrier},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    // 64 subpackets of 1024 bytes, far more than the limit of 16 below, so a sender that ignored
    // the event would be noticed.
    MakeFile("STOP.BIN", PatternBytes(64 * 1024));
    bool Acted = false;
    OnProgress = [&] {
      if (Acted || Transfer.BytesDone != 2048) return;
      Acted = true;
      C.Act();
    };
    EXPECT_EQ(Send(PathOf("STOP.BIN")), SendFailed);
    size_t Sent = Receiver.DataSubpackets().size();
    EXPECT_GE(Sent, 2u);
    EXPECT_LT(Sent, 16u) << "stops soon after";
    EXPECT_TRUE(Receiver.Headers(ZEOF).empty());
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u) << "a cut file has a failed record";
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_EQ(Log[0].Skipped, 0);
    // The record holds the count reached when the file was cut, not the file's size of 65536.
    EXPECT_EQ(Log[0].ByteCount, Transfer.BytesDone);
    EXPECT_GE(Log[0].ByteCount, 2048) << "the bytes sent";
    EXPECT_EQ(Transfer.Reason, C.Reason);
    // Searches all the texts shown, so the check does not depend on the status being the last one.
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), C.Status), Shown.end());
  }
}
