// The in-memory text screen: writing at the cursor, wrapping and scrolling
// inside the output window, and the screen as UTF-8 text.
#include "platform/console/screen.h"

#include <algorithm>

#include "platform/console/cp437.h"

ScreenState Screen;

namespace {
ScreenCell& CellAt(int Column, int Row) { return Screen.Cells[Row - 1][Column - 1]; }

int WindowWidth() { return Screen.WindowRight - Screen.WindowLeft + 1; }
int WindowHeight() { return Screen.WindowBottom - Screen.WindowTop + 1; }

// Moves every window row up by one and blanks the last with the current attribute.
void ScrollWindowUp() {
  for (int Row = Screen.WindowTop; Row < Screen.WindowBottom; ++Row)
    for (int Column = Screen.WindowLeft; Column <= Screen.WindowRight; ++Column)
      CellAt(Column, Row) = CellAt(Column, Row + 1);
  for (int Column = Screen.WindowLeft; Column <= Screen.WindowRight; ++Column)
    CellAt(Column, Screen.WindowBottom) = {' ', Screen.Attribute};
  Screen.Changed = true;
}
}  // namespace

const ScreenCell& ScreenCellAt(int Column, int Row) { return CellAt(Column, Row); }

void ScreenPutCell(int Column, int Row, ScreenCell Cell) {
  if (Column < 1 || Column > ScreenColumns || Row < 1 || Row > ScreenRows) return;
  CellAt(Column, Row) = Cell;
  Screen.Changed = true;
}

void ScreenSetWindow(int Left, int Top, int Right, int Bottom) {
  if (Left < 1 || Top < 1 || Right > ScreenColumns || Bottom > ScreenRows || Left > Right || Top > Bottom)
    return;
  Screen.WindowLeft = Left;
  Screen.WindowTop = Top;
  Screen.WindowRight = Right;
  Screen.WindowBottom = Bottom;
  Screen.CursorX = 1;
  Screen.CursorY = 1;
}

void ScreenGotoXY(int X, int Y) {
  if (X < 1 || X > WindowWidth() || Y < 1 || Y > WindowHeight()) return;
  Screen.CursorX = X;
  Screen.CursorY = Y;
}

void ScreenNewLine() {
  Screen.CursorX = 1;
  if (Screen.CursorY < WindowHeight()) {
    ++Screen.CursorY;
    return;
  }
  ScrollWindowUp();
}

// The text goes in runs, each as much as fits on the cursor's row, since the
// status window rewrites its fields after every subpacket.
void ScreenWrite(std::string_view Cp437Text) {
  while (!Cp437Text.empty()) {
    size_t Room = size_t(std::max(WindowWidth() - Screen.CursorX + 1, 1));
    size_t Run = std::min(Cp437Text.size(), Room);
    ScreenCell* Cells = &CellAt(Screen.WindowLeft + Screen.CursorX - 1, Screen.WindowTop + Screen.CursorY - 1);
    for (size_t I = 0; I < Run; ++I) Cells[I] = {static_cast<uint8_t>(Cp437Text[I]), Screen.Attribute};
    Screen.Changed = true;
    Cp437Text.remove_prefix(Run);
    if (Screen.CursorX + int(Run) <= WindowWidth())
      Screen.CursorX += int(Run);
    else
      ScreenNewLine();
  }
}

std::string ScreenText() {
  std::string Text;
  Text.reserve(ScreenRows * (ScreenColumns + 1));
  for (const auto& Row : Screen.Cells) {
    for (const ScreenCell& Cell : Row) Text += Cp437ToUtf8(Cell.Character);
    Text += '\n';
  }
  return Text;
}
