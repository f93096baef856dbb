// Telnet lines end to end: the built door on QVRZ_COM1=telnet:fd:N behind a
// telnet relay, with lrzsz's sz or rz on the relay's raw side. A file of every
// byte value, with runs of FFh and bytes that look like telnet commands, must
// arrive byte-exact both ways while the relay keeps slipping negotiation into
// the door's input.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/receiver_harness.h"
#include "support/run_process.h"
#include "support/telnet_relay.h"
#include "support/temp_board.h"

namespace {

// Every byte value; FFh runs of 1 to 64 bytes; the byte sequences of telnet
// commands; then pseudo-random bytes.
std::string TelnetHostileBytes() {
  std::string Data;
  for (int Value = 0; Value < 256; ++Value) Data += char(Value);
  for (int Run = 1; Run <= 64; ++Run) Data += std::string(size_t(Run), '\xFF') + char(Run);
  const std::string Commands[] = {"\xFF\xFB\x01", "\xFF\xFD", "\xFF\xFA\x1F\x00\x50\xFF\xF0",
                                  "\xFF\xFF\xFF", "\r\n\r\x00\r"};
  for (int Round = 0; Round < 200; ++Round)
    for (const std::string& Command : Commands) Data += Command + char(Round);
  uint32_t Seed = 12345;
  for (int Count = 0; Count < 250000; ++Count) {
    Seed = Seed * 1103515245u + 12345u;
    Data += char(Seed >> 24);
  }
  return Data;
}

class TelnetPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Board.PathOf("UP"));
    std::filesystem::create_directories(Board.PathOf("SRC"));
    std::filesystem::create_directories(Board.PathOf("IN"));
    Board.WriteConfig("1");
    Board.WriteFile("SRC/ALLBYTES.BIN", Data);
  }

  // Runs the door with its line behind the relay and Peer on the raw side; the
  // door finds its end as an inherited descriptor, or with OnStdio as its
  // standard input and output.
  void Run(const std::vector<std::string>& DoorArguments, const std::vector<std::string>& Peer,
           const std::string& PeerDirectory, bool OnStdio = false) {
    int DoorSide[2], PeerSide[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, DoorSide), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, PeerSide), 0);
    TelnetRelay Relay(DoorSide[1], PeerSide[1], 20000);

    ProcessOptions Door;
    Door.Environment = {"TZ=UTC", "QVRZ_CONSOLE=none", "QUIVER=" + Board.Directory(),
                        OnStdio ? "QVRZ_COM1=telnet:stdio"
                                : "QVRZ_COM1=telnet:fd:" + std::to_string(DoorSide[0])};
    if (OnStdio)
      Door.StdinFd = Door.StdoutFd = DoorSide[0];
    else
      Door.InheritedFds = {DoorSide[0]};
    Door.TimeLimitMs = 60000;
    ProcessOptions PeerOptions;
    PeerOptions.Environment = {"TZ=UTC"};
    PeerOptions.StdinFd = PeerOptions.StdoutFd = PeerSide[0];
    PeerOptions.Directory = PeerDirectory;
    PeerOptions.TimeLimitMs = 60000;

    RunningProcess DoorProcess = StartProcess(QVRZ_BINARY, DoorArguments, Door);
    RunningProcess PeerProcess = StartProcess(
        Peer.front(), std::vector<std::string>(Peer.begin() + 1, Peer.end()), PeerOptions);
    close(DoorSide[0]);
    close(PeerSide[0]);
    ProcessResult PeerResult;
    std::thread Waiter([&] { PeerResult = FinishProcess(PeerProcess); });
    ProcessResult DoorResult = FinishProcess(DoorProcess);
    Waiter.join();
    Relay.Join();

    EXPECT_TRUE(DoorResult.Exited && DoorResult.ExitCode == 0) << DoorResult.Stderr;
    EXPECT_FALSE(PeerResult.TimedOut) << PeerResult.Stderr;
    EXPECT_EQ(PeerResult.ExitCode, 0) << PeerResult.Stderr;
    Injections = Relay.Injections();
    Negotiations = Relay.DoorNegotiations();
  }

  void ExpectTelnetKept() const {
    EXPECT_GE(Injections, 4u) << "negotiation slipped in mid-transfer";
    ASSERT_GE(Negotiations.size(), 2u);
    EXPECT_EQ(Negotiations[0], "WILL 0");
    EXPECT_EQ(Negotiations[1], "DO 0");
    for (const std::string& Answer : TelnetRelay::FirstBurstAnswers())
      EXPECT_NE(std::find(Negotiations.begin(), Negotiations.end(), Answer), Negotiations.end())
          << Answer;
    EXPECT_EQ(std::count(Negotiations.begin(), Negotiations.end(), "DO 3"), 1)
        << "an agreed option is not answered again";
  }

  std::vector<LogRecord> Log() const { return ReadLogRecords(Board.PathOf("TRANSFER.1")); }

  const std::string Data = TelnetHostileBytes();
  TempBoard Board;
  size_t Injections = 0;
  std::vector<std::string> Negotiations;
};

}  // namespace

TEST_F(TelnetPeersTest, AnUploadFromSzArrivesByteExact) {
  Run({"1", "1", "57600", "U", Board.PathOf("UP")}, {"sz", "-q", "ALLBYTES.BIN"}, Board.PathOf("SRC"));
  EXPECT_TRUE(Board.ReadFile("UP/ALLBYTES.BIN") == Data) << "the file differs";
  auto Records = Log();
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Failed, 0);
  EXPECT_EQ(Records[0].ByteCount, int32_t(Data.size()));
  ExpectTelnetKept();
}

TEST_F(TelnetPeersTest, ADownloadToRzArrivesByteExact) {
  Board.WriteFile("LIST.TXT", Board.PathOf("SRC/ALLBYTES.BIN") + "\r\n");
  Run({"1", "1", "57600", "D", Board.PathOf("LIST.TXT")}, {"rz", "-q", "-y"}, Board.PathOf("IN"));
  EXPECT_TRUE(Board.ReadFile("IN/allbytes.bin") == Data) << "the file differs";
  auto Records = Log();
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Failed, 0);
  ExpectTelnetKept();
}

TEST_F(TelnetPeersTest, AnUploadOnStandardInputAndOutputArrivesByteExact) {
  Run({"1", "1", "57600", "U", Board.PathOf("UP")}, {"sz", "-q", "ALLBYTES.BIN"}, Board.PathOf("SRC"),
      true);
  EXPECT_TRUE(Board.ReadFile("UP/ALLBYTES.BIN") == Data) << "the file differs";
  ExpectTelnetKept();
}
