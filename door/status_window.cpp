// The status window: drawing the panel, the two display callbacks and the
// figures they show.
//
// Time is the BIOS tick count taken as 18 ticks a second. A count that runs
// backwards (the tick counter starting again) shows as no time elapsed.
//
// The window never shows a figure it does not know or a digit left over. Every
// field remembers how many cells it last wrote and blanks those past the new
// text, so a 120-byte file after a 10 MB one reads "120", not "1200". The rate
// and the efficiency come from the bytes moved and the whole seconds measured:
// both are blank until a second has passed; the rate is shown in full; the
// efficiency is a share of the line's nominal capacity, 0 to 100, and blank
// where there is no such capacity to compare with (a speed below 10 bit/s) or
// the line is faster than it (a socket under a modem's speed). Once the rate is
// known the estimated time is the time left at that rate, no longer the line
// speed's estimate.
#include "door/status_window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "door/status_window_image.h"
#include "platform/pc/clock.h"
#include "platform/console/console.h"
#include "platform/console/screen.h"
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
constexpr int64_t FullEfficiency = 100;
constexpr int64_t Unknown = -1;

// The fields whose cells are rewritten, each with the cells it wrote last.
enum Field { NameField, CrcField, EstimateField, ElapsedField, ErrorsField, EfficiencyField,
             BlockField, RateField, SizeField, BytesField, FieldCount };
struct StatusWindowState {
  size_t Written[FieldCount] = {};
  int BarPercent = -1;  // the percent the bar shows, -1 before it is drawn
};
StatusWindowState Window;

const std::string_view DispositionWords[] = {
    " (New)            ",
    " (Resume)         ",
    " (Replace)        ",
};

void WriteAt(int X, int Y, std::string_view Text) {
  ScreenGotoXY(X, Y);
  ScreenWrite(Text);
}

// Writes Text at the field's place, blanking the cells its last text used
// beyond the new one.
void WriteField(Field Which, int X, int Y, std::string Text) {
  size_t Length = Text.size();
  if (Length < Window.Written[Which]) Text.resize(Window.Written[Which], ' ');
  WriteAt(X, Y, Text);
  Window.Written[Which] = Length;
}

// Value's digits after Fill, so that they take at least Width characters; one
// string built once, as the progress display makes these for every subpacket.
std::string Padded(int64_t Value, size_t Width, char Fill) {
  char Digits[24];
  size_t Length = size_t(std::to_chars(Digits, Digits + sizeof Digits, Value).ptr - Digits);
  std::string Text(Length < Width ? Width - Length : 0, Fill);
  Text.append(Digits, Length);
  return Text;
}

std::string RightAligned(int64_t Value, size_t Width) { return Padded(Value, Width, ' '); }

std::string MinutesAndSeconds(uint16_t Minutes, uint16_t Seconds) {
  std::string Text = ZeroPad(Minutes, 2);
  Text += ':';
  Text += ZeroPad(Seconds, 2);
  return Text;
}

// A known figure right-aligned in Width, or Width blanks.
std::string KnownFigure(int64_t Value, size_t Width) {
  return Value == Unknown ? std::string(Width, ' ') : RightAligned(Value, Width);
}

int32_t BytesReached() { return int32_t(uint32_t(Transfer.StartOffset) + uint32_t(Transfer.BytesDone)); }

int32_t ElapsedSeconds() {
  int32_t Ticks = int32_t(StampTickCount() - uint32_t(Transfer.StartTick));
  return Ticks > 0 ? Ticks / TicksPerSecond : 0;
}

// Bytes per second over the whole seconds so far; unknown within the first.
int64_t CharactersPerSecond(int32_t Elapsed) {
  if (Elapsed <= 0) return Unknown;
  return int64_t(Transfer.BytesDone) / Elapsed;
}

// Percent of the line's capacity at 10 bits a character: unknown with no rate,
// with no capacity, or above 100 (a line faster than its nominal speed).
int64_t Efficiency(int64_t Rate) {
  int64_t Capacity = Engine.LineSpeed / 10;
  if (Rate == Unknown || Capacity <= 0) return Unknown;
  int64_t Percent = Rate * 100 / Capacity;
  return Percent > FullEfficiency ? Unknown : Percent;
}

// The time left for the rest of the file at the measured rate, or empty while
// there is no rate to go by.
std::string TimeLeft(int64_t Rate) {
  if (Rate == Unknown || Rate == 0 || Transfer.FileSize <= 0) return {};
  int64_t Left = std::max<int64_t>(int64_t(Transfer.FileSize) - BytesReached(), 0);
  int64_t Seconds = std::min<int64_t>((Left + Rate - 1) / Rate, int64_t(UINT16_MAX) * 60 + 59);
  return MinutesAndSeconds(uint16_t(Seconds / 60), uint16_t(Seconds % 60));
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

std::string ZeroPad(uint16_t Value, int Width) { return Padded(Value, size_t(std::max(Width, 0)), '0'); }

void DrawProgressBar(uint8_t Width, uint8_t Percent) {
  long Filled = std::lround(Percent / 100.0 * Width);
  char Cells[UINT8_MAX];
  for (int Cell = 1; Cell <= Width; ++Cell) Cells[Cell - 1] = char(Cell <= Filled ? FullBlock : LightShade);
  ScreenWrite(std::string_view(Cells, Width));
}

void OpenStatusWindow(bool SendMode) {
  Window = {};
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
  std::string Name = Transfer.FileName;
  if (Disposition < std::size(DispositionWords)) Name += DispositionWords[Disposition];
  WriteField(NameField, 20, 4, Name);
  WriteField(CrcField, 18, 6, Transfer.CrcKind);
  WriteField(EstimateField, 18, 7,
             MinutesAndSeconds(Transfer.EstimatedSeconds / 60, Transfer.EstimatedSeconds % 60));
  WriteField(ElapsedField, 18, 8, "00:00");
  WriteField(ErrorsField, 18, 9, RightAligned(Transfer.ErrorCount, 5));
  WriteField(SizeField, 42, 8, RightAligned(Transfer.FileSize, 7));
  WriteField(BytesField, 42, 9, RightAligned(BytesReached(), 7));
  ShowStatusLine();
  ConsoleRefresh();
}

void ShowProgress() {
  Screen.Attribute = FieldAttribute;
  int32_t Elapsed = ElapsedSeconds();
  int64_t Rate = CharactersPerSecond(Elapsed);
  WriteField(ElapsedField, 18, 8, MinutesAndSeconds(uint16_t(Elapsed / 60), uint16_t(Elapsed % 60)));
  WriteField(ErrorsField, 18, 9, RightAligned(Transfer.ErrorCount, 5));
  WriteField(BlockField, 44, 6, RightAligned(Transfer.BlockSize, 5));
  WriteField(RateField, 44, 7, KnownFigure(Rate, 5));
  WriteField(EfficiencyField, 18, 10, KnownFigure(Efficiency(Rate), 4));
  if (std::string Left = TimeLeft(Rate); !Left.empty()) WriteField(EstimateField, 18, 7, Left);
  // the bar's cells are written by nothing else, so a bar at the same percent stays as drawn
  if (Transfer.FileSize != 0) {
    uint8_t Percent = PercentDone();
    if (Percent != Window.BarPercent) {
      ScreenGotoXY(3, 12);
      DrawProgressBar(BarWidth, Percent);
      Window.BarPercent = Percent;
    }
  }
  WriteField(BytesField, 42, 9, RightAligned(BytesReached(), 7));
  ShowStatusLine();
  ConsoleRefresh();
}

void CloseStatusWindow() {
  ScreenSetWindow(1, 1, ScreenColumns, ScreenRows);
  ScreenGotoXY(1, 20);
  ConsoleShowNow();
}
