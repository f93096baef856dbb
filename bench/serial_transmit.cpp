// Transmit throughput: 64 MB through ComWriteChar into a socketpair that a
// reader thread drains. Prints MB/s.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/com_lines.h"
#include "serial/com.h"

int main() {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return 1;
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return 1;
  }
  constexpr size_t Total = 64u << 20;
  size_t Drained = 0;
  std::thread Reader([&] {
    static char Buffer[1 << 16];
    for (ssize_t Count; (Count = read(Pair[1], Buffer, sizeof Buffer)) > 0;) Drained += size_t(Count);
  });
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  auto Start = std::chrono::steady_clock::now();
  for (size_t Sent = 0; Sent < Total; ++Sent) ComWriteChar(uint8_t(Sent * 7));
  DelayMs(0);
  auto Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  ComClose(true);
  DetachComLine(1);
  close(Pair[0]);
  Reader.join();
  std::printf("serial_transmit: %.0f MB/s (%zu bytes drained)\n", Total / Seconds / 1e6, Drained);
  return Drained == Total ? 0 : 1;
}
