// The host line kinds, each joined to a real peer descriptor: bytes cross
// both ways unchanged through the driver, and a hang-up drops carrier.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/pc/clock.h"
#include "platform/lines/com_lines.h"
#include "platform/pc/ports.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "serial/com_transmit.h"

namespace {

using Clock = std::chrono::steady_clock;
// Limits the waits of the helpers below, which then return what they have, so a lost byte shows as
// a mismatch and not as a hang.
constexpr auto Patience = std::chrono::seconds(5);

// The peer's end of the line; Listener is set for TCP until the door connects.
struct Peer {
  int Fd = -1;
  int Listener = -1;
};

Peer SocketPeer() {
  int Pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
  // Only the descriptor's number goes into the variable, so Pair[0] has to stay open until
  // AttachComLine uses it.
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
  return {Pair[1]};
}

Peer PtyPeer() {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(Master, 0);
  grantpt(Master);
  // The slave side cannot be opened before this, and AttachComLine opens it by the path set below.
  unlockpt(Master);
  setenv("QVRZ_COM1", ptsname(Master), 1);
  return {Master};
}

Peer TcpPeer() {
  int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  // The port stays 0, so the kernel picks a free one; getsockname reads it back for the variable.
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  EXPECT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&Address), Length), 0);
  // From here the kernel completes a connection by itself, so one thread can attach the line first
  // and call accept afterwards.
  listen(Listener, 1);
  getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
  setenv("QVRZ_COM1", ("tcp:127.0.0.1:" + std::to_string(ntohs(Address.sin_port))).c_str(), 1);
  return {-1, Listener};
}

std::string AllByteValues() {
  std::string Bytes;
  for (int Value = 0; Value < 256; ++Value) Bytes += char(Value);
  return Bytes;
}

// What the ring receives of AllByteValues: everything but XON and XOFF.
std::string AllButFlowControl() {
  std::string Bytes;
  for (char C : AllByteValues())
    if (C != 0x11 && C != 0x13) Bytes += C;
  return Bytes;
}

// Returns at Count bytes, at end of file, on a read error or when Wait runs out. The result can be
// longer than Count, since a read takes whatever is there up to the buffer size; surplus bytes
// therefore show up in the comparison.
std::string ReadPeer(int Fd, size_t Count, Clock::duration Wait = Patience) {
  std::string Bytes;
  auto Deadline = Clock::now() + Wait;
  while (Bytes.size() < Count && Clock::now() < Deadline) {
    // The short poll timeout brings the loop back to its deadline check while the peer is silent.
    pollfd In{Fd, POLLIN, 0};
    if (poll(&In, 1, 100) <= 0) continue;
    char Buffer[65536];
    ssize_t Got = read(Fd, Buffer, sizeof Buffer);
    if (Got <= 0) break;
    Bytes.append(Buffer, size_t(Got));
  }
  return Bytes;
}

// Takes Count bytes from the ring the way the link layer waits for them.
std::string ReceiveThroughDriver(size_t Count) {
  std::string Bytes;
  auto Deadline = Clock::now() + Patience;
  while (Bytes.size() < Count && Clock::now() < Deadline) {
    if (ComCharReady())
      Bytes += char(ComReadChar());
    else
      ReadTickCount();
  }
  return Bytes;
}

bool CarrierDrops() {
  auto Deadline = Clock::now() + Patience;
  while (Clock::now() < Deadline) {
    if (!ComCarrier()) return true;
    ReadTickCount();
  }
  return false;
}

void SendThroughDriver(const std::string& Bytes) {
  for (char C : Bytes) ComWriteChar(uint8_t(C));
  DelayMs(0);
}

struct LineKind {
  const char* Name;
  std::function<Peer()> Make;
};
const LineKind AllLineKinds[] = {{"socketpair fd:N", SocketPeer}, {"pty", PtyPeer}, {"tcp", TcpPeer}};

struct LineKinds : testing::TestWithParam<LineKind> {
  void SetUp() override {
    Machine = {};
    Serial = {};
    UseRealClock();
    ComInit();
    // Make comes before AttachComLine because it sets the variable that names the line.
    Line = GetParam().Make();
    std::string Reason;
    ASSERT_TRUE(AttachComLine(1, Reason)) << Reason;
    // For TCP the peer's descriptor exists only now, after the door's side has connected; the
    // other kinds already have theirs.
    if (Line.Listener >= 0) Line.Fd = accept(Line.Listener, nullptr, nullptr);
    ASSERT_GE(Line.Fd, 0);
    ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  }
  void TearDown() override {
    ComClose(true);
    DetachComLine(1);
    if (Line.Fd >= 0) close(Line.Fd);
    if (Line.Listener >= 0) close(Line.Listener);
    Machine = {};
  }
  Peer Line;
};

TEST_P(LineKinds, EveryByteValueCrossesBothWaysUnchanged) {
  std::string Block;
  // 31 is odd, so each full run of 256 bytes holds every value once, and I / 256 shifts the
  // pattern by one per run: I = 0 gives 0, I = 1 gives 31, I = 256 gives 1. A lost or repeated run
  // of 256 bytes thus changes the text.
  for (int I = 0; I < 100000; ++I) Block += char(I * 31 + I / 256);
  std::string Received;
  // The peer reads while the driver sends, because 100256 bytes may be more than the kernel
  // buffers for the line. Received may be looked at only after the join.
  std::thread Reader([&] { Received = ReadPeer(Line.Fd, 256 + Block.size()); });
  SendThroughDriver(AllByteValues() + Block);
  Reader.join();
  EXPECT_EQ(Received, AllByteValues() + Block);

  std::string Values = AllByteValues();
  ASSERT_EQ(write(Line.Fd, Values.data(), Values.size()), 256);
  // 256 values go in and 254 are expected, as XON and XOFF do not reach the ring; one that did
  // would shift all the bytes after it.
  EXPECT_EQ(ReceiveThroughDriver(254), AllButFlowControl());
  EXPECT_EQ(ReadPeer(Line.Fd, 1, std::chrono::milliseconds(200)), "") << "nothing is echoed";
}

TEST_P(LineKinds, HangUpDropsCarrierAndLaterWritesDoNoHarm) {
  EXPECT_TRUE(ComCarrier());
  close(Line.Fd);
  // Keeps TearDown from closing the number again, when it might already belong to another
  // descriptor.
  Line.Fd = -1;
  EXPECT_TRUE(CarrierDrops());
  // Enough bytes to show a send that waits for room nobody will make, or a SIGPIPE that would end
  // the test program.
  SendThroughDriver(std::string(200000, 'x'));
  EXPECT_FALSE(ComCarrier());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineKinds, testing::ValuesIn(AllLineKinds),
                         [](const auto& Info) {
                           // Test names may not contain spaces or colons, so "socketpair fd:N"
                           // becomes "socketpair"; "pty" has no space, find gives npos and the
                           // whole name stays.
                           std::string Name = Info.param.Name;
                           return Name.substr(0, Name.find(' '));
                         });

// The door's own standard input and output: a child process gets one end of
// a socketpair as both, echoes three bytes in upper case and reports whether
// it saw the carrier drop when the parent hung up.
TEST(StdioLine, CarriesBytesBothWaysAndSeesTheHangUp) {
  int Pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    dup2(Pair[0], 0);
    dup2(Pair[0], 1);
    close(Pair[0]);
    // With its own copy of the parent's end open, the child would never see the hang-up.
    close(Pair[1]);
    // Ends a stuck child even when a failed assertion has made the parent leave the test early.
    alarm(20);
    setenv("QVRZ_COM1", "stdio", 1);
    std::string Reason;
    if (!AttachComLine(1, Reason)) _exit(2);
    ComInit();
    ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
    std::string Got = ReceiveThroughDriver(3);
    for (char& C : Got) C = char(toupper(C));
    SendThroughDriver(Got);
    // _exit keeps the child from returning into the copy of the test runner it got from fork.
    _exit(CarrierDrops() ? 0 : 3);
  }
  // Leaves the child as the only holder of this end, so if it dies early ReadPeer meets the end of
  // the stream and need not wait out Patience.
  close(Pair[0]);
  ASSERT_EQ(write(Pair[1], "abc", 3), 3);
  EXPECT_EQ(ReadPeer(Pair[1], 3), "ABC");
  close(Pair[1]);
  int Status = 0;
  auto Deadline = Clock::now() + std::chrono::seconds(10);
  // Waiting without blocking lets the parent kill a child that hangs; its status then tells of a
  // signal, and WIFEXITED below fails.
  while (waitpid(Child, &Status, WNOHANG) == 0) {
    if (Clock::now() > Deadline) {
      kill(Child, SIGKILL);
      waitpid(Child, &Status, 0);
      break;
    }
    usleep(10000);
  }
  ASSERT_TRUE(WIFEXITED(Status)) << "the child was stopped";
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "2: no line, 3: carrier stayed up";
}

struct BadLineCase { uint16_t Port; const char* Value; const char* Mentions; };
// Port and value vary apart: the rows with a null value leave the variable as the row before set
// it, and must fail for the port number alone, 0 and 9 lying just outside the range.
const BadLineCase BadLines[] = {
    {1, "fd:abc", "fd:abc"},          {1, "fd:", "fd:"},
    {1, "fd:987654", "fd:987654"},    {1, "tcp:localhost", "tcp:HOST:PORT"},
    {1, "tcp::80", "tcp:HOST:PORT"},  {1, "/nonexistent/ttyQ", "/nonexistent/ttyQ"},
    {1, "tcp:127.0.0.1:1", "127.0.0.1:1"},
    {0, nullptr, "COM1 to COM8"},     {9, nullptr, "COM1 to COM8"},
};

TEST(ComLines, NamesWhyALineCannotBeOpened) {
  for (const auto& C : BadLines) {
    if (C.Value) setenv("QVRZ_COM1", C.Value, 1);
    std::string Reason;
    EXPECT_FALSE(AttachComLine(C.Port, Reason)) << C.Mentions;
    EXPECT_NE(Reason.find(C.Mentions), std::string::npos) << Reason;
    EXPECT_EQ(Reason.find('\n'), std::string::npos) << Reason;
  }
}

TEST(ComLines, UnsetVariableMeansTheMatchingTtyS) {
  unsetenv("QVRZ_COM8");
  std::string Reason;
  // COM8 maps to ttyS7, one lower. Where that device opens there is no failure message to check,
  // so the line is detached and the test skipped.
  if (AttachComLine(8, Reason)) {
    DetachComLine(8);
    GTEST_SKIP() << "/dev/ttyS7 exists and opens here";
  }
  EXPECT_NE(Reason.find("/dev/ttyS7"), std::string::npos) << Reason;
}

}  // namespace
