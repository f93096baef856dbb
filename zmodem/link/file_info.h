// The ZFILE file-information block and the conversions between DOS packed
// dates and ZModem times (octal seconds since 1970, local time taken as UTC).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The six fields of a DOS packed date and time (date in the high word).
struct DosDateTime {
  uint16_t Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
DosDateTime UnpackDosTime(uint32_t DosTime);
uint32_t PackDosTime(const DosDateTime& Fields);

int32_t DateToJulianDay(uint16_t Year, uint16_t Month, uint16_t Day);
void JulianDayToDate(int32_t JulianDay, uint16_t& Year, uint16_t& Month, uint16_t& Day);

// No date: what a received time of 0 (or none) gives. No DOS date is 0, since
// its month field is 1 to 12.
constexpr uint32_t NoDosTime = 0;

// "0" followed by the octal seconds since 1970 (just "0" for the epoch).
std::string DosTimeToOctal(uint32_t DosTime);
// The DOS date and time of an octal time: NoDosTime for 0, and times outside
// 1980-01-01 00:00:00 to 2107-12-31 23:59:58 taken as the nearer of the two.
uint32_t OctalToDosTime(std::string_view Octal);

// The part of a path after its last ":", "\" or "/": a bare file name.
std::string_view BareName(std::string_view Name);

// Writes name (lower case, no directory), 00h, decimal size, blank, octal
// time and 00h into Buffer (at least 1024 bytes); returns the length.
int16_t BuildFileInfo(std::string_view Name, int32_t Size, uint32_t DosTime, uint8_t* Buffer);

// What an incoming block says about the file offered.
struct IncomingFileInfo {
  std::string Name;          // upper case, drive and directories removed, at most 255 bytes
  std::string OfferedName;   // the same in the case the sender wrote it
  bool NameTooLong = false;  // the name had 256 bytes or more (and is cut in Name)
  int32_t Size = 0;
  bool SizeInRange = true;   // false when the size does not fit 0 to 2^31 - 1
  uint32_t Time = 0;         // DOS packed date and time; NoDosTime when the sender gave
                             // none, 0, or a field that is not octal
};

// Reads the first Count bytes of Buffer (nothing beyond them). The name runs
// to the first 00h however long it is, so the size and time are read where
// the sender put them.
IncomingFileInfo ReadFileInfo(const uint8_t* Buffer, uint16_t Count);
