// The command line: words split at any character up to 20h, and numbers in
// decimal or "$" hexadecimal with a sign, 0 for anything else.
#include "door/command_line.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  const char* Text;
  int32_t Value;
};

// Hexadecimal fills all 32 bits, so $FFFFFFFF wraps to -1, while decimal must fit the signed
// range: 2147483648 gives 0 but -2147483648 is kept. Leading blanks are skipped; a trailing one,
// as in "1 ", spoils the number.
const NumberCase NumberCases[] = {
    {"1", 1},           {"01", 1},          {"300", 300},         {"  42", 42},
    {"+7", 7},          {"-9", -9},         {"$E100", 57600},     {"$e100", 57600},
    {"-$10", -16},      {"$FFFFFFFF", -1},  {"$100000000", 0},    {"2147483647", 2147483647},
    {"2147483648", 0},  {"-2147483648", INT32_MIN},               {"-2147483649", 0},
    {"99999999999999999999", 0},            {"", 0},              {"abc", 0},
    {"12a", 0},         {"$", 0},           {"-", 0},             {"$G1", 0},
    {"1 ", 0},          {"--1", 0},         {"0x10", 0},          {"65536", 65536},
};

TEST(TextToNumber, ReadsDecimalAndHexadecimalOrGivesZero) {
  for (const auto& C : NumberCases) EXPECT_EQ(TextToNumber(C.Text), C.Value) << '"' << C.Text << '"';
}

struct WordsCase {
  std::vector<const char*> Arguments;  // after the program name
  std::vector<std::string> Words;
};

// Quotes do not group, so "a b" in quotes gives two words, each keeping its quote mark. Empty
// arguments add no word, and byte E9h must stay in its word even where char is signed and the byte
// compares below 20h.
const WordsCase WordsCases[] = {
    {{"1", "2", "38400", "D", "/x/list"}, {"1", "2", "38400", "D", "/x/list"}},
    {{"1 2\t38400  D\x01/x"}, {"1", "2", "38400", "D", "/x"}},
    {{" 1 ", "", "2"}, {"1", "2"}},
    {{"\"a b\""}, {"\"a", "b\""}},
    {{"caf\xE9", "-RTS"}, {"caf\xE9", "-RTS"}},
    {{}, {}},
};

TEST(CommandWords, SplitsEveryArgumentAtBlanksAndControlCharacters) {
  for (const auto& C : WordsCases) {
    // The program name takes slot 0 and must not come back among the words; with no arguments the
    // count is 1 and the result empty.
    std::vector<const char*> Argv{"qvrz"};
    Argv.insert(Argv.end(), C.Arguments.begin(), C.Arguments.end());
    EXPECT_EQ(CommandWords(int(Argv.size()), Argv.data()), C.Words) << "first: " << (C.Arguments.empty() ? "" : C.Arguments[0]);
  }
}

}  // namespace
