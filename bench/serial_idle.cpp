// Waiting on a silent line: 10 s of the link layer's wait loop (ComCharReady,
// ComCarrier, tick count) on a socketpair nobody writes to, then the user and
// system CPU time it took as a share of one core.
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/com_lines.h"
#include "serial/com.h"

static double CpuSeconds() {
  rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

int main() {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return 1;
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return 1;
  }
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  double CpuBefore = CpuSeconds();
  uint32_t Start = ReadTickCount();
  uint32_t Deadline = Start + 182;  // 10 s
  long Polls = 0;
  while (!ComCharReady() && ComCarrier() && ReadTickCount() <= Deadline) ++Polls;
  double Cpu = CpuSeconds() - CpuBefore;
  double Elapsed = (ReadTickCount() - Start) * 65536.0 / 1193182.0;
  ComClose(true);
  DetachComLine(1);
  std::printf("serial_idle: %.2f%% of a core over %.1f s (%ld polls)\n", 100 * Cpu / Elapsed,
              Elapsed, Polls);
  return 0;
}
