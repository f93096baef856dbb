// Receive throughput: a writer thread feeds 64 MB into a socketpair and the
// door's side reads it with ComCharReady and ComReadChar, polling the tick
// count while the ring is empty as the link layer does; five times. Prints
// the median and the best MB/s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/com1_socketpair.h"
#include "platform/pc/clock.h"
#include "platform/pc/wait.h"

int main() {
  Com1Line Line = OpenCom1OnSocketpair();
  if (Line.Peer < 0) return 1;
  constexpr size_t Total = 64u << 20;
  constexpr int Runs = 5;
  std::thread Writer([&] {
    // No XON or XOFF in the data: the driver would keep them out of the ring.
    std::vector<char> Block(1 << 16);
    for (size_t I = 0; I < Block.size(); ++I) Block[I] = char(0x20 + I % 90);
    for (size_t Sent = 0; Sent < Total * Runs;) {
      ssize_t Count = write(Line.Peer, Block.data(), Block.size());
      if (Count <= 0) return;
      Sent += size_t(Count);
    }
  });
  std::vector<double> Rates;
  uint32_t Sum = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    auto Start = std::chrono::steady_clock::now();
    for (size_t Received = 0; Received < Total;) {
      if (ComCharReady()) {
        Sum += ComReadChar();
        ++Received;
      } else {
        ReadTickCount();
      }
    }
    auto Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Rates.push_back(Total / Seconds / 1e6);
  }
  Writer.join();
  CloseCom1(Line);
  std::sort(Rates.begin(), Rates.end());
  std::printf("serial_receive: median %.0f MB/s, best %.0f MB/s (%d x 64 MB, checksum %u)\n",
              Rates[Runs / 2], Rates.back(), Runs, Sum);
  return 0;
}
