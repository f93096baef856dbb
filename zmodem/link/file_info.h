// The ZFILE file-information block and the conversions between DOS packed
// dates and ZModem times (octal seconds since 1970, local time taken as UTC).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "board/file_record.h"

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

// Why a file of Size bytes cannot be moved: TooLargeForZmodem from 4 GiB,
// where ZModem's 32-bit file positions end, TooLargeForDoor from 2 GiB, past
// the 31 bits this door counts a file's bytes in; Unknown for a size that fits.
FileReason SizeRefusal(uint64_t Size);

// What the block of a file offered tells.
struct OutgoingFileInfo {
  std::string_view Name;      // a path or a bare name; the block carries the bare name
  int32_t Size = 0;
  uint32_t Time = 0;          // DOS packed date and time
  uint32_t Mode = 0100644;    // the host's file type and permission bits
  uint32_t FilesLeft = 1;     // files of the batch still to go, this one included
  uint64_t BytesLeft = 0;     // their bytes
};

// Writes name (lower case, no directory), 00h, and then, each after a blank,
// decimal size, octal time, octal mode, serial number 0, files left and bytes
// left, and 00h into Buffer (at least 1024 bytes); returns the length.
int16_t BuildFileInfo(const OutgoingFileInfo& File, uint8_t* Buffer);

// What an incoming block says about the file offered.
struct IncomingFileInfo {
  std::string Name;          // upper case, drive and directories removed, at most 255 bytes
  std::string OfferedName;   // the same in the case the sender wrote it
  bool NameTooLong = false;  // the name had 256 bytes or more (and is cut in Name)
  int32_t Size = 0;
  bool SizeInRange = true;   // false when the size does not fit 0 to 2^31 - 1
  uint64_t OfferedSize = 0;  // the size as written; UINT64_MAX past 2^40, 0 when it reads negative
  uint32_t Time = 0;         // DOS packed date and time; NoDosTime when the sender gave
                             // none, 0, or a field that is not octal
};

// Reads the first Count bytes of Buffer (nothing beyond them). The name runs
// to the first 00h however long it is, so the size and time are read where
// the sender put them.
IncomingFileInfo ReadFileInfo(const uint8_t* Buffer, uint16_t Count);
