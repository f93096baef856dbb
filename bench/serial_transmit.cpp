// Transmit throughput: 64 MB through ComWriteChar into a socketpair that a
// reader thread drains, five times. Prints the median and the best MB/s.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/com_lines.h"
#include "serial/com.h"

int main() {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return 1;
  int Buffer = 4 << 20;  // room for bursts, so that neither side waits for the other's turn
  for (int Fd : Pair) {
    setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &Buffer, sizeof Buffer);
    setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
  }
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return 1;
  }
  constexpr size_t Total = 64u << 20;
  constexpr int Runs = 5;
  size_t Drained = 0;
  std::thread Reader([&] {
    static char Buffer[1 << 16];
    for (ssize_t Count; (Count = read(Pair[1], Buffer, sizeof Buffer)) > 0;) Drained += size_t(Count);
  });
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  std::vector<double> Rates;
  for (int Run = 0; Run < Runs; ++Run) {
    auto Start = std::chrono::steady_clock::now();
    for (size_t Sent = 0; Sent < Total; ++Sent) ComWriteChar(uint8_t(Sent * 7));
    DelayMs(0);
    auto Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Rates.push_back(Total / Seconds / 1e6);
  }
  ComClose(true);
  DetachComLine(1);
  close(Pair[0]);
  Reader.join();
  std::sort(Rates.begin(), Rates.end());
  std::printf("serial_transmit: median %.0f MB/s, best %.0f MB/s (%d x 64 MB)\n", Rates[Runs / 2],
              Rates.back(), Runs);
  return Drained == Total * Runs ? 0 : 1;
}
