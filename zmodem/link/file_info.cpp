// The file-information block of ZFILE and the DOS date and time conversions.
//
// ZModem times are seconds since 1970-01-01 00:00:00 written in octal. DOS dates
// and times are local time, and they are converted as if they were UTC: no zone
// offset is applied either way, so a file keeps the clock reading it had.
// Day numbers are Julian Day Numbers (2440588 is 1970-01-01).
//
// A received time is kept within what a DOS date can hold: earlier times are
// read as 1980-01-01 00:00:00 and later ones as 2107-12-31 23:59:58, instead of
// wrapping round the 128 years of the year field. A time of 0, none at all, or
// a time field that is not octal gives NoDosTime: the sender did not say.
//
// A block sent goes on after the date with the file's mode, a serial number of
// 0, and the files and bytes of the batch still to go, the offered file
// included: the layout receivers read to show "file 2 of 3" and the batch's
// time to go. A block received is read up to its date; the rest is ignored.
#include "zmodem/link/file_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t UnixEpochDay = 2440588;
constexpr int32_t SecondsPerDay = 86400;
constexpr size_t MaxNameLength = 255;
constexpr int64_t FirstDosSecond = 315532800;   // 1980-01-01 00:00:00
constexpr int64_t LastDosSecond = 4354819198;   // 2107-12-31 23:59:58

char ToLower(char C) { return C >= 'A' && C <= 'Z' ? char(C + 32) : C; }
char ToUpper(char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; }

int AppendText(uint8_t* Buffer, int Length, std::string_view Text) {
  std::memcpy(Buffer + Length, Text.data(), Text.size());
  return Length + int(Text.size());
}

// The size field: decimal digits, each byte adding (byte - 30h) to ten times
// the value. Kept wide so that a size beyond 31 bits is noticed, not wrapped.
struct SizeReader {
  int64_t Value = 0;
  bool Overflow = false;
  void Add(uint8_t Byte) {
    Value = Value * 10 + (int(Byte) - 0x30);
    if (Value > INT64_C(1) << 40 || Value < -(INT64_C(1) << 40)) Overflow = true, Value = 0;
  }
  bool InRange() const { return !Overflow && Value >= 0 && Value <= INT32_MAX; }
  uint64_t Offered() const { return Overflow ? UINT64_MAX : Value < 0 ? 0 : uint64_t(Value); }
};

}  // namespace

std::string_view BareName(std::string_view Name) {
  size_t Cut = Name.find_last_of(":\\/");
  return Cut == std::string_view::npos ? Name : Name.substr(Cut + 1);
}

DosDateTime UnpackDosTime(uint32_t DosTime) {
  uint16_t Date = uint16_t(DosTime >> 16), Time = uint16_t(DosTime);
  DosDateTime F;
  F.Year = uint16_t((Date >> 9) + 1980);
  F.Month = (Date >> 5) & 0x0F;
  F.Day = Date & 0x1F;
  F.Hour = Time >> 11;
  F.Minute = (Time >> 5) & 0x3F;
  F.Second = uint16_t((Time & 0x1F) * 2);
  return F;
}

uint32_t PackDosTime(const DosDateTime& F) {
  uint16_t Date = uint16_t((F.Year - 1980) * 512 + F.Month * 32 + F.Day);
  uint16_t Time = uint16_t(F.Hour * 2048 + F.Minute * 32 + F.Second / 2);
  return uint32_t(Date) << 16 | Time;
}

int32_t DateToJulianDay(uint16_t Year, uint16_t Month, uint16_t Day) {
  int32_t Y = Year, M = Month;
  if (M <= 2) {
    Y -= 1;
    M += 12;
  }
  M -= 3;
  int32_t Century = Y / 100, YearOfCentury = Y % 100;
  return (146097 * Century) / 4 + (1461 * YearOfCentury) / 4 + (153 * M + 2) / 5 + Day + 1721119;
}

void JulianDayToDate(int32_t JulianDay, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int32_t J = 4 * (JulianDay - 1721119) - 1;
  int32_t Century = J / 146097;
  int32_t D = 4 * ((J % 146097) / 4) + 3;
  int32_t Y = D / 1461;
  int32_t E = ((D % 1461) + 4) / 4;
  int32_t F = 5 * E - 3;
  int32_t M = F / 153;
  Day = uint16_t(((F % 153) + 5) / 5);
  if (M >= 10) {
    Y += 1;
    Month = uint16_t(M - 9);
  } else {
    Month = uint16_t(M + 3);
  }
  Year = uint16_t(100 * Century + Y);
}

std::string DosTimeToOctal(uint32_t DosTime) {
  DosDateTime F = UnpackDosTime(DosTime);
  uint32_t Days = uint32_t(DateToJulianDay(F.Year, F.Month, F.Day) - UnixEpochDay);
  uint32_t Seconds = Days * SecondsPerDay + F.Hour * 3600u + F.Minute * 60u + F.Second;
  char Digits[12];
  int First = 12;
  for (; Seconds != 0; Seconds >>= 3) Digits[--First] = char('0' + (Seconds & 7));
  std::string Text(1, '0');
  return Text.append(Digits + First, Digits + 12);
}

uint32_t OctalToDosTime(std::string_view Octal) {
  int64_t Value = 0;  // held below 2^36, so a long text cannot overflow it
  for (char C : Octal)
    Value = std::clamp<int64_t>(Value * 8 + (uint8_t(C) - 0x30), 0, LastDosSecond + 1);
  if (Value == 0) return NoDosTime;
  Value = std::clamp(Value, FirstDosSecond, LastDosSecond);
  int32_t Days = int32_t(Value / SecondsPerDay), Rest = int32_t(Value % SecondsPerDay);
  DosDateTime F;
  JulianDayToDate(Days + UnixEpochDay, F.Year, F.Month, F.Day);
  F.Hour = uint16_t(Rest / 3600);
  F.Minute = uint16_t((Rest % 3600) / 60);
  F.Second = uint16_t(Rest % 60);
  return PackDosTime(F);
}

FileReason SizeRefusal(uint64_t Size) {
  if (Size >= uint64_t(1) << 32) return FileReason::TooLargeForZmodem;
  if (Size > uint64_t(INT32_MAX)) return FileReason::TooLargeForDoor;
  return FileReason::Unknown;
}

int16_t BuildFileInfo(const OutgoingFileInfo& File, uint8_t* Buffer) {
  std::string_view Bare = BareName(File.Name).substr(0, MaxNameLength);
  int Length = 0;
  for (char C : Bare) Buffer[Length++] = uint8_t(ToLower(C));
  Buffer[Length++] = 0;
  Length = AppendText(Buffer, Length, std::to_string(uint32_t(File.Size)));
  Buffer[Length++] = ' ';
  Length = AppendText(Buffer, Length, DosTimeToOctal(File.Time));
  // Receivers that show a batch ("file 2 of 3", the time to go) read these;
  // those that stop after the date are not affected.
  char Rest[64];
  std::snprintf(Rest, sizeof Rest, " %o 0 %u %llu", unsigned(File.Mode), unsigned(File.FilesLeft),
                static_cast<unsigned long long>(File.BytesLeft));
  Length = AppendText(Buffer, Length, Rest);
  // The information ends with 00h: a receiver that reads its buffer in place,
  // without a terminator of its own, would otherwise read the time on into
  // whatever the buffer still holds from the last subpacket.
  Buffer[Length++] = 0;
  return int16_t(Length);
}

IncomingFileInfo ReadFileInfo(const uint8_t* Buffer, uint16_t Count) {
  IncomingFileInfo Info;
  size_t Position = 0;
  std::string Name;
  for (; Position < Count && Buffer[Position] != 0; ++Position) Name += char(Buffer[Position]);
  std::string_view Bare = BareName(Name);
  Info.NameTooLong = Bare.size() > MaxNameLength;
  Info.OfferedName = Bare.substr(0, MaxNameLength);
  for (char C : Info.OfferedName) Info.Name += ToUpper(C);
  ++Position;

  SizeReader Size;
  for (; Position < Count && Buffer[Position] != ' ' && Buffer[Position] != 0; ++Position)
    Size.Add(Buffer[Position]);
  Info.SizeInRange = Size.InRange();
  Info.Size = Info.SizeInRange ? int32_t(Size.Value) : 0;
  Info.OfferedSize = Size.Offered();
  ++Position;

  std::string Time;
  for (; Position < Count && Buffer[Position] >= '0' && Buffer[Position] <= '7'; ++Position)
    Time += char(Buffer[Position]);
  bool FieldEnded = Position >= Count || Buffer[Position] == ' ' || Buffer[Position] == 0;
  Info.Time = FieldEnded ? OctalToDosTime(Time) : NoDosTime;
  return Info;
}
