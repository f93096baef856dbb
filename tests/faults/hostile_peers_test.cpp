// Peers that never play by the rules: garbage for ever, one frame repeated for
// ever, silence after ZSINIT, handshake frames for ever, an attention string
// of pauses. The door must end by itself in bounded time, never log such a
// file as moved, and stay small while it lasts.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "platform/pc/clock.h"
#include "support/fault_runs.h"
#include "support/receiver_harness.h"
#include "support/scripted_sender.h"
#include "zmodem/link/state.h"

namespace {

constexpr double LineTimeLimit = 150;  // the relay cuts the line then: the door has hung
constexpr long MemoryLimitKb = 64 * 1024;

struct HostileCase {
  const char* Mode;
  const char* Direction;  // the door's: "U" receives from the peer, "D" sends to it
};
const HostileCase HostileCases[] = {
    {"garbage", "U"}, {"zrqinit", "U"}, {"zfile", "U"}, {"zeof", "U"}, {"zdata", "U"},
    {"zsinit", "U"},  // about 100 s of line time: ten header time-outs
    {"zsinits", "U"}, {"zfreecnt", "U"}, {"zfilecrc", "U"},  // twenty frames answered in place
    {"garbage", "D"}, {"zrinit", "D"}, {"zrpos", "D"}, {"zack", "D"},
};

void PrintTo(const HostileCase& C, std::ostream* Out) { *Out << C.Mode << " to " << C.Direction; }

class HostilePeerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeerTest, TheDoorEndsByItselfWithoutSuccessAndStaysSmall) {
  const HostileCase& C = GetParam();
  FaultBoard Board;
  Board.Board.WriteFile("SRC/OFFER.BIN", std::string(200000, 'o'));
  std::string Path = C.Direction[0] == 'U' ? Board.Path("UP")
                                           : WriteList(Board, "LIST.TXT", {Board.Path("SRC/OFFER.BIN")});
  RelayOptions Line;
  Line.TimeLimitSeconds = LineTimeLimit;
  RelayedRun Run = RunRelayedPair(DoorProgram(Board, 1, C.Direction, Path),
                                  PeerProgram({QVRZ_TOOLS_DIR "/hostile_peer", C.Mode}, ""), Line);
  std::printf("[ hostile ] %s to a door in %s: ended after %.1f s, peak RSS %ld KB\n", C.Mode,
              C.Direction, Run.Stats.ElapsedSeconds, Run.A.PeakRssKb);
  EXPECT_FALSE(Run.Stats.TimedOut) << "the door was still on the line after " << LineTimeLimit << " s";
  EXPECT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
  EXPECT_LT(Run.A.PeakRssKb, MemoryLimitKb);
  for (const LogRecord& Record : Board.Log()) EXPECT_EQ(Record.Failed, 1) << Record.FilePath;
}

INSTANTIATE_TEST_SUITE_P(Modes, HostilePeerTest, ::testing::ValuesIn(HostileCases),
                         [](const auto& Info) {
                           return std::string(Info.param.Mode) + "_" +
                                  (Info.param.Direction[0] == 'U' ? "Upload" : "Download");
                         });

// A sender that announces itself and its attention string, then says nothing
// more, in process: with the simulated clock the door's waits pass at once, and
// the line time it would have held the node is measured.
class SilentSenderTest : public ReceiverTest {};

TEST_F(SilentSenderTest, SilenceAfterZsinitEndsTheBatchInBoundedTime) {
  bool Spoken = false;
  Sender.Answer = [&](const zwire::Event& E) -> std::string {
    if (Spoken || E.Kind != zwire::Event::Header || E.Type != ZRINIT) return "";
    Spoken = true;
    return zwire::HexHeaderAt(ZSINIT, 0) + zwire::Subpacket(std::string("\x03", 1), ZCRCW, false);
  };
  uint64_t Start = ClockNanoseconds();
  EXPECT_FALSE(Receive());
  double Seconds = double(ClockNanoseconds() - Start) / 1e9;
  std::printf("[ silent  ] the door gave up after %.0f s of line time\n", Seconds);
  EXPECT_LT(Seconds, 300);
  EXPECT_TRUE(LogRecords().empty());
  EXPECT_FALSE(Sent(ZACK).empty()) << "the attention string was taken";
}

// A sender that keeps the handshake busy with frames the door answers in
// place, each one a little apart, in process on the simulated clock.
struct EndlessCase {
  const char* Name;
  std::string Frame;   // sent on ZRINIT and on every answer
  uint32_t ApartMs;    // simulated time before each frame
};

std::string Frames(uint8_t Type, const std::string& Data, bool Damaged) {
  std::string Header = zwire::BinHeader(Type, 0, true);
  if (Data.empty()) return Header;
  return Header + (Damaged ? zwire::DamagedSubpacket(Data, ZCRCW, true)
                           : zwire::Subpacket(Data, ZCRCW, true));
}

const EndlessCase EndlessCases[] = {
    {"ZFREECNT", Frames(ZFREECNT, "", false), 0},
    {"ZSINIT", Frames(ZSINIT, std::string("ATTN\0", 5), false), 0},
    {"ZFILE with a bad CRC", Frames(ZFILE, std::string("a.txt\0" "5 0", 9), true), 0},
    {"ZFREECNT every 9 s", Frames(ZFREECNT, "", false), 9000},
};

void PrintTo(const EndlessCase& C, std::ostream* Out) { *Out << C.Name; }

class EndlessHandshakeTest : public ReceiverTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessHandshakeTest, FramesThatDoNotMoveTheHandshakeOnEndItWithinTwoMinutes) {
  const EndlessCase& C = GetParam();
  {
    size_t FramesSent = 0;
    Sender.Answer = [&](const zwire::Event& E) -> std::string {
      if (E.Kind != zwire::Event::Header) return "";
      if (E.Type != ZRINIT && E.Type != ZACK && E.Type != ZNAK) return "";
      ++FramesSent;
      if (C.ApartMs) AdvanceSimulatedClock(C.ApartMs);
      return C.Frame;
    };
    uint64_t Start = ClockNanoseconds();
    EXPECT_FALSE(Receive());
    double Seconds = double(ClockNanoseconds() - Start) / 1e9;
    EXPECT_LE(Seconds, 120) << "of line time";
    EXPECT_LE(FramesSent, 21u);
    EXPECT_GE(FramesSent, 2u);
    EXPECT_TRUE(LogRecords().empty());
    EXPECT_FALSE(UploadExists("A.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, EndlessHandshakeTest, ::testing::ValuesIn(EndlessCases));

class AttentionOfPausesTest : public ReceiverTest {};

// An attention string of 1024 pauses, then data at the wrong offset again and
// again: every error sends the attention string, which takes at most 10 s, so
// the file fails after its ten retries instead of after hours.
TEST_F(AttentionOfPausesTest, CostsAtMostTenSecondsPerError) {
  Sender.Files.push_back({"pause.dat", std::string(3000, 'p')});
  size_t Resends = 0;
  Sender.Answer = [&, Step = 0](const zwire::Event& E) mutable -> std::string {
    bool Header = E.Kind == zwire::Event::Header;
    if (Header && E.Type == ZRINIT && Step == 0) {
      Step = 1;
      return Frames(ZSINIT, std::string(1024, '\xDE'), false);
    }
    if (Header && E.Type == ZACK && Step == 1) {
      Step = 2;
      return Sender.Offer();
    }
    if (Header && E.Type == ZRPOS) {
      ++Resends;
      return zwire::BinHeader(ZDATA, 1024, true) + zwire::Subpacket(std::string(1024, 'p'), ZCRCE, true);
    }
    return Sender.DefaultAnswer(E);
  };
  uint64_t Start = ClockNanoseconds();
  EXPECT_FALSE(Receive());
  double Seconds = double(ClockNanoseconds() - Start) / 1e9;
  EXPECT_EQ(Resends, 11u);
  EXPECT_GE(Seconds, 100) << "ten attention strings of 10 s";
  EXPECT_LE(Seconds, 11 * 10 + 20) << "of line time";
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_EQ(Log[0].ByteCount, 0);
}

}  // namespace
