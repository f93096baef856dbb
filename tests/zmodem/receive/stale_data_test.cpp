// Data still on its way after the receiver asked for a resend: through the in-memory
// line and the simulated clock against a scripted sender that, like a sender across a
// line with latency, goes on with the old stream before it hears the ZRPOS. The stale
// bytes cost no ZRPOS and no retry; the next error counts once the ZDATA for the offset
// asked for has come, or a header time-out has passed.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/file_record.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/wait.h"
#include "support/receiver_harness.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"

namespace {

using zwire::BinHeader;
using zwire::DamagedSubpacket;
using zwire::Event;
using zwire::Subpacket;
using zwire::Subpackets;

constexpr size_t FileSize = 80000;  // more stale bytes than the noise a header search allows
constexpr uint32_t ErrorAt = 2048;

bool IsZrpos(const Event& E) { return E.Kind == Event::Header && E.Type == ZRPOS; }

// The old stream from ErrorAt on as the sender sent it before the ZRPOS reached it.
struct StaleCase {
  const char* What;
  std::string (*Stale)(const std::string& Data);
};

const StaleCase Cases[] = {
    {"the rest of the frame and ZEOF",
     [](const std::string& D) {
       return Subpackets(D, ErrorAt + 1024, FileSize) + Subpacket("", ZCRCE, true) +
              BinHeader(ZEOF, FileSize, true);
     }},
    {"a damaged subpacket among them",
     [](const std::string& D) {
       return Subpackets(D, ErrorAt + 1024, 5120) + DamagedSubpacket(D.substr(5120, 1024), ZCRCG, true) +
              Subpackets(D, 6144, FileSize);
     }},
    {"a restart at an older offset",
     [](const std::string& D) {
       return Subpackets(D, ErrorAt + 1024, 4096) + Subpacket("", ZCRCE, true) + BinHeader(ZDATA, 1024, true) +
              Subpackets(D, 1024, FileSize) + Subpacket("", ZCRCE, true) + BinHeader(ZEOF, FileSize, true);
     }},
    {"a repeated request answered with ZNAK", [](const std::string&) { return BinHeader(ZNAK, 0, true); }},
};

class StaleDataTest : public ReceiverTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleDataTest, OneErrorCostsOneResendRequest) {
  const StaleCase& C = GetParam();
  std::string Data = PatternBytes(FileSize, 3);
  Sender.Files.push_back({"late.dat", Data});
  std::string First = BinHeader(ZDATA, 0, true) + Subpackets(Data, 0, ErrorAt) +
                      DamagedSubpacket(Data.substr(ErrorAt, 1024), ZCRCG, true) + C.Stale(Data);
  Sender.Answer = [&, Answered = false](const Event& E) mutable {
    if (IsZrpos(E) && !Answered) {
      Answered = true;
      return First;
    }
    return Sender.DefaultAnswer(E);
  };
  EXPECT_TRUE(Receive()) << C.What;
  EXPECT_EQ(Upload("LATE.DAT"), Data) << C.What;
  std::vector<uint32_t> Asked;
  for (const Event* E : Sent(ZRPOS)) Asked.push_back(E->Position);
  EXPECT_EQ(Asked, (std::vector<uint32_t>{0, ErrorAt})) << C.What;
  EXPECT_EQ(std::count(Shown.begin(), Shown.end(), "2048 : Bad CRC"), 1) << C.What;
  EXPECT_EQ(std::find(Shown.begin(), Shown.end(), "Header is FUBAR"), Shown.end()) << C.What;
}

INSTANTIATE_TEST_SUITE_P(InFlight, StaleDataTest, ::testing::ValuesIn(Cases));

class StaleTimeoutTest : public ReceiverTest {};

// A sender that never heard the ZRPOS: after the stale data the line goes quiet, and
// only the header time-out brings the second request, which it answers.
TEST_F(StaleTimeoutTest, AsksAgainOnlyAfterTheHeaderTimeout) {
  std::string Data = PatternBytes(FileSize, 4);
  Sender.Files.push_back({"lost.dat", Data});
  Sender.Answer = [&, Requests = 0](const Event& E) mutable {
    if (!IsZrpos(E)) return Sender.DefaultAnswer(E);
    ++Requests;
    if (Requests == 1)
      return BinHeader(ZDATA, 0, true) + Subpackets(Data, 0, ErrorAt) +
             DamagedSubpacket(Data.substr(ErrorAt, 1024), ZCRCG, true) + Subpackets(Data, ErrorAt + 1024, 5120);
    if (Requests == 2) return std::string();
    return Sender.DataFrom(E.Position);
  };
  uint32_t Start = ReadTickCount();
  EXPECT_TRUE(Receive());
  EXPECT_EQ(Upload("LOST.DAT"), Data);
  std::vector<uint32_t> Asked;
  for (const Event* E : Sent(ZRPOS)) Asked.push_back(E->Position);
  EXPECT_EQ(Asked, (std::vector<uint32_t>{0, ErrorAt, ErrorAt}));
  EXPECT_GE(ReadTickCount() - Start, uint32_t(Engine.RxTimeout));
}

// A sender that answers every request with endless stale bytes: each header time-out
// costs one retry, and the eleventh error ends the file as failed with its beginning kept.
// No header came whole after the last subpacket written: the caller's program is not
// answering, which is what the record says.
TEST_F(StaleTimeoutTest, EndlessStaleBytesUseUpTheRetriesOneTimeoutEach) {
  std::string Data = PatternBytes(FileSize, 5);
  Sender.Files.push_back({"junk.dat", Data});
  bool Streaming = false;
  Sender.Answer = [&](const Event& E) {
    if (!IsZrpos(E)) return Sender.DefaultAnswer(E);
    if (Streaming) return std::string();
    Streaming = true;
    return BinHeader(ZDATA, 0, true) + Subpackets(Data, 0, ErrorAt) +
           DamagedSubpacket(Data.substr(ErrorAt, 1024), ZCRCG, true);
  };
  std::string Junk = Subpackets(Data, ErrorAt, ErrorAt + 1024).substr(0, 200);
  SetMemoryLineResponder([&] {
    FeedMemoryLine(Sender.Respond(MemoryLineOutput()));
    if (Streaming) FeedMemoryLine(Junk);
  });
  uint32_t Start = ReadTickCount();
  EXPECT_FALSE(Receive());
  EXPECT_EQ(Sent(ZRPOS).size(), 11u);  // the first and one per error
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
  EXPECT_STREQ(FileReasonText(Transfer.Reason), "no answer from the caller's program");
  EXPECT_EQ(Upload("JUNK.DAT"), Data.substr(0, ErrorAt));
  EXPECT_GE(ReadTickCount() - Start, 10u * uint32_t(Engine.RxTimeout));
}

}  // namespace
