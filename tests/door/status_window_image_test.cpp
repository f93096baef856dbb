// The status window's picture, cell by cell where it matters: corners, edges,
// shadow, labels and the caption.
#include "door/status_window_image.h"

#include <gtest/gtest.h>

namespace {
// Compares the fixed picture StatusScreenImage with tables of expected cells and labels, using
// columns 1 to 80 and rows 1 to 25. ImageCell turns such a column and row into the array's
// zero-based, row-first index, and ImageText joins the characters of neighbouring cells in a row.
// Tables spot-check edges, shadow and labels, while loops cover the caption and the area around
// the window. Nothing is drawn or changed, so the tests do not depend on their order.
const ScreenCell& ImageCell(int Column, int Row) { return StatusScreenImage[Row - 1][Column - 1]; }

// Column + Length - 1 must not pass 80, because no bound is checked on the way to the array.
std::string ImageText(int Row, int Column, size_t Length) {
  std::string Text;
  for (size_t At = 0; At < Length; ++At) Text += char(ImageCell(Column + int(At), Row).Character);
  return Text;
}

struct CellCase { int Column, Row; uint8_t Character, Attribute; };
// Blanks need their attribute checked as well, since it alone shows where the panel ends: in row
// 5, column 64 is a blank in 0x70 and column 65 a blank in 0x0F.
const CellCase CellCases[] = {
    {1, 1, ' ', 0x0F},    {80, 25, ' ', 0x0F},  {14, 5, ' ', 0x0F},   {67, 5, ' ', 0x0F},
    {15, 21, ' ', 0x0F},  {15, 4, ' ', 0x0F},
    {15, 5, ' ', 0x7F},   {16, 5, 'q', 0x70},   {42, 5, 'b', 0x70},   {43, 5, ' ', 0x70},
    {64, 5, ' ', 0x70},   {65, 5, ' ', 0x0F},   {66, 5, 0xDC, 0x08},
    {15, 6, ' ', 0x0F},   {16, 6, ' ', 0x08},   {17, 6, 0xDC, 0x08},  {28, 6, 0xDC, 0x08},
    {45, 6, 0xDC, 0x08},  {65, 6, 0xDC, 0x08},  {66, 6, 0xDB, 0x08},
    {15, 7, ' ', 0x7F},   {16, 7, ' ', 0x7F},   {64, 7, ' ', 0x7F},   {65, 7, ' ', 0x0F},
    {66, 7, 0xDB, 0x08},  {64, 19, ' ', 0x7F},  {66, 19, 0xDB, 0x08},
    {15, 10, ' ', 0x7F},  {16, 10, 'C', 0x70},  {64, 10, ' ', 0x70},  {65, 10, ' ', 0x0F},
    {15, 20, ' ', 0x0F},  {16, 20, 0xDC, 0x08}, {65, 20, 0xDC, 0x08}, {66, 20, 0xDB, 0x08},
};

struct LabelCase { int Row, Column; const char* Text; };
const LabelCase LabelCases[] = {
    {5, 16, "qUIvER Z-Modem Version 2.1b"},
    {8, 16, "File"},           {10, 16, "CRC type"},     {10, 40, "Blocksize"},
    {11, 16, "Estimated time"}, {11, 40, "CPS rate"},    {12, 16, "Elapsed time"},
    {12, 40, "File size"},     {13, 16, "Errors"},       {13, 40, "Bytes"},
    {14, 16, "Efficiency "},   {14, 36, "% "},           {18, 16, "Status "},
};
}  // namespace

TEST(StatusScreenImage, HoldsThePanelEdgesAndShadow) {
  for (const auto& C : CellCases) {
    EXPECT_EQ(ImageCell(C.Column, C.Row).Character, C.Character) << "column " << C.Column << " row " << C.Row;
    EXPECT_EQ(ImageCell(C.Column, C.Row).Attribute, C.Attribute) << "column " << C.Column << " row " << C.Row;
  }
}

TEST(StatusScreenImage, HoldsTheLabelsInBlackOnGrey) {
  for (const auto& C : LabelCases) {
    EXPECT_EQ(ImageText(C.Row, C.Column, strlen(C.Text)), C.Text);
    // Blanks within a label count too, so "Efficiency " fixes eleven cells.
    for (size_t At = 0; At < strlen(C.Text); ++At)
      EXPECT_EQ(ImageCell(C.Column + int(At), C.Row).Attribute, 0x70) << C.Text;
  }
}

TEST(StatusScreenImage, TheCaptionIsSixteenGreyCellsInTheStripe) {
  for (int Column = 29; Column <= 44; ++Column) {
    EXPECT_EQ(ImageCell(Column, 6).Attribute, 0x70) << "column " << Column;
    // 0xDC fills the stripe on both sides, at columns 28 and 45, so finding it here would mean a
    // hole in the caption.
    EXPECT_NE(ImageCell(Column, 6).Character, 0xDC) << "column " << Column;
  }
  EXPECT_NE(ImageText(6, 29, 16), std::string(16, ' ')) << "the caption carries a text";
}

TEST(StatusScreenImage, EveryCellOutsideTheWindowIsAWhiteBlank) {
  for (int Row = 1; Row <= 25; ++Row)
    for (int Column = 1; Column <= 80; ++Column) {
      if (Column >= 15 && Column <= 66 && Row >= 5 && Row <= 20) continue;
      ASSERT_EQ(ImageCell(Column, Row), (ScreenCell{' ', 0x0F})) << "column " << Column << " row " << Row;
    }
}
