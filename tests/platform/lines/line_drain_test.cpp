// What the door has written and the host has not yet sent stays bounded: on a socket whose
// kernel buffer could hold megabytes, a caller who reads slowly never has more than twice
// the UART's transmit buffer (64 KB) waiting for it, so a frame that answers a resend
// request is not queued behind a second or more of stale data. Every byte still arrives,
// in order.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
constexpr size_t Total = 1 << 20;
constexpr size_t Bound = 2 * 65536;

struct LineDrain : testing::Test {
  int Ends[2] = {-1, -1};
  void SetUp() override {
    Machine = {};
    UseRealClock();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Ends), 0);
    int Big = 8 << 20;
    setsockopt(Ends[0], SOL_SOCKET, SO_SNDBUF, &Big, sizeof Big);
    int Granted = 0;
    socklen_t Size = sizeof Granted;
    getsockopt(Ends[0], SOL_SOCKET, SO_SNDBUF, &Granted, &Size);
    if (size_t(Granted) < 2 * Total) GTEST_SKIP() << "the kernel grants only " << Granted << " bytes";
    std::string Reason;
    AttachUartLine(Machine.Uarts[0], OpenHostLine("fd:" + std::to_string(Ends[0]), Reason));
  }
  void TearDown() override {
    DetachUartLine(Machine.Uarts[0]);
    Machine = {};
    for (int Fd : Ends)
      if (Fd >= 0) close(Fd);
  }
};

}  // namespace

TEST_F(LineDrain, ASlowReaderNeverHasMoreThanTwiceTheBufferWaiting) {
  std::atomic<int> MostQueued{0};
  std::vector<uint8_t> Received;
  std::thread Reader([&] {
    uint8_t Chunk[4096];
    while (Received.size() < Total) {
      int Queued = 0;
      ioctl(Ends[0], TIOCOUTQ, &Queued);
      MostQueued = std::max(MostQueued.load(), Queued);
      ssize_t Got = read(Ends[1], Chunk, sizeof Chunk);
      if (Got <= 0) break;
      Received.insert(Received.end(), Chunk, Chunk + Got);
      usleep(1000);  // about 4 MB/s
    }
  });
  for (size_t I = 0; I < Total; ++I) outb(Base, uint8_t(I * 7));
  FlushUarts();
  Reader.join();
  ASSERT_EQ(Received.size(), Total);
  for (size_t I = 0; I < Total; ++I) ASSERT_EQ(Received[I], uint8_t(I * 7)) << "byte " << I;
  EXPECT_LE(size_t(MostQueued.load()), Bound + 4096);
  EXPECT_GT(MostQueued.load(), 0);
}
