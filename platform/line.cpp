// Opening host lines by name.
#include "platform/line.h"

#include <time.h>

void SleepMs(uint32_t Ms) {
  timespec Interval{time_t(Ms / 1000), long(Ms % 1000) * 1'000'000L};
  // A signal cuts nanosleep short and leaves the unslept rest in Interval, so the next round
  // sleeps only that.
  while (nanosleep(&Interval, &Interval) != 0) {
  }
}

std::unique_ptr<HostLine> OpenHostLine(std::string_view Value, std::string& Reason) {
  Reason = std::string(Value) + ": no such line";
  return nullptr;
}
