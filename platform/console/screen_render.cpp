// The terminal form of the screen. Cells are written with explicit 16-colour
// SGR sequences (DOS colour order mapped to ANSI order, bright foregrounds as
// 90-97, blink ignored) and CP437 characters translated to UTF-8. Runs of
// changed cells on a row share one cursor move; the colour is only sent when it
// differs from the previous cell written.
#include "platform/console/screen_render.h"

#include "platform/console/cp437.h"

namespace {
// ANSI colour number of each of the eight DOS base colours.
const int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& Out, int Number) { Out += std::to_string(Number); }

void AppendColour(std::string& Out, uint8_t Attribute) {
  int Foreground = Attribute & 0x0F;
  int Background = (Attribute >> 4) & 0x07;
  Out += "\x1b[";
  AppendNumber(Out, (Foreground & 8 ? 90 : 30) + AnsiColour[Foreground & 7]);
  Out += ';';
  AppendNumber(Out, 40 + AnsiColour[Background]);
  Out += 'm';
}

void AppendCursorMove(std::string& Out, int Row, int Column) {
  Out += "\x1b[";
  AppendNumber(Out, Row);
  Out += ';';
  AppendNumber(Out, Column);
  Out += 'H';
}
}  // namespace

void RenderScreenChanges(ScreenCells& Shown, const ScreenCells& Now, bool Repaint, std::string& Out) {
  if (Repaint) Out += "\x1b[0m\x1b[H\x1b[2J";
  int Colour = -1;  // attribute the terminal writes with; unknown at first
  for (int Row = 0; Row < ScreenRows; ++Row) {
    int NextColumn = -1;  // column where the terminal's cursor stands, -1 unknown
    for (int Column = 0; Column < ScreenColumns; ++Column) {
      const ScreenCell& Cell = Now[Row][Column];
      if (!Repaint && Shown[Row][Column] == Cell) continue;
      if (NextColumn != Column) AppendCursorMove(Out, Row + 1, Column + 1);
      int Attribute = Cell.Attribute & 0x7F;
      if (Colour != Attribute) AppendColour(Out, Attribute);
      Colour = Attribute;
      Out += Cp437ToUtf8(Cell.Character);
      Shown[Row][Column] = Cell;
      NextColumn = Column + 1;
    }
  }
}
