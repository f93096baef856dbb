// The link layer's test bench on COM1 of the in-memory line.
#include "tests/zmodem/link/link_line.h"

#include "platform/pc/clock.h"
#include "platform/console/keyboard.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"

std::vector<std::string> LinkLine::ProgressTexts;

// Takes ints so that values above 7Fh need no cast; zero bytes are kept.
std::string Wire(std::initializer_list<int> Bytes) {
  std::string Text;
  for (int B : Bytes) Text += char(uint8_t(B));
  return Text;
}

std::string Escape(std::string_view Bytes) {
  std::string Text;
  for (char C : Bytes) {
    // Dropping bit 7 lets one test catch both forms: 11h becomes 18h 51h and 91h becomes 18h D1h.
    // A CR after 40h is not escaped here.
    int Low = C & 0x7F;
    if (Low == 0x10 || Low == 0x11 || Low == 0x13 || Low == 0x18) {
      Text += '\x18';
      C = char(C ^ 0x40);
    }
    Text += C;
  }
  return Text;
}

// The clock is switched and the state cleared before the port opens, and the line must be attached
// before ComOpen.
void LinkLine::SetUp() {
  UseSimulatedClock();
  Engine = {};
  Transfer = {};
  Keyboard = {};
  ProgressTexts.clear();
  AttachMemoryLine(1);
  SetMemoryLineResponder([this] { DeliverDue(); });
  ComInit();
  ASSERT_TRUE(ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true));
}

void LinkLine::TearDown() {
  ComClose(true);
  ResetMemoryLine();
  Keyboard = {};
  UseRealClock();
}

void LinkLine::Feed(std::string_view Bytes) { FeedMemoryLine(Bytes); }

void LinkLine::FeedHeld(std::string_view Bytes) {
  FeedMemoryLine(Bytes);
  // Moves the simulated clock on so that the driver runs and takes the bytes in.
  DelayMs(1);
}

void LinkLine::FeedAt(uint64_t AtMs, std::string_view Bytes) {
  Schedule.push_back({AtMs, std::string(Bytes)});
}

void LinkLine::DeliverDue() {
  // Only the front entry is looked at, so FeedAt calls must come in rising time order; a later one
  // in front holds back those behind it.
  while (!Schedule.empty() && Schedule.front().AtMs <= NowMs()) {
    FeedMemoryLine(Schedule.front().Bytes);
    Schedule.erase(Schedule.begin());
  }
}

std::string LinkLine::TakeSent() { return TakeMemoryLineOutput(); }

void LinkLine::SetCarrier(bool Present) { SetMemoryLineCarrier(Present); }

size_t LinkLine::DrainUnread() {
  size_t Count = 0;
  while (ReadByteTimed(1) >= 0) ++Count;
  return Count;
}

uint64_t LinkLine::NowMs() { return ClockNanoseconds() / 1'000'000u; }

void LinkLine::PressKey(uint8_t Key) { KeyboardQueueInput(std::string(1, char(Key))); }

void LinkLine::RecordProgress() {
  ProgressTexts.push_back(Transfer.StatusText);
  // Cleared so that the next entry shows only text set since this call.
  Transfer.StatusText.clear();
}
