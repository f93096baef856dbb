// The in-memory screen: the output window, wrapping, scrolling and the text dump.
#include "platform/console/screen.h"

#include <gtest/gtest.h>

namespace {
// Works on the global Screen, which is reset before each test, by setting a window, moving the
// cursor, writing, and reading cells back. Window and cell positions count from 1 on the whole
// screen, while the cursor counts from 1 inside the window, so the tests convert between the two.
// ScreenText finally turns all the cells into UTF-8 lines.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen = {}; }
};

// Both end columns are included, and the bytes are the cells' raw CP437 codes without translation.
std::string RowText(int Row, int From, int To) {
  std::string Text;
  for (int Column = From; Column <= To; ++Column) Text += char(ScreenCellAt(Column, Row).Character);
  return Text;
}
}  // namespace

TEST_F(ScreenTest, WritesAtTheWindowCursorWithTheAttribute) {
  ScreenSetWindow(15, 5, 66, 20);
  // Window column 20 is screen column 15 + 20 - 1 = 34, and window row 4 is screen row 5 + 4 - 1 =
  // 8.
  ScreenGotoXY(20, 4);
  Screen.Attribute = 0x78;
  ScreenWrite("NAME");
  EXPECT_EQ(RowText(8, 34, 37), "NAME");
  EXPECT_EQ(ScreenCellAt(34, 8).Attribute, 0x78);
  EXPECT_EQ(ScreenCellAt(38, 8), ScreenCell{});
  EXPECT_EQ(Screen.CursorX, 24);
  EXPECT_TRUE(Screen.Changed);
}

TEST_F(ScreenTest, TextReachingTheRightEdgeContinuesOnTheNextWindowRow) {
  ScreenSetWindow(15, 5, 66, 20);
  // The window is 66 - 15 + 1 = 52 columns wide, so from column 50 three letters fit and "DE"
  // moves to column 15 of the next row.
  ScreenGotoXY(50, 1);
  ScreenWrite("ABCDE");
  EXPECT_EQ(RowText(5, 64, 66), "ABC");
  EXPECT_EQ(RowText(6, 15, 16), "DE");
  EXPECT_EQ(ScreenCellAt(67, 5), ScreenCell{}) << "nothing is written outside the window";
  EXPECT_EQ(ScreenCellAt(14, 6), ScreenCell{});
}

TEST_F(ScreenTest, WritingPastTheLastRowScrollsOnlyTheWindow) {
  ScreenPutCell(10, 2, {'o', 0x07});  // outside the window, above it
  ScreenSetWindow(20, 3, 22, 4);
  Screen.Attribute = 0x1F;
  // The window holds 3 columns by 2 rows. "abc" and "def" fill it, then 'g' forces a scroll that
  // drops "abc" and leaves "def" above "g".
  ScreenWrite("abcdefg");
  EXPECT_EQ(RowText(3, 20, 22), "def");
  EXPECT_EQ(RowText(4, 20, 22), "g  ");
  EXPECT_EQ(ScreenCellAt(21, 4).Attribute, 0x1F) << "the new row is blanked with the attribute";
  EXPECT_EQ(ScreenCellAt(10, 2).Character, 'o');
  EXPECT_EQ(Screen.CursorX, 2);
  EXPECT_EQ(Screen.CursorY, 2);
}

TEST_F(ScreenTest, ControlCharactersAreGlyphsNotCommands) {
  ScreenWrite("A\r\n\x1b[2JB");
  // Each control byte takes one cell, so the 8 bytes fill 8 columns and the cursor stays on row 1.
  EXPECT_EQ(RowText(1, 1, 8), "A\r\n\x1b[2JB");
  EXPECT_EQ(Screen.CursorY, 1);
}

TEST_F(ScreenTest, PositionsOutsideTheWindowAreIgnored) {
  ScreenSetWindow(15, 5, 66, 20);
  ScreenGotoXY(3, 2);
  // The window is 52 by 16, so column 53, row 17 and column 0 each lie one step outside, and the
  // cursor stays at the last valid place, 3,2.
  ScreenGotoXY(53, 1);
  ScreenGotoXY(1, 17);
  ScreenGotoXY(0, 1);
  EXPECT_EQ(Screen.CursorX, 3);
  EXPECT_EQ(Screen.CursorY, 2);
  ScreenSetWindow(70, 1, 81, 25);
  EXPECT_EQ(Screen.WindowLeft, 15) << "a window beyond the screen is refused";
}

TEST_F(ScreenTest, NewLineGoesToTheNextRowStartAndScrollsAtTheBottom) {
  ScreenWrite("first");
  ScreenNewLine();
  ScreenWrite("second");
  EXPECT_EQ(RowText(2, 1, 6), "second");
  ScreenGotoXY(1, 25);
  ScreenNewLine();
  EXPECT_EQ(RowText(1, 1, 6), "second") << "the screen scrolled up by one row";
  EXPECT_EQ(Screen.CursorY, 25);
}

TEST_F(ScreenTest, TextIsTwentyFiveLinesOfUtf8) {
  ScreenPutCell(1, 1, {0xDB, 0x08});
  ScreenPutCell(80, 25, {'z', 0x07});
  std::string Text = ScreenText();
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 25);
  EXPECT_EQ(Text.substr(0, 3), "\u2588");
  EXPECT_EQ(Text.substr(Text.size() - 3), " z\n");
  // 25 rows of 80 cells and a newline make 2025 bytes; the block takes 3 bytes instead of 1, which
  // adds 2.
  EXPECT_EQ(Text.size(), size_t(25 * 81 + 2)) << "80 cells a row, the block three bytes";
}
