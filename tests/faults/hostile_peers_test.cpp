// Peers that never play by the rules: garbage for ever, one frame repeated for
// ever, silence after ZSINIT. The door must end by itself in bounded time,
// never log such a file as moved, and stay small while it lasts.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "platform/clock.h"
#include "support/fault_runs.h"
#include "support/receiver_harness.h"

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

}  // namespace
