// The PC's 80x25 colour text screen, kept in memory: cells of a CP437 character
// and an attribute byte (bits 0-3 foreground, 4-6 background, 7 blink), an
// output window and a cursor inside it.
//
// Cursor positions are relative to the window, counted from 1; screen columns
// and rows are counted from 1 too. Text written at the cursor continues on the
// next window row at the window's right edge and scrolls the window up below
// its last row. Every byte is a glyph: control characters are shown as the PC
// shows them, never interpreted, so a name from the remote cannot move the
// cursor or reach the terminal as a control sequence.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct ScreenCell {
  uint8_t Character = ' ';
  uint8_t Attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};
using ScreenCells = std::array<std::array<ScreenCell, ScreenColumns>, ScreenRows>;

struct ScreenState {
  ScreenCells Cells;
  int WindowLeft = 1, WindowTop = 1, WindowRight = ScreenColumns, WindowBottom = ScreenRows;
  int CursorX = 1, CursorY = 1;  // window position of the next character
  uint8_t Attribute = 0x07;      // attribute of text written at the cursor
  bool Changed = false;          // cells changed since the console last showed them
};
extern ScreenState Screen;

// The cell at screen column Column, row Row.
const ScreenCell& ScreenCellAt(int Column, int Row);

// Puts one cell at a screen position, outside any window.
void ScreenPutCell(int Column, int Row, ScreenCell Cell);

// Confines output to the screen rectangle given; the cursor goes to (1, 1).
void ScreenSetWindow(int Left, int Top, int Right, int Bottom);

// Moves the cursor to window position (X, Y); a position outside the window is ignored.
void ScreenGotoXY(int X, int Y);

// Writes CP437 text at the cursor with Screen.Attribute.
void ScreenWrite(std::string_view Cp437Text);

// Moves the cursor to the start of the next window row, scrolling at the bottom.
void ScreenNewLine();

// The whole screen as 25 lines of UTF-8 text, each ended by a newline.
std::string ScreenText();
