// Showing the screen on an ANSI terminal: colours, UTF-8 and only the cells
// that changed.
#include "platform/console/screen_render.h"

#include <gtest/gtest.h>

namespace {
class ScreenRenderTest : public ::testing::Test {
 protected:
  ScreenCells Shown{};
  ScreenCells Now{};
  std::string Out;

  // Brings Shown up to Now, so the next render sends only later changes.
  void Settle() {
    RenderScreenChanges(Shown, Now, true, Out);
    Out.clear();
  }
};

struct ColourCase { uint8_t Attribute; const char* Sequence; };
const ColourCase ColourCases[] = {
    {0x0F, "\x1b[97;40m"},  // white on black
    {0x70, "\x1b[30;47m"},  // black on light grey
    {0x78, "\x1b[90;47m"},  // dark grey on light grey
    {0x7F, "\x1b[97;47m"},
    {0x08, "\x1b[90;40m"},
    {0x1E, "\x1b[93;44m"},  // yellow on blue: DOS 1 is ANSI 4, DOS 14 is bright 3
    {0x43, "\x1b[36;41m"},  // cyan on red
    {0x65, "\x1b[35;43m"},  // magenta on brown
    {0x8F, "\x1b[97;40m"},  // the blink bit is ignored
};
}  // namespace

TEST_F(ScreenRenderTest, SendsTheDosColoursAsAnsiColours) {
  for (const auto& C : ColourCases) {
    Settle();
    Now[2][9] = {'A', C.Attribute};
    RenderScreenChanges(Shown, Now, false, Out);
    EXPECT_EQ(Out, std::string("\x1b[3;10H") + C.Sequence + "A") << "attribute " << int(C.Attribute);
    Out.clear();
    Now[2][9] = {};
  }
}

TEST_F(ScreenRenderTest, RepaintClearsTheTerminalAndDrawsEveryCell) {
  Now[0][0] = {0xC9, 0x0F};
  RenderScreenChanges(Shown, Now, true, Out);
  EXPECT_EQ(Out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[97;40m\u2554\x1b[37;40m ", 0), 0u) << Out;
  EXPECT_EQ(std::count(Out.begin(), Out.end(), 'H'), 1 + 25) << "one cursor move a row";
  EXPECT_EQ(Shown, Now);
}

TEST_F(ScreenRenderTest, SendsNothingWhenNothingChanged) {
  Settle();
  RenderScreenChanges(Shown, Now, false, Out);
  EXPECT_EQ(Out, "");
}

TEST_F(ScreenRenderTest, SendsOnlyTheChangedCells) {
  Settle();
  Now[7][33] = {'a', 0x78};
  Now[7][34] = {'b', 0x78};
  Now[7][36] = {0xDB, 0x78};
  Now[24][79] = {'z', 0x70};
  RenderScreenChanges(Shown, Now, false, Out);
  EXPECT_EQ(Out, "\x1b[8;34H\x1b[90;47mab\x1b[8;37H\u2588\x1b[25;80H\x1b[30;47mz");
  EXPECT_EQ(Shown, Now);
}

TEST_F(ScreenRenderTest, ControlCharactersReachTheTerminalAsGlyphs) {
  Settle();
  Now[0][0] = {0x1B, 0x07};
  Now[0][1] = {0x0A, 0x07};
  Now[0][2] = {0x00, 0x07};
  RenderScreenChanges(Shown, Now, false, Out);
  EXPECT_EQ(Out, "\x1b[1;1H\x1b[37;40m\u2190\u25D9 ");
}
