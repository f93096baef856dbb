// Directory searches and path mapping of the DOS services: 8.3 wildcards,
// case-blind components, drives, and what the search attribute admits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/dos.h"
#include "tests/support/temp_board.h"

namespace {

// Checks name matching on its own first, then searches and path mapping over a small directory
// tree. The fixture builds files in mixed case, a dot file and nested directories, and the tests
// look them up by DOS paths in other spellings. DosFindFirst reads wildcards in the last
// component, DosFindName takes it literally, and HostPath gives the host spelling without a
// search. An attribute argument decides whether hidden files and directories are admitted.
struct MatchCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

// Name and extension are matched apart, split at the last dot, so foo.zip.bak has the extension
// bak. A '?' may match nothing at the end of a part, and what follows a '*' within a part is
// ignored, which is why F*X.TXT matches FOO.TXT. "*" wants an empty extension, while "*.*" also
// takes README.
const MatchCase MatchCases[] = {
    {"*.ZIP", "foo.zip", true},       {"*.ZIP", "FOO.ZI", false},
    {"*.ZIP", "foo.zip.bak", false},  {"FOO?.TXT", "FOO.TXT", true},
    {"FOO?.TXT", "FOOA.TXT", true},   {"FOO?.TXT", "FOOAB.TXT", false},
    {"F*X.TXT", "FOO.TXT", true},     {"*", "README", true},
    {"*", "README.TXT", false},       {"*.*", "README", true},
    {"*.*", "a.b", true},             {"A?C.*", "abc.doc", true},
    {"A?C.*", "abd.doc", false},      {"*.tar.gz", "x.tar.gz", true},
    {"README", "readme", true},       {"README", "README.TXT", false},
    {"README.", "README", true},      {"????????.???", "LONGNAMEX.TXT", false},
    {"*.gz", "archive.tar.gz", true}, {"*.GZ", "archive.tar.gzz", false},
};

TEST(DosNameMatches, FollowsTheDosWildcardRulesForEachPart) {
  for (const auto& C : MatchCases)
    EXPECT_EQ(DosNameMatches(C.Pattern, C.Name), C.Matches) << C.Pattern << " against " << C.Name;
}

class DosFind : public ::testing::Test {
 protected:
  void SetUp() override {
    Board.WriteFile("FOO.ZIP", "12345");
    Board.WriteFile("bar.zip", "1");
    Board.WriteFile(".hidden.zip", "1");
    std::filesystem::create_directories(Board.PathOf("Files/Games"));
    Board.WriteFile("Files/Games/Foo.Zip", "game");
  }
  // Path brings its own leading separator. Inside these tests the name Dos means this helper and
  // hides the global Dos.
  std::string Dos(const std::string& Path) { return Board.Directory() + Path; }
  TempBoard Board;
};

TEST_F(DosFind, FindsOrdinaryFilesByPatternLowestNameFirst) {
  DosFindEntry Entry;
  ASSERT_TRUE(DosFindFirst(Dos("\\*.ZIP"), DosArchive, Entry));
  // bar.zip matches as well, but names are ordered by byte: 'F' is 0x46 and 'b' is 0x62, so
  // FOO.ZIP comes first.
  EXPECT_EQ(Entry.Name, "FOO.ZIP");
  EXPECT_EQ(Entry.Size, 5u);
  // Masking leaves other attribute bits out of the comparison.
  EXPECT_EQ(Entry.Attribute & (DosArchive | DosDirectory), DosArchive);
  ASSERT_TRUE(DosFindFirst(Dos("\\b?r.*"), DosArchive, Entry));
  EXPECT_EQ(Entry.Name, "bar.zip");
  EXPECT_FALSE(DosFindFirst(Dos("\\*.ARC"), DosArchive, Entry));
}

TEST_F(DosFind, AdmitsHiddenFilesAndDirectoriesOnlyWhenAskedFor) {
  DosFindEntry Entry;
  // Even the exact name does not bring up a dot file unless DosHidden is given.
  EXPECT_FALSE(DosFindFirst(Dos("\\.hidden.zip"), DosArchive, Entry));
  EXPECT_TRUE(DosFindFirst(Dos("\\.hidden.zip"), DosArchive | DosHidden, Entry));
  EXPECT_FALSE(DosFindFirst(Dos("\\FILES"), DosArchive, Entry));
  ASSERT_TRUE(DosFindFirst(Dos("\\FILES"), DosArchive | DosDirectory, Entry));
  EXPECT_EQ(Entry.Name, "Files");
}

TEST_F(DosFind, MatchesEveryComponentWithoutRegardToCase) {
  DosFindEntry Entry;
  ASSERT_TRUE(DosFindFirst(Dos("\\FILES\\games/FOO.ZIP"), DosArchive, Entry));
  EXPECT_EQ(Entry.Name, "Foo.Zip");  // as the host stores it
  EXPECT_EQ(Entry.Size, 4u);
  EXPECT_EQ(HostPath(Dos("\\files\\GAMES\\foo.zip")), Board.PathOf("Files/Games/Foo.Zip"));
  // Components that exist take their stored spelling, here Files; a part that is not found keeps
  // the spelling it was given.
  EXPECT_EQ(HostPath(Dos("\\FILES\\NEW.TXT")), Board.PathOf("Files/NEW.TXT"));
  EXPECT_EQ(HostPath(Dos("\\NoSuch\\Dir\\A.B")), Board.PathOf("NoSuch/Dir/A.B"));
}

TEST_F(DosFind, TakesARemoteNameLiterally) {
  DosFindEntry Entry;
  EXPECT_TRUE(DosFindFirst(Dos("\\*.zip"), DosArchive, Entry));
  // No file is called *.zip yet, so the literal search fails where the pattern search above
  // succeeds.
  EXPECT_FALSE(DosFindName(Dos("\\*.zip"), DosArchive, Entry));
  Board.WriteFile("*.zip", "star");
  // Taking the name literally still ignores case: *.ZIP finds the file stored as *.zip.
  ASSERT_TRUE(DosFindName(Dos("\\*.ZIP"), DosArchive, Entry));
  EXPECT_EQ(Entry.Name, "*.zip");
  ASSERT_TRUE(DosFindName(Dos("\\foo.zip"), DosArchive, Entry));
  EXPECT_EQ(Entry.Name, "FOO.ZIP");
}

TEST_F(DosFind, FailsOnMissingDirectoriesAndEmptyNames) {
  DosFindEntry Entry;
  EXPECT_FALSE(DosFindFirst(Dos("\\NOSUCH\\*.*"), DosArchive, Entry));
  // A path ending in a separator leaves no name to look for, although the directory exists.
  EXPECT_FALSE(DosFindFirst(Dos("\\FILES\\"), DosArchive, Entry));
  EXPECT_FALSE(DosFindFirst("", DosArchive, Entry));
}

TEST_F(DosFind, MapsDriveLettersToTheirDirectories) {
  setenv("QVRZ_DRIVE_Q", Board.Directory().c_str(), 1);
  // R must have no directory of its own, so that its paths fall back to the host's root.
  unsetenv("QVRZ_DRIVE_R");
  EXPECT_EQ(HostPath("Q:\\FILES\\games"), Board.PathOf("Files/Games"));
  // Without a separator after the colon, the name is still taken from the drive's directory.
  EXPECT_EQ(HostPath("q:FOO.ZIP"), Board.PathOf("FOO.ZIP"));
  EXPECT_EQ(HostPath("R:\\NoSuchDir\\x"), "/NoSuchDir/x");
  EXPECT_EQ(HostPath("\\NoSuchDir\\x"), "/NoSuchDir/x");
  DosFindEntry Entry;
  EXPECT_TRUE(DosFindFirst("Q:\\FILES\\GAMES\\*.ZIP", DosArchive, Entry));
  unsetenv("QVRZ_DRIVE_Q");
}

}  // namespace
