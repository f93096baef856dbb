// The CP437 to UTF-8 translation of the characters the door writes.
#include "platform/console/cp437.h"

#include <gtest/gtest.h>

// Checks the CP437 translation byte by byte against a table, then over a whole string in which a
// high byte and plain ASCII are mixed.
struct Cp437Case { uint8_t Character; const char* Utf8; };
// Byte 0x00 becomes a space, so a zeroed cell shows as a blank.
const Cp437Case Cp437Cases[] = {
    {'A', "A"},          {0xC4, "\u2500"}, {0xFE, "\u25A0"}, {0xDB, "\u2588"},
    {0xDC, "\u2584"},    {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0x00, " "},
    {0x7F, "\u2302"},    {0xFF, "\u00A0"}, {0x81, "\u00FC"},
};

TEST(Cp437, TranslatesBoxBlockAndLetterCharacters) {
  for (const auto& C : Cp437Cases)
    EXPECT_EQ(Cp437ToUtf8(C.Character), C.Utf8) << "character " << int(C.Character);
}

TEST(Cp437, TranslatesAWholeText) {
  EXPECT_EQ(Cp437TextToUtf8("\xFE Usage"), "\u25A0 Usage");
}
