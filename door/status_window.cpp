// The status window: drawing the panel, the two display callbacks and the
// figures they show.
//
// Time is the BIOS tick count taken as 18 ticks a second. A count that runs
// backwards (the tick counter starting again) shows as no time elapsed, and a
// line speed below 10 bit/s, which leaves no characters per second to compare
// with, shows as efficiency 0.
#include "door/status_window.h"

#include <cmath>
#include <string_view>

#include "door/status_window_image.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "zmodem/link/state.h"

namespace {
constexpr int WindowLeft = 15, WindowTop = 5, WindowRight = 66, WindowBottom = 20;
constexpr uint8_t TitleAttribute = 0x70;
constexpr uint8_t FieldAttribute = 0x78;  // dark grey on light grey
constexpr int TicksPerSecond = 18;
constexpr int StatusWidth = 40;
constexpr int BarWidth = 46;
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t LightShade = 0xB0;
constexpr uint16_t MaxEfficiency = 9999;
constexpr uint16_t MaxRate = 65535;

const std::string_view DispositionWords[] = {
    " (New)            ",
    " (Resume)         ",
    " (Replace)        ",
};

void WriteAt(int X, int Y, std::string_view Text) {
  ScreenGotoXY(X, Y);
  ScreenWrite(Text);
}

std::string RightAligned(int64_t Value, size_t Width) {
  std::string Digits = std::to_string(Value);
  return Digits.size() >= Width ? Digits : std::string(Width - Digits.size(), ' ') + Digits;
}

std::string MinutesAndSeconds(uint16_t Minutes, uint16_t Seconds) {
  return ZeroPad(Minutes, 2) + ":" + ZeroPad(Seconds, 2);
}

int32_t BytesReached() { return int32_t(uint32_t(Transfer.StartOffset) + uint32_t(Transfer.BytesDone)); }

int32_t ElapsedSeconds() {
  int32_t Ticks = int32_t(StampTickCount() - uint32_t(Transfer.StartTick));
  return Ticks > 0 ? Ticks / TicksPerSecond : 0;
}

// Bytes per second, held in 16 bits. A link faster than 65535 bytes per
// second shows 65535 rather than the low bits of its real rate.
uint16_t CharactersPerSecond(int32_t Elapsed) {
  if (Elapsed <= 0) return 0;
  int32_t Rate = Transfer.BytesDone / Elapsed;
  return Rate > MaxRate ? MaxRate : uint16_t(Rate);
}

// Percent of the line's capacity at 10 bits a character, capped before it is
// held in 16 bits so that a slow line shows 9999, never a wrapped figure.
uint16_t Efficiency(uint16_t Rate) {
  int32_t Capacity = Engine.LineSpeed / 10;
  if (Capacity <= 0) return 0;
  int32_t Percent = int32_t(Rate) * 100 / Capacity;
  return Percent > MaxEfficiency ? MaxEfficiency : uint16_t(Percent);
}

uint8_t PercentDone() {
  double Percent = double(BytesReached()) / double(Transfer.FileSize) * 100.0;
  return uint8_t(std::llround(Percent));
}

void ShowStatusLine() {
  if (Transfer.StatusText.empty()) return;
  std::string Line = Transfer.StatusText.substr(0, StatusWidth);
  Line.resize(StatusWidth, ' ');
  WriteAt(10, 14, Line);
  Transfer.StatusText.clear();
}
}  // namespace

std::string ZeroPad(uint16_t Value, int Width) {
  std::string Digits = std::to_string(Value);
  if (int(Digits.size()) < Width) Digits.insert(0, size_t(Width) - Digits.size(), '0');
  return Digits;
}

void DrawProgressBar(uint8_t Width, uint8_t Percent) {
  long Filled = std::lround(Percent / 100.0 * Width);
  char Cells[UINT8_MAX];
  for (int Cell = 1; Cell <= Width; ++Cell) Cells[Cell - 1] = char(Cell <= Filled ? FullBlock : LightShade);
  ScreenWrite(std::string_view(Cells, Width));
}

void OpenStatusWindow(bool SendMode) {
  ConsoleStart();
  for (int Column = WindowLeft; Column <= WindowRight; ++Column)
    for (int Row = WindowTop; Row <= WindowBottom; ++Row) {
      ScreenCell Cell = StatusScreenImage[Row - 1][Column - 1];
      Cell.Attribute &= 0x7F;
      ScreenPutCell(Column, Row, Cell);
    }
  Screen.Attribute = TitleAttribute;
  if (SendMode)
    WriteAt(53, 5, "Downloading");
  else
    WriteAt(54, 5, "Uploading");
  ScreenSetWindow(WindowLeft, WindowTop, WindowRight, WindowBottom);
  Screen.Attribute = FieldAttribute;
  ScreenGotoXY(20, 4);
  ConsoleShowNow();
}

void ShowFileInfo() {
  Screen.Attribute = FieldAttribute;
  auto Disposition = size_t(Transfer.Disposition);
  ScreenGotoXY(20, 4);
  ScreenWrite(Transfer.FileName);
  if (Disposition < std::size(DispositionWords)) ScreenWrite(DispositionWords[Disposition]);
  WriteAt(18, 6, Transfer.CrcKind);
  WriteAt(18, 7, MinutesAndSeconds(Transfer.EstimatedSeconds / 60, Transfer.EstimatedSeconds % 60));
  WriteAt(18, 8, "00:00");
  WriteAt(18, 9, RightAligned(Transfer.ErrorCount, 5));
  WriteAt(42, 8, RightAligned(Transfer.FileSize, 7));
  WriteAt(42, 9, RightAligned(BytesReached(), 7));
  ShowStatusLine();
  ConsoleRefresh();
}

void ShowProgress() {
  Screen.Attribute = FieldAttribute;
  int32_t Elapsed = ElapsedSeconds();
  uint16_t Rate = CharactersPerSecond(Elapsed);
  WriteAt(18, 8, MinutesAndSeconds(uint16_t(Elapsed / 60), uint16_t(Elapsed % 60)));
  WriteAt(18, 9, RightAligned(Transfer.ErrorCount, 5));
  WriteAt(44, 6, RightAligned(Transfer.BlockSize, 5));
  WriteAt(44, 7, RightAligned(Rate, 5));
  WriteAt(18, 10, RightAligned(Efficiency(Rate), 4));
  if (Transfer.FileSize != 0) {
    ScreenGotoXY(3, 12);
    DrawProgressBar(BarWidth, PercentDone());
  }
  WriteAt(42, 9, RightAligned(BytesReached(), 7));
  ShowStatusLine();
  ConsoleRefresh();
}

void CloseStatusWindow() {
  ScreenSetWindow(1, 1, ScreenColumns, ScreenRows);
  ScreenGotoXY(1, 20);
  ConsoleShowNow();
}
