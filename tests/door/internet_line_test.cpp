// Downloads over kernel TCP with a 100 ms round trip, as most callers reach a board: the door
// gets one end of a connection across the latency lab (tests/support/latency_lab.h) as its
// line, rz the other end, directly or through the test's own relay.
//
// On such a path a sender keeps only as much data in flight as it lets the kernel hold, so a
// door that bounds the whole socket queue (sent and unacknowledged bytes included) to a few
// dozen kilobytes crawls at a fraction of the path's speed. The test reads, from its own copy
// of the door's socket, how much is in flight while the file goes out; it times nothing. With
// a bit flipped in flight, the door must go back to where the receiver asks it to (its ZRPOS), not to
// the start, and the file still arrives byte for byte.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "support/latency_lab.h"
#include "support/line_relay.h"
#include "support/lrzsz_peer.h"
#include "support/sender_harness.h"
#include "support/temp_board.h"

namespace {

constexpr int OneWayDelayMs = 50;
constexpr size_t FileSize = 16u << 20;
constexpr long InFlightGoal = 1l << 20;

struct InternetCase {
  const char* Name;
  bool Fast;
  bool ToDoor;        // a second door receives, else rz
  int64_t FlipBitAt;  // of the door's stream through the test's relay; <0: no relay
};

// rz gives up on a resend once it has read past a megabyte or so of stale data after its
// request (its garbage count, twenty times), and over this path more than that is in flight
// at a time; so the flipped bit goes to a receiving door, which skips what was sent before
// its ZRPOS reached the sender however much that is.
constexpr int64_t FlipAt = int64_t(FileSize / 8);  // byte of the door's stream
const InternetCase Cases[] = {
    {"fast mode to rz", true, false, -1},
    {"classic mode to rz", false, false, -1},
    {"fast mode to a door, one bit flipped", true, true, FlipAt * 8 + 3},
    {"classic mode to a door, one bit flipped", false, true, FlipAt * 8 + 3},
};

void PrintTo(const InternetCase& C, std::ostream* Out) { *Out << C.Name; }

class InternetLineTest : public testing::TestWithParam<InternetCase> {
 protected:
  void SetUp() override {
    std::string Unavailable = LatencyLabUnavailable();
    if (!Unavailable.empty()) GTEST_SKIP() << Unavailable;
    std::string Reason;
    ASSERT_TRUE(OpenLatencyLab(Lab, OneWayDelayMs, Reason)) << Reason;
    std::filesystem::create_directories(Board.PathOf("FILES"));
    std::filesystem::create_directories(Board.PathOf("IN"));
    Board.WriteConfig("1");
  }
  void TearDown() override { CloseLatencyLab(Lab); }

  LatencyLab Lab;
  TempBoard Board;
  TempBoard Caller;  // the receiving door's board
};

// Samples the socket's bytes in flight until Done; the most it saw.
long WatchInFlight(int Fd, const std::atomic<bool>& Done) {
  long Most = 0;
  while (!Done) {
    Most = std::max(Most, BytesInFlight(Fd));
    usleep(2000);
  }
  return Most;
}

}  // namespace

TEST_P(InternetLineTest, DownloadKeepsTheBandwidthDelayProductInFlightAndArrivesWhole) {
  const InternetCase& C = GetParam();
  const std::string File = PatternBytes(FileSize, 20);
  Board.WriteFile("FILES/BIG.BIN", File);
  Board.WriteFile("LIST.TXT", Board.PathOf("FILES/BIG.BIN") + "\r\n");

  int Near = -1, Far = -1;
  ASSERT_TRUE(ConnectAcrossLab(Lab, Near, Far));
  int Watched = dup(Near);  // the door's socket, seen from here
  int RzEnd = Far, RelayEnd = -1;
  std::thread Relay;
  RelayStats Relayed;
  if (C.FlipBitAt >= 0) {
    int Pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair), 0);
    RzEnd = Pair[0];
    RelayEnd = Pair[1];
    RelayOptions Options;
    Options.AtoB.FlipBitAt = C.FlipBitAt;
    Options.TimeLimitSeconds = 120;
    Relay = std::thread([&Relayed, Far, RelayEnd, Options] { Relayed = RunLineRelay(Far, RelayEnd, Options); });
  }

  std::atomic<bool> Done{false};
  long MostInFlight = 0;
  std::thread Watcher([&] { MostInFlight = WatchInFlight(Watched, Done); });
  PeerSession Session;
  Session.DoorArguments = {"1", "1", "115200", "D", Board.PathOf("LIST.TXT")};
  Session.DoorEnvironment = {"QUIVER=" + Board.Directory()};
  if (C.Fast) Session.DoorEnvironment.push_back("QVRZ_FAST=1");
  Session.PeerArgv = {"rz", "-q", "-y"};
  Session.PeerDirectory = Board.PathOf("IN");
  if (C.ToDoor) {
    Caller.WriteConfig("1");
    Session.PeerArgv = {"env", "QUIVER=" + Caller.Directory(), "QVRZ_CONSOLE=none", "QVRZ_COM1=stdio",
                        QVRZ_BINARY, "1", "1", "115200", "U", Board.PathOf("IN") + "/"};
  }
  Session.TimeLimitMs = 120000;
  PeerOutcome Outcome = RunDoorWithPeerOn(Session, Near, RzEnd);
  Done = true;
  Watcher.join();
  close(Watched);  // the door's end is now closed everywhere, which ends the relay
  if (Relay.joinable()) Relay.join();

  ExpectBothEndedWell(Outcome);
  EXPECT_TRUE(Board.ReadFile(C.ToDoor ? "IN/BIG.BIN" : "IN/big.bin") == File) << C.Name << ": the file arrived altered or cut";
  EXPECT_GT(MostInFlight, InFlightGoal) << C.Name << ": at most " << MostInFlight
                                        << " bytes were ever in flight on a 100 ms path";
  if (C.FlipBitAt >= 0) {
    EXPECT_EQ(Relayed.AtoB.BitsFlipped, 1u) << C.Name;
    EXPECT_GE(Relayed.BtoA.ResendRequests, 1u) << C.Name << ": the receiver never asked for a resend";
    EXPECT_GE(Relayed.AtoB.DataHeaders, 2u) << C.Name << ": the door never went back";
    // Going back to the receiver's offset resends what was in flight when the request reached
    // the door (the send buffer of at most 4 MB, the relay's queue and what the receiving
    // door's socket holds; escapes add a few percent): about 1.2 times the file here. Going
    // back to the start, or streaming on to the end of the file before going back to the
    // offset at an eighth of it, would carry more than 1.85 times the file.
    EXPECT_LT(Relayed.AtoB.BytesCarried, FileSize * 8 / 5) << C.Name << ": the door went on streaming or resent from further back than the receiver asked";
  }
}

INSTANTIATE_TEST_SUITE_P(Lab, InternetLineTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<InternetCase>& Info) {
                           std::string Name;
                           for (const char* P = Info.param.Name; *P; ++P)
                             if (isalnum(static_cast<unsigned char>(*P))) Name += *P;
                           return Name;
                         });
