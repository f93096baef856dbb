// DOS packed dates and times and the host's file times.
//
// The packed form holds the date in the high word (year - 1980, month, day)
// and the time in the low word (hour, minute, second / 2). A DOS file time is
// local time, so both directions go through the host's local-time rules.
#include "platform/dos/dos.h"

namespace {

constexpr int FirstDosYear = 1980;
constexpr int LastDosYear = 2107;

uint32_t PackDosTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  uint32_t Date = uint32_t((Year - FirstDosYear) << 9 | Month << 5 | Day);
  uint32_t Time = uint32_t(Hour << 11 | Minute << 5 | Second / 2);
  return Date << 16 | Time;
}

}  // namespace

uint32_t DosTimeFromHost(time_t HostTime) {
  tm Local{};
  if (!localtime_r(&HostTime, &Local)) return PackDosTime(FirstDosYear, 1, 1, 0, 0, 0);
  int Year = Local.tm_year + 1900;
  if (Year < FirstDosYear) return PackDosTime(FirstDosYear, 1, 1, 0, 0, 0);
  if (Year > LastDosYear) return PackDosTime(LastDosYear, 12, 31, 23, 59, 58);
  return PackDosTime(Year, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
}

time_t HostTimeFromDos(uint32_t DosTime) {
  uint16_t Date = uint16_t(DosTime >> 16);
  uint16_t Time = uint16_t(DosTime);
  tm Local{};
  Local.tm_year = (Date >> 9) + FirstDosYear - 1900;
  Local.tm_mon = ((Date >> 5) & 15) - 1;
  Local.tm_mday = Date & 31;
  Local.tm_hour = Time >> 11;
  Local.tm_min = (Time >> 5) & 63;
  Local.tm_sec = (Time & 31) * 2;
  Local.tm_isdst = -1;
  return mktime(&Local);
}

uint32_t DosCurrentTime() { return DosTimeFromHost(time(nullptr)); }
