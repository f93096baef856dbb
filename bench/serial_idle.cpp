// Waiting on a silent line: 10 s of the link layer's wait loop (ComCharReady,
// ComCarrier, tick count) on a socketpair nobody writes to, then the user and
// system CPU time it took as a share of one core.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench/com1_socketpair.h"
#include "platform/pc/clock.h"
#include "platform/pc/wait.h"

static double CpuSeconds() {
  rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

int main() {
  Com1Line Line = OpenCom1OnSocketpair();
  if (Line.Peer < 0) return 1;
  double CpuBefore = CpuSeconds();
  uint32_t Start = ReadTickCount();
  uint32_t Deadline = Start + 182;  // 10 s
  long Polls = 0;
  while (!ComCharReady() && ComCarrier() && ReadTickCount() <= Deadline) ++Polls;
  double Cpu = CpuSeconds() - CpuBefore;
  double Elapsed = (ReadTickCount() - Start) * 65536.0 / 1193182.0;
  CloseCom1(Line);
  std::printf("serial_idle: %.2f%% of a core over %.1f s (%ld polls)\n", 100 * Cpu / Elapsed,
              Elapsed, Polls);
  return 0;
}
