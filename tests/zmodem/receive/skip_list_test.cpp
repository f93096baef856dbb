// The skip-list lookup over a real SKIP.LST in a temporary directory.
#include "zmodem/receive/skip_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/temp_board.h"

namespace {

// Writes a SKIP.LST into a temporary board and asks FileInSkipList about names under the board's
// UP directory. The table pairs a line's first word with names it must hit and names it must miss,
// and one test turns each row into a one-line list. The other tests cover lines naming a
// directory, blank lines, a missing list and an empty one. The offered files are never created in
// UP, so a hit comes from the name and the list, not from an upload being there.
struct SkipListCase {
  const char* FirstWord;
  std::vector<const char*> Hits;
  std::vector<const char*> Misses;
};

// A word without wildcards must fit the whole name: FOO.ZIP misses FOOB.ZIP. With a wildcard a
// longer base still hits, as A?C.TXT does AXCDEF.TXT. Case is ignored, and a base over eight
// characters also hits its 8.3 form, FOOBARBA.ZIP for FOOBARBAZ.ZIP.
const SkipListCase SkipListCases[] = {
    {"FOO.ZIP", {"FOO.ZIP"}, {"FOO.ZI", "FOOB.ZIP"}},
    {"foo.exe", {"FOO.EXE"}, {"FOO.COM"}},
    {"README", {"README"}, {"README.TXT"}},
    {"*.ZIP", {"A.ZIP", "FOOBARBA.ZIP"}, {"A.ZI", "A.ARC"}},
    {"*.exe", {"FOO.EXE"}, {"FOO.COM"}},
    {"FOO*", {"FOO", "FOO.ZIP", "FOOBAR.TXT"}, {"BAR.ZIP"}},
    {"FOO.*", {"FOO.ZIP", "FOOBAR.TXT"}, {"BAR.ZIP"}},
    {"A?C.TXT", {"ABC.TXT", "AXCDEF.TXT"}, {"ABD.TXT"}},
    {"*", {"FOO.ZIP", "A", "X.Y"}, {}},
    {"FOOBARBAZ.ZIP", {"FOOBARBA.ZIP", "FOOBARBAZ.ZIP"}, {"FOOBARBZ.ZIP"}},
};

class SkipListTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(Board.PathOf("UP")); }
  void List(const std::string& Lines) { Board.WriteFile("SKIP.LST", Lines); }
  bool Skipped(const std::string& Name) {
    return FileInSkipList(Board.Directory() + "\\UP\\" + Name, Board.Directory());
  }
  TempBoard Board;
};

TEST_F(SkipListTest, HitsAndMissesEachExamplePattern) {
  for (const auto& C : SkipListCases) {
    List(std::string(C.FirstWord) + "\r\n");
    for (const char* Name : C.Hits) EXPECT_TRUE(Skipped(Name)) << C.FirstWord << " should hit " << Name;
    for (const char* Name : C.Misses) EXPECT_FALSE(Skipped(Name)) << C.FirstWord << " should miss " << Name;
  }
}

TEST_F(SkipListTest, ALineNamingADirectoryHitsAFileThatIsThere) {
  std::filesystem::create_directory(Board.PathOf("GAMES"));
  Board.WriteFile("GAMES/foo.zip", "x");
  List(Board.Directory() + "\\GAMES\r\n");
  // The file on disk is foo.zip in lower case, so this hit also needs a lookup that ignores case.
  EXPECT_TRUE(Skipped("FOO.ZIP"));
  EXPECT_FALSE(Skipped("BAR.ZIP"));
}

TEST_F(SkipListTest, ADirectoryFollowedByADescriptionIsNoDirectoryButItsWordStillCounts) {
  std::filesystem::create_directory(Board.PathOf("GAMES"));
  Board.WriteFile("GAMES/FOO.ZIP", "x");
  List(Board.Directory() + "\\GAMES games of the month\r\n"
       "BAR.ZIP uploads we never want\r\n");
  EXPECT_FALSE(Skipped("FOO.ZIP"));
  EXPECT_TRUE(Skipped("BAR.ZIP"));
}

// GAMES holds FOO.ZIP, which both patterns would find if the offered name were expanded as a
// wildcard.
TEST_F(SkipListTest, AnOfferedNameIsLookedUpLiterallyInADirectoryLine) {
  std::filesystem::create_directory(Board.PathOf("GAMES"));
  Board.WriteFile("GAMES/FOO.ZIP", "x");
  List(Board.Directory() + "\\GAMES\r\n");
  EXPECT_FALSE(Skipped("*.ZIP"));
  EXPECT_FALSE(Skipped("F??.ZIP"));
}

TEST_F(SkipListTest, AHitOnAnyLineCountsAndEveryLineIsRead) {
  List("\r\nNOTHIS.ARC\r\nFOO.ZIP\r\n");
  EXPECT_TRUE(Skipped("FOO.ZIP"));
  List("FOO.ZIP\r\nNOTHIS.ARC\r\n\r\n");
  EXPECT_TRUE(Skipped("FOO.ZIP"));
  EXPECT_FALSE(Skipped("QVRZNONE.XYZ"));  // the blank lines match no name
}

TEST_F(SkipListTest, NoListOrAnEmptyOneHitsNothing) {
  // SetUp writes no SKIP.LST, so this first lookup runs without the file; the second finds it
  // empty.
  EXPECT_FALSE(Skipped("FOO.ZIP"));
  List("");
  EXPECT_FALSE(Skipped("FOO.ZIP"));
}

}  // namespace
