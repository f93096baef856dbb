// DOS text files: line ends, Ctrl-Z, over-long lines, and where the end of
// the file is seen, which decides the last line of a download list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/temp_board.h"

namespace {

// Writes the bytes of a case to a temporary board, reads them back until the end is reported, and
// compares the result as pairs of text and end flag. The flag is taken right after each read, so a
// case also fixes whether the reader already knows that nothing follows.
struct Line {
  std::string Text;
  bool AtEndAfter;  // DosTextAtEnd right after the line was read
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const Line& L) {
  return Out << "{\"" << L.Text << "\", " << L.AtEndAfter << "}";
}

std::vector<Line> ReadLines(const std::string& Contents) {
  TempBoard Board;
  Board.WriteFile("LIST.TXT", Contents);
  DosTextFile File;
  EXPECT_TRUE(DosTextOpen(File, Board.Directory() + "\\list.txt"));
  std::vector<Line> Lines;
  std::string Text;
  while (!DosTextAtEnd(File)) {
    EXPECT_TRUE(DosTextReadLine(File, Text));
    Lines.push_back({Text, DosTextAtEnd(File)});
  }
  // For an empty file the loop never runs, so this is the only read; it must fail, not give an
  // empty line.
  EXPECT_FALSE(DosTextReadLine(File, Text));
  DosTextClose(File);
  return Lines;
}

struct TextCase {
  const char* Name;
  std::string Contents;
  std::vector<Line> Lines;
};

// Must stay above TextCases, which copies both strings during static initialisation, in order of
// definition.
const std::string Long300(300, 'x');
const std::string Long255(255, 'x');

// In the last case the CR is byte 4095 and the LF byte 4096, counted from 0, so the pair straddles
// a 4096-byte boundary.
const TextCase TextCases[] = {
    {"CR LF lines", "a\r\nb\r\nc\r\n", {{"a", false}, {"b", false}, {"c", true}}},
    {"LF lines, no final end", "a\nb", {{"a", false}, {"b", true}}},
    {"lone CR", "a\rb\r", {{"a", false}, {"b", true}}},
    {"empty line after the last", "a\r\nb\r\n\r\n", {{"a", false}, {"b", false}, {"", true}}},
    {"empty file", "", {}},
    {"only Ctrl-Z", "\x1A", {}},
    {"Ctrl-Z after a line", "a\r\n\x1A junk\r\n", {{"a", true}}},
    {"Ctrl-Z inside a line", "ab\x1A" "cd\r\nef\r\n", {{"ab", true}}},
    {"blanks kept", "  a b \r\n", {{"  a b ", true}}},
    {"over-long line cut", Long300 + "\r\nnext\r\n", {{Long255, false}, {"next", true}}},
    {"255 characters kept whole", Long255 + "\r\n", {{Long255, true}}},
    {"CR LF across a buffer boundary", std::string(4095, 'y') + "\r\nz",
     {{std::string(255, 'y'), false}, {"z", true}}},
};

TEST(DosTextFile, ReadsLinesAndSeesTheEndAsDosDoes) {
  for (const auto& C : TextCases) EXPECT_EQ(ReadLines(C.Contents), C.Lines) << C.Name;
}

TEST(DosTextFile, OpenFailsForAMissingFile) {
  TempBoard Board;
  DosTextFile File;
  EXPECT_FALSE(DosTextOpen(File, Board.Directory() + "\\NOSUCH.LST"));
  EXPECT_TRUE(DosTextAtEnd(File));
}

}  // namespace
