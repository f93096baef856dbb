// The status window's picture, built at compile time from its parts: a
// light-grey panel (columns 15 to 64, rows 5 and 7 to 19) carrying the title and
// black labels, a dark-grey stripe in row 6 with a grey caption, and a
// dark-grey shadow in column 66 and row 20.
#include "door/status_window_image.h"

#include <string_view>

namespace {
constexpr uint8_t Blank = ' ';
constexpr uint8_t LowerHalfBlock = 0xDC;
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t Screen0F = 0x0F;  // white on black: everything outside the panel
constexpr uint8_t Edge7F = 0x7F;    // left edge and plain panel rows
constexpr uint8_t Panel70 = 0x70;   // black on light grey: title, labels, caption
constexpr uint8_t Shadow08 = 0x08;  // dark grey on black

struct Label { int Row; int Column; std::string_view Text; };
constexpr Label Labels[] = {
    {5, 16, "qUIvER Z-Modem Version 2.1b"},
    {8, 16, "File"},
    {10, 16, "CRC type"},       {10, 40, "Blocksize"},
    {11, 16, "Estimated time"}, {11, 40, "CPS rate"},
    {12, 16, "Elapsed time"},   {12, 40, "File size"},
    {13, 16, "Errors"},         {13, 40, "Bytes"},
    {14, 16, "Efficiency"},     {14, 36, "%"},
    {18, 16, "Status"},
    {6, 29, " Transfer Status"},  // the caption: 16 cells in the stripe
};
constexpr int PlainRows[] = {7, 9, 15, 16, 17, 19};
constexpr int LabelRows[] = {5, 8, 10, 11, 12, 13, 14, 18};

constexpr void Fill(ScreenCells& Cells, int Row, int From, int To, uint8_t Character, uint8_t Attribute) {
  for (int Column = From; Column <= To; ++Column) Cells[Row - 1][Column - 1] = {Character, Attribute};
}

constexpr ScreenCells BuildImage() {
  ScreenCells Cells{};
  for (int Row = 1; Row <= ScreenRows; ++Row) Fill(Cells, Row, 1, ScreenColumns, Blank, Screen0F);
  for (int Row : PlainRows) Fill(Cells, Row, 15, 64, Blank, Edge7F);
  for (int Row : LabelRows) {
    Fill(Cells, Row, 15, 15, Blank, Edge7F);
    Fill(Cells, Row, 16, 64, Blank, Panel70);
  }
  for (int Row = 6; Row <= 20; ++Row) Fill(Cells, Row, 66, 66, FullBlock, Shadow08);
  Fill(Cells, 5, 66, 66, LowerHalfBlock, Shadow08);
  Fill(Cells, 6, 16, 16, Blank, Shadow08);
  Fill(Cells, 6, 17, 65, LowerHalfBlock, Shadow08);
  Fill(Cells, 20, 16, 65, LowerHalfBlock, Shadow08);
  for (const Label& L : Labels)
    for (size_t At = 0; At < L.Text.size(); ++At)
      Fill(Cells, L.Row, L.Column + int(At), L.Column + int(At), uint8_t(L.Text[At]), Panel70);
  return Cells;
}

}  // namespace

constinit const ScreenCells StatusScreenImage = BuildImage();
