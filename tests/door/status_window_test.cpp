// The status window on the in-memory screen: the panel with its direction, every
// field at its place and width, the progress figures and bar, and the one-shot
// status line.
#include "door/status_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "door/status_window_image.h"
#include "platform/pc/clock.h"
#include "platform/console/screen.h"
#include "platform/pc/wait.h"
#include "zmodem/link/state.h"

namespace {
// Full block and light shade in code page 437, the filled and the empty cell of the bar.
constexpr uint8_t Full = 0xDB, Shade = 0xB0;

// Column and Row count from 1 on the whole screen, not inside the window.
std::string TextAt(int Column, int Row, int Length) {
  std::string Text;
  for (int At = 0; At < Length; ++At) Text += char(ScreenCellAt(Column + At, Row).Character);
  return Text;
}

// Counts matches wherever they stand in the range. Callers pass the exact range they expect to be
// filled, so a count equal to Length proves that each cell matches.
int CountAt(int Column, int Row, int Length, uint8_t Character) {
  int Count = 0;
  for (int At = 0; At < Length; ++At) Count += ScreenCellAt(Column + At, Row).Character == Character;
  return Count;
}

class StatusWindowTest : public ::testing::Test {
 protected:
  // Screen, Transfer and Engine are globals that keep their values from test to test, so each is
  // reset. The window is opened last, because clearing Screen afterwards would wipe the panel.
  void SetUp() override {
    setenv("QVRZ_CONSOLE", "none", 1);
    UseSimulatedClock();
    Screen = {};
    Transfer = {};
    Engine = {};
    Engine.LineSpeed = 2400;
    OpenStatusWindow(true);
  }
  // The choice of clock outlasts the test, so it is undone for whatever runs next in the same
  // process.
  void TearDown() override { UseRealClock(); }

  // Starts the file Seconds ago, in the middle of a second's ticks.
  static void StartSecondsAgo(int32_t Seconds) {
    // At 18 ticks a second, the extra 9 keep the start half a second away from either boundary: 10
    // seconds become 189 ticks, and 189 / 18 is 10. A negative count wraps in unsigned arithmetic
    // and gives a start later than now.
    Transfer.StartTick = int32_t(ReadTickCount() - uint32_t(18 * Seconds + 9));
  }
};
}  // namespace

TEST_F(StatusWindowTest, OpenDrawsThePanelAndNamesTheDirection) {
  EXPECT_EQ(TextAt(53, 5, 11), "Downloading");
  EXPECT_EQ(ScreenCellAt(53, 5).Attribute, 0x70);
  // The image counts from 0 and the screen from 1, so column 16 of row 12 is [11][15].
  EXPECT_EQ(ScreenCellAt(16, 12), StatusScreenImage[11][15]);
  EXPECT_EQ(ScreenCellAt(66, 20), (ScreenCell{0xDB, 0x08}));
  EXPECT_EQ(ScreenCellAt(15, 6), (ScreenCell{' ', 0x0F}));

  Screen = {};
  // A marker one column left of the window, whose left edge is 15; it would vanish if opening
  // cleared the whole screen.
  ScreenPutCell(14, 5, {'x', 0x1F});
  OpenStatusWindow(false);
  // Padded to the 11 cells of "Downloading", so either word covers the other.
  EXPECT_EQ(TextAt(53, 5, 11), " Uploading ");
  EXPECT_EQ(ScreenCellAt(14, 5), (ScreenCell{'x', 0x1F})) << "cells outside the window stay";
  EXPECT_EQ(Screen.WindowLeft, 15);
  EXPECT_EQ(Screen.WindowBottom, 20);
  EXPECT_EQ(Screen.CursorX, 20);
  EXPECT_EQ(Screen.CursorY, 4);
}

TEST_F(StatusWindowTest, FileInfoFillsEveryPerFileField) {
  Transfer.FileName = "REPORT.ZIP";
  Transfer.CrcKind = "CRC-32";
  Transfer.EstimatedSeconds = 725;
  Transfer.ErrorCount = 3;
  Transfer.FileSize = 123456;
  // The Bytes field shows the offset plus what this transfer moved: 1000 + 24 is 1024.
  Transfer.StartOffset = 1000;
  Transfer.BytesDone = 24;
  ShowFileInfo();
  EXPECT_EQ(TextAt(34, 8, 11), "REPORT.ZIP ");
  EXPECT_EQ(TextAt(32, 10, 6), "CRC-32");
  EXPECT_EQ(TextAt(32, 11, 5), "12:05");
  EXPECT_EQ(TextAt(32, 12, 5), "00:00");
  EXPECT_EQ(TextAt(32, 13, 5), "    3");
  EXPECT_EQ(TextAt(56, 12, 7), " 123456");
  EXPECT_EQ(TextAt(56, 13, 7), "   1024");
  // The row depends on the column: the cells looked at are (34, 8), (32, 12) and (56, 12).
  for (int Column : {34, 32, 56}) EXPECT_EQ(ScreenCellAt(Column, Column == 34 ? 8 : 12).Attribute, 0x78) << Column;
  EXPECT_EQ(ScreenCellAt(31, 12).Attribute, 0x70) << "the label's row keeps its own attribute";
}

struct DispositionCase { int Disposition; const char* Shown; };
const DispositionCase DispositionCases[] = {
    {0, "SHORTER1.TXT (New)            "},
    {1, "SHORTER1.TXT (Resume)         "},
    {2, "SHORTER1.TXT (Replace)        "},
    {7, "SHORTER1.TXT                  "},  // no word: the name's field still blanks the longer tail
};

TEST_F(StatusWindowTest, DispositionWordBlanksTheTailOfALongerName) {
  for (const auto& C : DispositionCases) {
    // The longer name is shown first in each round, so that cells the shorter text fails to blank
    // would still hold its letters.
    Transfer.FileName = "LONGER-NAME.DAT";
    Transfer.Disposition = FileDisposition::New;
    ShowFileInfo();
    Transfer.FileName = "SHORTER1.TXT";
    Transfer.Disposition = FileDisposition(C.Disposition);
    ShowFileInfo();
    EXPECT_EQ(TextAt(34, 8, int(strlen(C.Shown))), C.Shown) << "disposition " << C.Disposition;
  }
}

TEST_F(StatusWindowTest, ANameWiderThanTheWindowContinuesOnTheNextRow) {
  // The name starts in column 34 and the window ends in column 66, which leaves 33 cells. The rest
  // goes on in column 15, the window's left edge, one row down.
  Transfer.FileName = std::string(33, 'N') + "TAIL";
  ShowFileInfo();
  EXPECT_EQ(TextAt(34, 8, 33), std::string(33, 'N'));
  EXPECT_EQ(TextAt(15, 9, 10), "TAIL (New)");
}

struct ZeroPadCase { uint16_t Value; int Width; const char* Text; };
const ZeroPadCase ZeroPadCases[] = {
    {5, 2, "05"}, {0, 2, "00"}, {12, 2, "12"}, {123, 2, "123"}, {65535, 2, "65535"}, {7, 4, "0007"}, {7, 0, "7"},
};

// Width is a minimum: 7 in 4 gives "0007", while 123 in 2 keeps its three digits.
TEST(ZeroPad, FillsWithZerosAndNeverCuts) {
  for (const auto& C : ZeroPadCases) EXPECT_EQ(ZeroPad(C.Value, C.Width), C.Text) << C.Value << " in " << C.Width;
}

// Minutes are not carried into hours, so 6000 seconds take six characters, one more than the usual
// five.
struct ElapsedCase { int32_t Seconds; const char* Shown; };
const ElapsedCase ElapsedCases[] = {
    {0, "00:00"}, {59, "00:59"}, {725, "12:05"}, {6000, "100:00"},
    {-100, "00:00"},  // a count that ran backwards shows no time
};

TEST_F(StatusWindowTest, ElapsedTimeIsMinutesAndSecondsOfEighteenTicks) {
  for (const auto& C : ElapsedCases) {
    StartSecondsAgo(C.Seconds);
    ShowProgress();
    EXPECT_EQ(TextAt(32, 12, int(strlen(C.Shown))), C.Shown) << C.Seconds << " seconds";
  }
}

// Efficiency is the rate as a percentage of the speed divided by 10: 2160 bytes in 10 seconds are
// 216 a second, and 216 of 240 is 90. A speed of 9 divides down to 0, which leaves nothing to
// compare with.
struct RateCase { int32_t Speed; int32_t BytesDone; int32_t Seconds; const char* Rate; const char* Efficiency; };
const RateCase RateCases[] = {
    {2400, 2160, 10, "  216", "  90"},
    {57600, 5760, 1, " 5760", " 100"},  // the line full
    {2400, 3000, 10, "  300", "    "},  // faster than the line's nominal rate: no share of it
    {57600, 57600, 1, "57600", "    "},
    {300, 5000, 1, " 5000", "    "},
    {2400, 5000, 0, "     ", "    "},   // within the first second: not known yet
    {2400, 0, 3, "    0", "   0"},      // a stalled line is known to move nothing
    {9, 1000, 1, " 1000", "    "},      // no characters a second to compare with
    {-9, 1000, 1, " 1000", "    "},
    {-100, 1000, 1, " 1000", "    "},   // a negative line has no capacity
    {115200, 20000000, 2, "10000000", "    "},  // a socket's rate, in full
};
TEST_F(StatusWindowTest, ProgressShowsRateAndEfficiencyOfTheLine) {
  // The window is not reopened between cases, so the blank rate at 0 seconds also has to erase the
  // " 5000" of the case before it.
  for (const auto& C : RateCases) {
    Engine.LineSpeed = C.Speed;
    Transfer.BytesDone = C.BytesDone;
    StartSecondsAgo(C.Seconds);
    ShowProgress();
    EXPECT_EQ(TextAt(58, 11, int(strlen(C.Rate))), C.Rate) << "speed " << C.Speed << " bytes " << C.BytesDone;
    EXPECT_EQ(TextAt(32, 14, 4), C.Efficiency) << "speed " << C.Speed << " bytes " << C.BytesDone;
    EXPECT_EQ(TextAt(36, 14, 1), "%");
  }
}

// Every field blanks what its last, longer text left: the figures of a 10 MB
// file leave no digit behind in those of a 120-byte one, nor a fast rate in a
// rate not yet known.
TEST_F(StatusWindowTest, AShorterFigureLeavesNoDigitOfTheLongerOneBefore) {
  Transfer.FileName = "BIG.BIN";
  // Eight digits in a field of seven, the overflow that the smaller file has to clean up.
  Transfer.FileSize = 10485760;
  Transfer.EstimatedSeconds = 6000;
  ShowFileInfo();
  Transfer.BytesDone = 10485760;
  Engine.LineSpeed = 2400;
  StartSecondsAgo(1);
  ShowProgress();
  EXPECT_EQ(TextAt(56, 12, 8), "10485760");
  EXPECT_EQ(TextAt(58, 11, 8), "10485760");

  // Transfer is reset but Screen is not, so the big file's figures are still there to be
  // overwritten.
  Transfer = {};
  Transfer.FileName = "SMALL.TXT";
  Transfer.FileSize = 120;
  Transfer.BlockSize = 1024;
  StartSecondsAgo(0);
  ShowFileInfo();
  Transfer.BytesDone = 120;
  ShowProgress();
  EXPECT_EQ(TextAt(56, 12, 9), "    120  ");
  EXPECT_EQ(TextAt(56, 13, 9), "    120  ");
  EXPECT_EQ(TextAt(58, 11, 7), "       ") << "the rate of the first second is not known";
  EXPECT_EQ(TextAt(32, 11, 6), "00:00 ") << "after 100:00";
  EXPECT_EQ(TextAt(34, 8, 20), "SMALL.TXT (New)     ");
}

// Time left is the size less the offset and the bytes done, over the measured rate. For the
// resumed file that is 10000 - 5000 - 1000 = 4000 bytes at 100 a second, or 40 seconds.
struct TimeLeftCase { int32_t FileSize; int32_t StartOffset; int32_t BytesDone; int32_t Seconds; const char* Shown; };
const TimeLeftCase TimeLeftCases[] = {
    {10000, 0, 1000, 10, "01:30"},     // 100 bytes a second, 9000 to go
    {10000, 5000, 1000, 10, "00:40"},  // a resumed file: only what is left of it
    {10000, 0, 1000, 0, "16:40"},      // no rate yet: the estimate from the line speed
    {10000, 0, 0, 5, "16:40"},         // a stalled line: the estimate stays
    {10000, 0, 10000, 10, "00:00"},
};

TEST_F(StatusWindowTest, TheEstimatedTimeIsTheTimeLeftAtTheMeasuredRate) {
  for (const auto& C : TimeLeftCases) {
    Transfer = {};
    Transfer.FileSize = C.FileSize;
    Transfer.StartOffset = C.StartOffset;
    // 1000 seconds read 16:40, which none of the measured rates gives, so that text proves the
    // estimate was used.
    Transfer.EstimatedSeconds = 1000;
    ShowFileInfo();
    Transfer.BytesDone = C.BytesDone;
    StartSecondsAgo(C.Seconds);
    ShowProgress();
    EXPECT_EQ(TextAt(32, 11, 5), C.Shown) << C.BytesDone << " bytes in " << C.Seconds << " s";
  }
}

TEST_F(StatusWindowTest, ProgressShowsTheCountersRightAligned) {
  Transfer.ErrorCount = 12;
  Transfer.BlockSize = 1024;
  // The sum, 2100000000, still fits a signed 32-bit number, whose limit is 2147483647.
  Transfer.StartOffset = 2000000000;
  Transfer.BytesDone = 100000000;
  ShowProgress();
  EXPECT_EQ(TextAt(32, 13, 5), "   12");
  EXPECT_EQ(TextAt(58, 10, 5), " 1024");
  EXPECT_EQ(TextAt(56, 13, 10), "2100000000") << "a number wider than its field is written whole";
}

struct BarCase { int Percent; int FullCells; };
// Cells are 46 times the percentage over 100, rounded: 1% is 0.46 and gives none, 2% is 0.92 and
// gives one, 25% is 11.5 and gives 12. Above 100 the bar stays at 46.
const BarCase BarCases[] = {{0, 0}, {1, 0}, {2, 1}, {25, 12}, {50, 23}, {75, 35}, {99, 46}, {100, 46}, {255, 46}};

TEST_F(StatusWindowTest, ProgressBarRoundsToTheNearestCell) {
  for (const auto& C : BarCases) {
    // The bar is drawn at the cursor, which counts inside the window: (3, 12) in a window starting
    // at (15, 5) is screen cell (17, 16).
    ScreenGotoXY(3, 12);
    DrawProgressBar(46, uint8_t(C.Percent));
    EXPECT_EQ(CountAt(17, 16, C.FullCells, Full), C.FullCells) << C.Percent << "%";
    EXPECT_EQ(CountAt(17 + C.FullCells, 16, 46 - C.FullCells, Shade), 46 - C.FullCells) << C.Percent << "%";
    EXPECT_EQ(ScreenCellAt(17 + 46, 16).Character, ' ') << "the bar is 46 cells";
  }
}

TEST_F(StatusWindowTest, ProgressDrawsTheBarOnlyForAFileWithASize) {
  Transfer.FileSize = 1000;
  // A resumed file counts its offset as done: 600 + 400 of 1000 fills the bar.
  Transfer.StartOffset = 600;
  Transfer.BytesDone = 400;
  ShowProgress();
  EXPECT_EQ(CountAt(17, 16, 46, Full), 46);

  // A size of 0 allows no percentage, so the bar is left alone while the byte count still moves.
  Transfer.FileSize = 0;
  Transfer.StartOffset = 0;
  Transfer.BytesDone = 77;
  ShowProgress();
  EXPECT_EQ(CountAt(17, 16, 46, Full), 46) << "the bar stays as it was";
  EXPECT_EQ(TextAt(56, 13, 7), "     77");

  // 50 of 200 is 25%, so the bar also has to shrink, from 46 cells to 12.
  Transfer.FileSize = 200;
  Transfer.BytesDone = 50;
  ShowProgress();
  EXPECT_EQ(CountAt(17, 16, 46, Full), 12);
}

TEST_F(StatusWindowTest, ANewWindowDrawsTheBarAgainAtTheSamePercent) {
  Transfer.FileSize = 200;
  Transfer.BytesDone = 50;
  ShowProgress();
  ASSERT_EQ(CountAt(17, 16, 46, Full), 12);
  // Nothing remembered about the last percentage may outlive the window; a drawing skipped as
  // unchanged would leave the new panel's bar empty.
  OpenStatusWindow(true);
  ASSERT_EQ(CountAt(17, 16, 46, Full), 0) << "the panel is drawn afresh";
  ShowProgress();
  EXPECT_EQ(CountAt(17, 16, 46, Full), 12);
}

struct StatusCase { std::string Text; std::string Shown; };
const StatusCase StatusCases[] = {
    {std::string(50, 'M'), std::string(40, 'M')},
    {"Short", "Short" + std::string(35, ' ')},
};

TEST_F(StatusWindowTest, TheStatusLineShowsFortyCharactersOnceAndEmptiesTheText) {
  // Either callback has to show a waiting message. The long text comes first, so "Short" must
  // blank the 35 cells after it.
  for (void (*Callback)() : {ShowFileInfo, ShowProgress})
    for (const auto& C : StatusCases) {
      Transfer.StatusText = C.Text;
      Callback();
      EXPECT_EQ(TextAt(24, 18, 40), C.Shown);
      EXPECT_EQ(ScreenCellAt(64, 18), (ScreenCell{' ', 0x70})) << "nothing past the 40 cells";
      EXPECT_EQ(Transfer.StatusText, "");
      // The second call finds the text already emptied and must not blank the line.
      Callback();
      EXPECT_EQ(TextAt(24, 18, 40), C.Shown) << "an empty text leaves the last message";
    }
}

TEST_F(StatusWindowTest, CloseGivesBackTheWholeScreenAndKeepsThePanel) {
  Transfer.FileName = "KEPT.TXT";
  ShowFileInfo();
  CloseStatusWindow();
  EXPECT_EQ(Screen.WindowLeft, 1);
  EXPECT_EQ(Screen.WindowTop, 1);
  EXPECT_EQ(Screen.WindowRight, 80);
  EXPECT_EQ(Screen.WindowBottom, 25);
  EXPECT_EQ(Screen.CursorX, 1);
  // With the whole screen as the window again, this is screen row 20, the last row the status
  // window had.
  EXPECT_EQ(Screen.CursorY, 20);
  EXPECT_EQ(TextAt(34, 8, 8), "KEPT.TXT");
  EXPECT_EQ(Screen.Attribute, 0x78) << "the attribute is not reset";
}
