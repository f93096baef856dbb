// TCP sockets as host lines, over loopback: what is bounded is what the kernel has not sent,
// small frames are not held back, a socket the door borrowed gets its options back, and a
// caller who stops reading (a zero window) leaves the door asleep in the kernel, not
// polling in steps, until time passes, the connection is reset or SIGHUP comes.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/lines/open_line.h"
#include "platform/pc/ports.h"

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr size_t Bound = 65536;  // the UART's transmit buffer, which is what DrainTo is asked for

// A connected loopback pair; the listener's receive buffer, set before the connection, is
// what the far end's window grows from.
struct Connection {
  int Near = -1, Far = -1;
  ~Connection() {
    for (int Fd : {Near, Far})
      if (Fd >= 0) close(Fd);
  }
};

void Connect(Connection& C, int FarReceiveBuffer = 0) {
  int Listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Listener, 0);
  if (FarReceiveBuffer) setsockopt(Listener, SOL_SOCKET, SO_RCVBUF, &FarReceiveBuffer, sizeof FarReceiveBuffer);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&Address), Length), 0);
  ASSERT_EQ(listen(Listener, 1), 0);
  getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
  C.Near = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(C.Near, reinterpret_cast<sockaddr*>(&Address), Length), 0);
  C.Far = accept(Listener, nullptr, nullptr);
  close(Listener);
  ASSERT_GE(C.Far, 0);
}

int Option(int Fd, int Name) {
  int Value = -1;
  socklen_t Size = sizeof Value;
  getsockopt(Fd, IPPROTO_TCP, Name, &Value, &Size);
  return Value;
}

int Unsent(int Fd) {
  int Count = 0;
  ioctl(Fd, SIOCOUTQNSD, &Count);
  return Count;
}

long VoluntarySwitches() {
  rusage Usage{};
  getrusage(RUSAGE_THREAD, &Usage);
  return Usage.ru_nvcsw;
}

std::unique_ptr<HostLine> Borrow(int Fd) {
  std::string Reason;
  auto Line = OpenHostLine("fd:" + std::to_string(Fd), Reason);
  EXPECT_TRUE(Line) << Reason;
  return Line;
}

// Writes to the line until the far end's window is shut and more than the bound is unsent.
void FillUntilUnsentPasses(HostLine& Line, int Fd) {
  Line.DrainTo(Bound, 0);  // the line sets its mark for this bound
  const std::vector<uint8_t> Block(16384, 0x55);
  for (int Round = 0; Round < 64 && Unsent(Fd) <= int(Bound); ++Round) {
    ASSERT_TRUE(Line.Write(Block.data(), Block.size()));
    usleep(2000);  // the window closes as the far end's buffer fills
  }
  ASSERT_GT(Unsent(Fd), int(Bound));
}

}  // namespace

TEST(TcpLine, TurnsNagleOffWhileOpenAndGivesABorrowedSocketItsOptionsBack) {
  Connection C;
  Connect(C);
  int Off = 0, Mark = 12345;
  setsockopt(C.Near, IPPROTO_TCP, TCP_NODELAY, &Off, sizeof Off);
  setsockopt(C.Near, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &Mark, sizeof Mark);
  {
    auto Line = Borrow(C.Near);
    ASSERT_TRUE(Line);
    EXPECT_NE(Option(C.Near, TCP_NODELAY), 0) << "a header would wait for the previous one's ACK";
    Line->DrainTo(Bound, 0);
    EXPECT_EQ(Option(C.Near, TCP_NOTSENT_LOWAT), int(2 * Bound));
  }
  EXPECT_EQ(Option(C.Near, TCP_NODELAY), 0) << "the board's socket keeps the door's option";
  EXPECT_EQ(Option(C.Near, TCP_NOTSENT_LOWAT), Mark);
}

// Through the UART, as the door writes: the far end reads slowly, so the kernel holds what it
// may not yet send; before each buffer goes out that is let drain to the bound.
TEST(TcpLine, ASlowReaderNeverHasMoreThanTwiceTheBufferUnsent) {
  Machine = {};
  UseRealClock();
  Connection C;
  Connect(C);
  std::string Reason;
  AttachUartLine(Machine.Uarts[0], OpenHostLine("fd:" + std::to_string(C.Near), Reason));
  constexpr size_t Total = 1 << 20;
  std::atomic<int> MostUnsent{0};
  std::vector<uint8_t> Received;
  std::thread Reader([&] {
    uint8_t Chunk[4096];
    while (Received.size() < Total) {
      MostUnsent = std::max(MostUnsent.load(), Unsent(C.Near));
      ssize_t Got = read(C.Far, Chunk, sizeof Chunk);
      if (Got <= 0) break;
      Received.insert(Received.end(), Chunk, Chunk + Got);
      usleep(1000);
    }
  });
  for (size_t I = 0; I < Total; ++I) outb(Base, uint8_t(I * 7));
  FlushUarts();
  Reader.join();
  DetachUartLine(Machine.Uarts[0]);
  Machine = {};
  ASSERT_EQ(Received.size(), Total);
  for (size_t I = 0; I < Total; ++I) ASSERT_EQ(Received[I], uint8_t(I * 7)) << "byte " << I;
  EXPECT_LE(size_t(MostUnsent.load()), 2 * Bound + 4096);
  EXPECT_GT(MostUnsent.load(), 0);
}

// A caller who reads nothing: the wait for room sleeps in the kernel for its whole time (a
// wait that looked at the queue every 200 us would wake some 1500 times in 300 ms), and the
// buffer written after it is taken at once, so the door goes back to its keyboard and its
// time-outs instead of waiting inside a write for a caller who may never read again.
TEST(TcpLine, AZeroWindowWaitSleepsInTheKernelAndTheNextWriteReturns) {
  Connection C;
  Connect(C, 4096);
  auto Line = Borrow(C.Near);
  ASSERT_TRUE(Line);
  FillUntilUnsentPasses(*Line, C.Near);
  long Before = VoluntarySwitches();
  Line->DrainTo(Bound, 300);
  EXPECT_LE(VoluntarySwitches() - Before, 20) << "the wait woke up again and again";
  EXPECT_TRUE(Line->ReadModemSignals().Dcd) << "a line that is only full has not hung up";
  EXPECT_GT(Unsent(C.Near), int(Bound));

  const std::vector<uint8_t> Buffer(Bound, 0xAA);
  std::atomic<bool> Wrote{false};
  std::thread Writer([&] { Wrote = Line->Write(Buffer.data(), Buffer.size()); });
  for (int Look = 0; Look < 3000 && !Wrote; ++Look) usleep(10000);
  bool WroteWithoutTheCaller = Wrote;
  uint8_t Chunk[65536];
  while (!Wrote && read(C.Far, Chunk, sizeof Chunk) > 0) {  // a write that waits gets its reader
  }
  Writer.join();
  EXPECT_TRUE(WroteWithoutTheCaller) << "the write waited for a caller who reads nothing";
}

// What ends a wait on a zero window at once: the caller's connection reset, or SIGHUP. Each
// runs in a child of its own (a SIGHUP stays noted for the rest of a process), which waits
// up to a minute and tells what ended it.
struct EndCase {
  const char* Name;
  bool Signal;  // SIGHUP; else the far end resets the connection
};
const EndCase Ends[] = {{"connection reset", false}, {"SIGHUP", true}};

TEST(TcpLine, AResetOrSighupEndsAZeroWindowWaitAtOnce) {
  for (const EndCase& E : Ends) {
    Connection C;
    Connect(C, 4096);
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    pid_t Child = fork();
    if (Child == 0) {
      close(Ready[0]);
      close(C.Far);  // the far end is the parent's alone, so its reset reaches this child
      std::string Reason;
      auto Line = OpenHostLine("fd:" + std::to_string(C.Near), Reason);
      if (!Line) _exit(3);
      FillUntilUnsentPasses(*Line, C.Near);
      if (testing::Test::HasFatalFailure()) _exit(4);
      (void)!write(Ready[1], "r", 1);
      Line->DrainTo(Bound, 60000);
      if (HangUpSignalled()) _exit(10);
      _exit(Line->ReadModemSignals().Dcd ? 1 : 11);
    }
    close(Ready[1]);
    char Byte = 0;
    ASSERT_EQ(read(Ready[0], &Byte, 1), 1) << E.Name << ": the child could not fill the line";
    close(Ready[0]);
    if (E.Signal) {
      kill(Child, SIGHUP);
    } else {
      linger Abort{1, 0};
      setsockopt(C.Far, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
      close(C.Far);
      C.Far = -1;
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << E.Name;
    EXPECT_EQ(WEXITSTATUS(Status), E.Signal ? 10 : 11) << E.Name << ": 1 means the minute ran out";
  }
}
