// The file-information block: DOS dates to ZModem octal times and back, the
// block the sender builds, and what the receiver reads from an incoming block.
#include "zmodem/link/file_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Dos(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Minute,
             uint16_t Second) {
  return PackDosTime({Year, Month, Day, Hour, Minute, Second});
}

// The bytes of a literal, embedded 00h included.
template <size_t N>
std::string Raw(const char (&Literal)[N]) {
  return std::string(Literal, N - 1);
}

// An incoming block as raw bytes, in a receive buffer otherwise filled with
// Filler, as an earlier subpacket could have left it.
struct IncomingBlock {
  uint8_t Buffer[1024];
  uint16_t Count;
  IncomingBlock(std::string_view Bytes, uint8_t Filler = 0) {
    std::memset(Buffer, Filler, sizeof Buffer);
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
    Count = uint16_t(Bytes.size());
  }
  IncomingFileInfo Read() const { return ReadFileInfo(Buffer, Count); }
};

TEST(DosDateTime, PacksAndUnpacksTheBitLayout) {
  EXPECT_EQ(Dos(1980, 1, 1, 0, 0, 0), 0x00210000u);
  EXPECT_EQ(Dos(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
  DosDateTime F = UnpackDosTime(0xFF9FBF7Du);
  EXPECT_EQ(F.Year, 2107);
  EXPECT_EQ(F.Month, 12);
  EXPECT_EQ(F.Day, 31);
  EXPECT_EQ(F.Hour, 23);
  EXPECT_EQ(F.Minute, 59);
  EXPECT_EQ(F.Second, 58);
  EXPECT_EQ(Dos(1970, 1, 1, 0, 0, 0), Dos(2098, 1, 1, 0, 0, 0)) << "year field is modulo 128";
}

TEST(JulianDay, AgreesWithTheCivilCalendarInBothDirections) {
  using namespace std::chrono;
  EXPECT_EQ(DateToJulianDay(1970, 1, 1), 2440588);
  EXPECT_EQ(DateToJulianDay(2000, 1, 1), 2451545);
  for (sys_days Day = sys_days{1900y / 1 / 1}; Day <= sys_days{2200y / 12 / 31}; Day += days{1}) {
    year_month_day Ymd{Day};
    uint16_t Y = uint16_t(int(Ymd.year())), M = uint16_t(unsigned(Ymd.month())),
             D = uint16_t(unsigned(Ymd.day()));
    int32_t Expected = int32_t(Day.time_since_epoch().count()) + 2440588;
    ASSERT_EQ(DateToJulianDay(Y, M, D), Expected) << Y << "-" << M << "-" << D;
    uint16_t BackY, BackM, BackD;
    JulianDayToDate(Expected, BackY, BackM, BackD);
    ASSERT_EQ(BackY * 10000 + BackM * 100 + BackD, Y * 10000 + M * 100 + D) << Expected;
  }
}

struct OctalCase {
  uint32_t DosTime;
  const char* Octal;
};
const OctalCase OctalTimes[] = {
    {Dos(1980, 1, 1, 0, 0, 0), "02263523000"},
    {Dos(1999, 12, 31, 23, 59, 58), "07033241576"},
    {Dos(2000, 2, 29, 19, 0, 0), "07057013460"},
    {Dos(2021, 6, 15, 13, 45, 30), "014062127372"},
    {Dos(2038, 1, 19, 3, 14, 6), "017777777776"},
};

TEST(OctalTime, ConvertsBothWays) {
  for (const auto& C : OctalTimes) {
    EXPECT_EQ(DosTimeToOctal(C.DosTime), C.Octal) << std::hex << C.DosTime;
    EXPECT_EQ(OctalToDosTime(C.Octal), C.DosTime) << C.Octal;
  }
}

TEST(OctalTime, RoundTripsEveryRandomDosTimeFrom1980To2037) {
  std::mt19937 Random(1234);
  for (int I = 0; I < 20000; ++I) {
    uint16_t Year = uint16_t(1980 + Random() % 58), Month = uint16_t(1 + Random() % 12);
    uint16_t Day = uint16_t(1 + Random() % 28), Hour = uint16_t(Random() % 24);
    uint16_t Minute = uint16_t(Random() % 60), Second = uint16_t(2 * (Random() % 30));
    uint32_t T = Dos(Year, Month, Day, Hour, Minute, Second);
    ASSERT_EQ(OctalToDosTime(DosTimeToOctal(T)), T) << DosTimeToOctal(T);
  }
}

TEST(OctalTime, OddSecondsAreStoredOneSecondEarlier) {
  EXPECT_EQ(OctalToDosTime("07033241577"), Dos(1999, 12, 31, 23, 59, 58));
}

TEST(OctalTime, KeepsEveryTimeWithinTheDosRangeAndZeroMeansNoDate) {
  const OctalCase Cases[] = {
      {NoDosTime, ""},
      {NoDosTime, "0"},
      {NoDosTime, "0000000"},
      {Dos(1980, 1, 1, 0, 0, 0), "01"},                    // 1970-01-01 00:00:01
      {Dos(1980, 1, 1, 0, 0, 0), "02263522777"},           // 1979-12-31 23:59:59
      {Dos(1980, 1, 1, 0, 0, 2), "02263523002"},
      {Dos(2038, 1, 19, 3, 14, 8), "020000000000"},        // 2^31 seconds
      {Dos(2040, 5, 6, 7, 8, 10), "020424177732"},
      {Dos(2106, 2, 7, 6, 28, 14), "037777777776"},        // 2^32 - 2 seconds
      {Dos(2107, 12, 31, 23, 59, 58), "040344242176"},     // the last DOS time
      {Dos(2107, 12, 31, 23, 59, 58), "040344242200"},     // two seconds later
      {Dos(2107, 12, 31, 23, 59, 58), "0777777777777"},
      {Dos(2107, 12, 31, 23, 59, 58), "7777777777777777777777777777777777"},
  };
  for (const auto& C : Cases) EXPECT_EQ(OctalToDosTime(C.Octal), C.DosTime) << C.Octal;
}

TEST(ReadFileInfo, ATimeFieldThatIsNotOctalGivesNoDate) {
  struct TimeCase {
    std::string Block;
    uint32_t Time;
  };
  const uint32_t June = Dos(2021, 6, 15, 13, 45, 30);
  const TimeCase Cases[] = {
      {Raw("f\0" "5 014062127372"), June},
      {Raw("f\0" "5 014062127372 100644 0"), June},
      {Raw("f\0" "5 014062127372\0"), June},  // as the door sends it
      {Raw("f\0" "5 014062127372\0junk"), June},
      {Raw("f\0" "5 "), NoDosTime},  // an empty field
      {Raw("f\0" "5"), NoDosTime},
      {Raw("f\0" "5 0"), NoDosTime},
      {Raw("f\0" "5 0140621273729"), NoDosTime},
      {Raw("f\0" "5 01406212737x"), NoDosTime},
      {Raw("f\0" "5 1623764739"), NoDosTime},  // decimal seconds: 9 is not octal
      {Raw("f\0" "5 -0140621"), NoDosTime},
      {Raw("f\0" "5 2021-06-15"), NoDosTime},
  };
  for (const auto& C : Cases) {
    IncomingFileInfo Info = IncomingBlock(C.Block).Read();
    EXPECT_EQ(Info.Time, C.Time) << C.Block.substr(2);
    EXPECT_EQ(Info.Size, 5) << C.Block.substr(2);
  }
}

// After the time: mode, serial number, files and bytes left, then 00h, which
// ends the information for a receiver that reads the block in place; nothing
// is written after it.
TEST(BuildFileInfo, WritesNameSizeTimeModeSerialAndWhatIsLeftEndedByNul) {
  struct Case {
    OutgoingFileInfo File;
    std::string Expected;
  };
  const uint32_t Time = Dos(2021, 6, 15, 13, 45, 30);
  const Case Cases[] = {
      {{"FOO.ZIP", 12345, Time, 0100644, 3, 21000},
       Raw("foo.zip\0" "12345 014062127372 100644 0 3 21000\0")},
      {{"C:\\FILES\\Read.Me", 0, Dos(1980, 1, 1, 0, 0, 0), 0100444, 1, 0},
       Raw("read.me\0" "0 02263523000 100444 0 1 0\0")},
      {{"big.bin", 2147483647, Time, 0100755, 4000000000u, 9000000000ull},
       Raw("big.bin\0" "2147483647 014062127372 100755 0 4000000000 9000000000\0")},
  };
  for (const auto& C : Cases) {
    uint8_t Buffer[1024];
    std::memset(Buffer, 0xEE, sizeof Buffer);
    int16_t Length = BuildFileInfo(C.File, Buffer);
    ASSERT_EQ(size_t(Length), C.Expected.size()) << C.File.Name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), size_t(Length)), C.Expected);
    EXPECT_EQ(Buffer[Length], 0xEE) << C.File.Name;
  }
}

// The door's own reading of what it sends: the fields after the date change
// nothing it reads.
TEST(ReadFileInfo, ReadsTheSameFromABlockThatTellsTheBatch) {
  const uint32_t Time = Dos(2021, 6, 15, 13, 45, 30);
  uint8_t Bare[1024], Told[1024];
  std::memset(Bare, 0, sizeof Bare);
  std::string Plain = Raw("foo.zip\0" "12345 014062127372\0");
  std::memcpy(Bare, Plain.data(), Plain.size());
  int16_t Length = BuildFileInfo({"foo.zip", 12345, Time, 0100600, 2, 99999}, Told);
  IncomingFileInfo A = ReadFileInfo(Bare, uint16_t(Plain.size()));
  IncomingFileInfo B = ReadFileInfo(Told, uint16_t(Length));
  EXPECT_EQ(B.Name, A.Name);
  EXPECT_EQ(B.Size, A.Size);
  EXPECT_EQ(B.Time, A.Time);
  EXPECT_EQ(B.Time, Time);
  EXPECT_TRUE(B.SizeInRange);
}

TEST(ReadFileInfo, ReadsWhatTheSenderBuilt) {
  uint8_t Buffer[1024];
  uint32_t Time = Dos(2021, 6, 15, 13, 45, 30);
  int16_t Length = BuildFileInfo({"foo.zip", 12345, Time}, Buffer);
  IncomingFileInfo Info = ReadFileInfo(Buffer, uint16_t(Length));
  EXPECT_EQ(Info.Name, "FOO.ZIP");
  EXPECT_EQ(Info.Size, 12345);
  EXPECT_TRUE(Info.SizeInRange);
  EXPECT_EQ(Info.Time, Time);
}

TEST(ReadFileInfo, IgnoresModeSerialAndFurtherFields) {
  IncomingBlock Block(Raw("data.bin\0" "1000 14062127372 100644 0 3 5000"));
  IncomingFileInfo Info = Block.Read();
  EXPECT_EQ(Info.Name, "DATA.BIN");
  EXPECT_EQ(Info.Size, 1000);
  EXPECT_EQ(Info.Time, Dos(2021, 6, 15, 13, 45, 30));
}

TEST(ReadFileInfo, KeepsOnlyTheBareNameOfAnyPath) {
  const char* Names[] = {"C:\\UPLOAD\\Foo.Zip", "dir/foo.zip", "../../foo.zip", "a:foo.zip",
                         "x\\y/z:foo.zip"};
  for (const char* Name : Names) {
    IncomingBlock Block(std::string(Name) + Raw("\0" "5 0"));
    EXPECT_EQ(Block.Read().Name, "FOO.ZIP") << Name;
  }
}

// However long the name, the size and the time are read from after its 00h,
// where the sender put them; the name itself is kept to 255 bytes and said to
// be too long from 256 on (of the bare name: a long directory part is dropped).
TEST(ReadFileInfo, ReadsSizeAndTimeAfterTheRealEndOfALongName) {
  struct LongNameCase {
    std::string Name;
    bool TooLong;
  };
  const LongNameCase Cases[] = {
      {std::string(255, 'n'), false},
      {std::string(256, 'n'), true},
      {std::string(300, 'n'), true},
      {std::string(1000, 'n'), true},
      {std::string(600, 'd') + "/" + std::string(255, 'n'), false},
  };
  const uint32_t Time = Dos(2021, 6, 15, 13, 45, 30);
  for (const LongNameCase& C : Cases) {
    IncomingBlock Block(C.Name + Raw("\0" "77 ") + DosTimeToOctal(Time));
    IncomingFileInfo Info = Block.Read();
    EXPECT_EQ(Info.Name, std::string(255, 'N')) << C.Name.size();
    EXPECT_EQ(Info.NameTooLong, C.TooLong) << C.Name.size();
    EXPECT_EQ(Info.Size, 77) << C.Name.size();
    EXPECT_EQ(Info.Time, Time) << C.Name.size();
  }
}

TEST(ReadFileInfo, ReadsTheSizeFieldByteByByteUpToBlankOrZero) {
  EXPECT_EQ(IncomingBlock(Raw("f\0" "1:2 0")).Read().Size, 1 * 100 + 10 * 10 + 2);
  EXPECT_EQ(IncomingBlock(Raw("f\0" "42")).Read().Size, 42);
  EXPECT_EQ(IncomingBlock(Raw("f\0" "\0" "0")).Read().Size, 0);
}

// The size as offered is kept whole, so that an offer past what ZModem or the
// door reaches is refused for the right reason.
TEST(ReadFileInfo, ReportsASizeThatDoesNotFit31Bits) {
  struct SizeCase {
    const char* Digits;
    bool InRange;
    uint64_t Offered;
    FileReason Refusal;
  };
  const SizeCase Sizes[] = {
      {"2147483647", true, 2147483647u, FileReason::Unknown},
      {"2147483648", false, 2147483648u, FileReason::TooLargeForDoor},
      {"4294967295", false, 4294967295u, FileReason::TooLargeForDoor},
      {"4294967296", false, 4294967296u, FileReason::TooLargeForZmodem},
      {"5368709120", false, 5368709120u, FileReason::TooLargeForZmodem},
      {"99999999999999999999999", false, UINT64_MAX, FileReason::TooLargeForZmodem},
      {"-5", false, 0, FileReason::Unknown},
  };
  for (const auto& C : Sizes) {
    IncomingFileInfo Info = IncomingBlock(Raw("f\0") + C.Digits + " 0").Read();
    EXPECT_EQ(Info.SizeInRange, C.InRange) << C.Digits;
    EXPECT_EQ(Info.OfferedSize, C.Offered) << C.Digits;
    EXPECT_EQ(SizeRefusal(Info.OfferedSize), C.Refusal) << C.Digits;
    if (C.InRange) {
      EXPECT_EQ(Info.Size, 2147483647);
    }
  }
}

TEST(ReadFileInfo, EndsAtTheBytesReceivedNotAtWhatTheBufferHeldBefore) {
  // The block ends with its time digits; an earlier subpacket left digits behind.
  IncomingBlock Block(Raw("f\0" "12 02263523"), '7');
  EXPECT_EQ(Block.Read().Time, OctalToDosTime("02263523"));
  IncomingBlock SizeOnly(Raw("f\0" "12"), '3');
  EXPECT_EQ(SizeOnly.Read().Size, 12);
  IncomingBlock NameOnly(Raw("foo"), '1');
  IncomingFileInfo Info = NameOnly.Read();
  EXPECT_EQ(Info.Name, "FOO");
  EXPECT_EQ(Info.Size, 0);
}

// A receiver that reads the block in place, up to the end of its buffer rather
// than to the count received, finds the time ended by the block's own 00h and
// not run on into the octal digits an earlier data subpacket left there.
TEST(BuildFileInfo, TheBlockReadInPlaceOverAnEarlierSubpacketKeepsItsTime) {
  const uint32_t Time = Dos(2001, 2, 3, 4, 5, 6);
  for (uint8_t Left : {uint8_t('5'), uint8_t('0'), uint8_t(' ')}) {
    uint8_t Buffer[1024];
    std::memset(Buffer, Left, sizeof Buffer);
    BuildFileInfo({"second.bin", 4096, Time}, Buffer);
    IncomingFileInfo Info = ReadFileInfo(Buffer, sizeof Buffer);
    EXPECT_EQ(Info.Time, Time) << "left behind: " << char(Left);
    EXPECT_EQ(Info.Size, 4096);
  }
}

// Blocks of every length made of the bytes that steer the reader; each sits in
// storage of exactly its length, so a read past the end shows (under the
// address sanitizer, as a fault).
TEST(ReadFileInfo, NeverReadsBeyondTheBytesReceived) {
  const char Pieces[] = {'\0', ' ', '0', '7', '9', 'a', '/', ':'};
  std::mt19937 Random(99);
  for (int Count = 0; Count <= 1024; ++Count) {
    std::vector<uint8_t> Block(static_cast<size_t>(Count));
    for (uint8_t& B : Block) B = uint8_t(Pieces[Random() % sizeof Pieces]);
    IncomingFileInfo Info = ReadFileInfo(Block.data(), uint16_t(Count));
    EXPECT_LE(Info.Name.size(), 255u);
    EXPECT_TRUE(!Info.SizeInRange || Info.Size >= 0);
  }
}

}  // namespace
