// Transmit throughput: 64 MB through ComWriteChar into a socketpair that a
// reader thread drains, five times. Prints the median and the best MB/s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
  // Not atomic: the reader thread alone adds to it, and main reads it only after the join.
  size_t Drained = 0;
  std::thread Reader([&] {
    static char Buffer[1 << 16];
    for (ssize_t Count; (Count = read(Line.Peer, Buffer, sizeof Buffer)) > 0;)
      Drained += size_t(Count);
  });
  std::vector<double> Rates;
  for (int Run = 0; Run < Runs; ++Run) {
    auto Start = std::chrono::steady_clock::now();
    // 7 is odd, so the low byte takes all 256 values before repeating: 0, 7, ... 252, 3.
    for (size_t Sent = 0; Sent < Total; ++Sent) ComWriteChar(uint8_t(Sent * 7));
    DelayMs(0);
    auto Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Rates.push_back(Total / Seconds / 1e6);
  }
  // Close before joining: the reader leaves its loop only when read returns 0 or an error.
  CloseCom1(Line);
  Reader.join();
  std::sort(Rates.begin(), Rates.end());
  std::printf("serial_transmit: median %.0f MB/s, best %.0f MB/s (%d x 64 MB)\n", Rates[Runs / 2],
              Rates.back(), Runs);
  // Fails unless all five runs' bytes, 335544320 in total, reached the peer.
  return Drained == Total * Runs ? 0 : 1;
}
