// The 8.3 wildcard expansion, alignment and comparison, and the text routines
// the skip list uses.
#include "zmodem/receive/name_pattern.h"
#include "zmodem/receive/text_words.h"

#include <gtest/gtest.h>

// Tables of inputs and expected results pin down the pure text functions behind the skip list, one
// test for each function. Patterns are brought into a fixed 8.3 layout with the dot in ninth
// place, so that they can be compared position by position. The word, width and case helpers are
// checked for short, empty and non-ASCII input.
struct ExpandCase { const char* Pattern; const char* Expanded; };
// A star fills the rest of its part with question marks and drops what follows it there, so
// "F*O.Z*" loses its O. Without a dot, "FOO*" opens the extension too, while "README" gets an
// empty one.
const ExpandCase ExpandCases[] = {
    {"FOO.ZIP", "FOO     .ZIP"},   {"foo.exe", "foo     .exe"},
    {"README", "README  ."},       {"*.ZIP", "????????.ZIP"},
    {"*.exe", "????????.exe"},     {"FOO*", "FOO?????.???"},
    {"FOO.*", "FOO?????.???"},     {"A?C.TXT", "A?C?????.TXT"},
    {"*", "????????.???"},         {"FOOBARBAZ.ZIP", "FOOBARBA.ZIP"},
    {"", "        ."},             {"A.B.C", "A       .B.C"},
    {"NAME.LONG", "NAME    .LON"}, {"F*O.Z*", "F???????.Z??"},
};

TEST(ExpandPattern, GivesTheEightDotThreeFormOfEachPattern) {
  for (const auto& C : ExpandCases) EXPECT_EQ(ExpandPattern(C.Pattern), C.Expanded) << C.Pattern;
}

struct AlignCase { const char* Name; const char* Aligned; };
// Unlike expansion, alignment cuts nothing: "LONGERNAME.X" keeps its ten letters before the dot.
const AlignCase AlignCases[] = {
    {"A.ZIP", "A       .ZIP"},      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP"},
    {"README", "README      "},     {"LONGERNAME.X", "LONGERNAME.X"},
    {"????????.???", "????????.???"}, {".Z", "        .Z  "},
    {"A.B.C", "A       .B.C"},
};

TEST(AlignName83, MovesTheDotToPositionNineAndPadsToTwelve) {
  for (const auto& C : AlignCases) EXPECT_EQ(AlignName83(C.Name), C.Aligned) << C.Name;
}

struct MatchCase { const char* A; const char* B; bool Match; };
// Without wildcards the lengths count, so "FOO.ZI" fails. With them the shorter text ends the
// comparison, yet an empty text matches nothing, not even a star.
const MatchCase MatchCases[] = {
    {"foo.zip", "FOO.ZIP", true},       {"FOO.ZIP", "FOO.ZI", false},
    {"A?C.TXT", "abc.txt", true},       {"abc.txt", "A?C.TXT", true},
    {"A.ZIP", "????????.ZIP", true},    {"A.ZIP   ", "????????.ZIP", true},  // the shorter text ends the comparison
    {"", "*", false},                   {"*", "", false},
    {"A.ZIP", "B.ZIP", false},          {"FOO", "FOO?????", true},
};

TEST(MatchPattern, ComparesPositionsWithWildcardsAndWholeTextsWithout) {
  for (const auto& C : MatchCases)
    EXPECT_EQ(MatchPattern(C.A, C.B), C.Match) << C.A << " against " << C.B;
}

TEST(HasWildcard, SeesStarAndQuestionMarkOnly) {
  EXPECT_TRUE(HasWildcard("A*"));
  EXPECT_TRUE(HasWildcard("?"));
  EXPECT_FALSE(HasWildcard("A.ZIP"));
  EXPECT_FALSE(HasWildcard(""));
}

struct WordCase { const char* Text; int N; const char* Word; };
// Words count from 1, a run of blanks separates once, a tab belongs to the word, and a missing
// word is empty.
const WordCase WordCases[] = {
    {"C:\\FILES games here", 1, "C:\\FILES"}, {"  lead  two", 1, "lead"},
    {"  lead  two", 2, "two"},              {"one two", 3, ""},
    {"", 1, ""},                            {"tab\tinside word", 1, "tab\tinside"},
    {"trailing   ", 2, ""},
};

TEST(WordOf, TakesTheNthBlankSeparatedWord) {
  for (const auto& C : WordCases)
    EXPECT_EQ(WordOf(C.Text, uint8_t(C.N)), C.Word) << '"' << C.Text << "\" word " << C.N;
}

TEST(FitText, CutsLongTextsAndPadsShortOnesOnlyWhenAsked) {
  EXPECT_EQ(FitText("ABCDEF", 4, true), "ABCD");
  EXPECT_EQ(FitText("AB", 4, true), "AB  ");
  EXPECT_EQ(FitText("AB", 4, false), "AB");
  EXPECT_EQ(FitText("", 0, true), "");
}

TEST(UpperStr, ChangesOnlyTheLettersAToZ) {
  // Bytes above 0x7F stay as they are, whatever the locale, as does the brace that follows z in
  // ASCII.
  EXPECT_EQ(UpperStr("az AZ 09 \x81\xe4-_{"), "AZ AZ 09 \x81\xe4-_{");
  EXPECT_EQ(UpperStr("-rts u /tmp/\xE9x"), "-RTS U /TMP/\xE9X");
}
