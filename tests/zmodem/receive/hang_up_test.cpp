// A caller who hangs up while the door is still busy with what it sent before,
// on the simulated clock: the caller's attention string is a long run of
// pauses, and a few hundred kilobytes of its old stream wait unread behind the
// hang-up. Whether the door is pausing in the attention string or skipping
// stale data when the line goes, it ends within two seconds, with the file's
// failed record, "lost carrier" in the operator log and a correct beginning
// of the file on disk.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "board/operator_log.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "serial/com.h"
#include "support/receiver_harness.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/receive/receiver_state.h"

namespace {

using zwire::BinHeader;
using zwire::DamagedSubpacket;
using zwire::Event;
using zwire::Subpacket;
using zwire::Subpackets;

constexpr size_t FileSize = 300000;
constexpr uint64_t HangUpBoundMs = 2000;

uint64_t NowMs() { return ClockNanoseconds() / 1'000'000u; }

bool IsHeader(const Event& E, uint8_t Type) { return E.Kind == Event::Header && E.Type == Type; }

struct HangUpCase {
  const char* Name;
  size_t Pauses;                                   // in the attention string
  std::string (*FirstFrame)(const std::string& Data);  // the answer to the first ZRPOS
  bool (*Busy)();                                  // the door is where the hang-up is to come
};

const HangUpCase Cases[] = {
    {"in the attention string", 1023,
     [](const std::string& D) { return BinHeader(ZDATA, 4096, true) + Subpacket(D.substr(4096, 1024), ZCRCE, true); },
     [] { return Transfer.StatusText == "Bad position"; }},
    {"skipping stale data", 100,
     [](const std::string& D) {
       return BinHeader(ZDATA, 0, true) + Subpackets(D, 0, 8192) + DamagedSubpacket(D.substr(8192, 1024), ZCRCG, true);
     },
     [] { return Receiver.Resending; }},
};

TEST_F(ReceiverTest, AHangUpEndsTheDoorWithinTwoSecondsWhateverItIsDoing) {
  std::string Data = PatternBytes(FileSize, 8);
  // The old stream the caller had sent when it hung up: data at an offset the
  // door did not ask for, more than the UART and its ring hold.
  std::string OldStream = BinHeader(ZDATA, 100000, true) + Subpackets(Data, 100000, FileSize);
  setenv("QVRZ_LOG", Board.PathOf("operator.log").c_str(), 1);
  for (const HangUpCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Sender = {};
    Sender.Files.push_back({"hang.dat", Data});
    std::string Attention = std::string(C.Pauses, '\xDE') + '\0';
    Sender.Answer = [&, Step = 0](const Event& E) mutable {
      if (IsHeader(E, ZRINIT) && Step == 0) {
        Step = 1;
        return BinHeader(ZSINIT, 0, true) + Subpacket(Attention, ZCRCW, true);
      }
      if (IsHeader(E, ZACK) && Step == 1) {
        Step = 2;
        return Sender.DefaultAnswer(Event{Event::Header, "", ZRINIT});
      }
      if (IsHeader(E, ZRPOS) && Step == 2) {
        Step = 3;
        return C.FirstFrame(Data);
      }
      return Step == 3 ? std::string() : Sender.DefaultAnswer(E);
    };
    uint64_t HungUpAt = 0;
    SetMemoryLineResponder([&] {
      if (!HungUpAt && C.Busy()) {
        FeedMemoryLine(OldStream);
        HangUpMemoryLine();
        HungUpAt = NowMs();
        return;
      }
      FeedMemoryLine(Sender.Respond(MemoryLineOutput()));
    });
    std::remove(Board.PathOf("operator.log").c_str());
    StartOperatorLog("1", false, "memory", 1, 57600);
    EXPECT_FALSE(Receive());
    FinishOperatorLog("");

    ASSERT_GT(HungUpAt, 0u) << "the door never got there";
    EXPECT_LE(NowMs() - HungUpAt, HangUpBoundMs);
    auto Log = LogRecords();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    std::string Partial = Upload("HANG.DAT");
    EXPECT_EQ(Log[0].ByteCount, int32_t(Partial.size()));
    EXPECT_TRUE(Partial == Data.substr(0, Partial.size())) << Partial.size() << " bytes";
    std::string Operator = Board.ReadFile("operator.log");
    EXPECT_NE(Operator.find("failed: lost carrier"), std::string::npos) << Operator;

    EndCase("HANG.DAT");
  }
  unsetenv("QVRZ_LOG");
}

}  // namespace
