// Kept directories: a name in one is found in any case, as in any other
// directory, without a scan for every lookup, and stays right while other
// processes create, rename and remove names in it, when the directory goes, and
// when no index can be had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_board.h"

namespace {

namespace fs = std::filesystem;

// The host name the DOS services give Name in the DOS directory Directory, and
// what a literal search for it finds (name and size), as one line to compare.
std::string Lookup(const std::string& Directory, const std::string& Name) {
  std::string Path = Directory + "\\" + Name;
  DosFindEntry Entry;
  std::string Found = DosFindName(Path, DosArchive, Entry)
                          ? Entry.Name + " (" + std::to_string(Entry.Size) + " bytes)"
                          : "nothing, error " + std::to_string(Dos.LastError);
  return fs::path(HostPath(Path)).filename().string() + ", finds " + Found;
}

// Runs Body in a child process, as an unprivileged user when this is root (so
// that permissions hold), and returns what it reported.
std::string InChild(std::string (*Body)(const std::string&), const std::string& Argument) {
  return InOtherProcess(std::function<std::string()>([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop privileges");
    return Body(Argument);
  }));
}

// Gives the user InChild runs as (nobody when this is root, else this user)
// only Allowed on Path; everyone else keeps every right.
void AllowOnly(const std::string& Path, fs::perms Allowed) {
  bool Root = geteuid() == 0;
  fs::perms Others = Root ? Allowed : fs::perms::others_all;
  fs::perms Owner = Root ? fs::perms::owner_all : fs::perms(unsigned(Allowed) << 6);
  fs::permissions(Path, Owner | fs::perms::group_all | Others);
}

class DosKept : public ::testing::Test {
 protected:
  void TearDown() override {
    DosForgetDirectories();
    Dos.MostIndexedNames = DosState{}.MostIndexedNames;
  }
  // The directory Name below the board, emptied and filled with Files.
  std::string Fill(const std::string& Name, const std::vector<std::string>& Files) {
    fs::remove_all(Board.PathOf(Name));
    fs::create_directories(Board.PathOf(Name));
    for (const std::string& File : Files) {
      if (File.back() == '/')
        fs::create_directory(Board.PathOf(Name + "/" + File.substr(0, File.size() - 1)));
      else
        Board.WriteFile(Name + "/" + File, File);
    }
    return Board.PathOf(Name);
  }
  TempBoard Board;
};

struct CaseSet {
  std::vector<std::string> Files;  // a final "/" makes a directory
  std::vector<std::string> Offers;
};

const CaseSet Cases[] = {
    {{"FILE.TXT"}, {"file.txt", "FILE.TXT", "File.Txt"}},
    {{"file.txt"}, {"file.txt", "FILE.TXT", "File.Txt"}},
    {{"File.Txt", "file.txt"}, {"FILE.TXT", "file.txt", "fILE.TXT"}},
    {{"file.txt", "FILE.TXT"}, {"File.txt", "file.txt"}},
    {{"Foo.txt/", "foo.txt"}, {"FOO.TXT", "foo.txt"}},
    {{"FOO.TXT/", "foo.txt"}, {"Foo.Txt"}},
    {{".Hidden", ".hidden"}, {".HIDDEN"}},
    {{"OTHER.TXT", "other.bin"}, {"FILE.TXT", "file.txt", "*.TXT"}},
    {{}, {"FILE.TXT", "file.txt"}},
};

// The same names are looked up in a directory kept for the session and in one
// that is not: every answer must be the same.
TEST_F(DosKept, FindsEveryNameInAnyCaseAsAnUnkeptDirectoryDoes) {
  for (size_t Limit : {size_t(2000000), size_t(1)}) {
    Dos.MostIndexedNames = Limit;  // 1: too many names for an index, so scans
    for (const CaseSet& C : Cases) {
      std::string Kept = Fill("KEPT", C.Files), Plain = Fill("PLAIN", C.Files);
      DosForgetDirectories();
      DosKeepDirectory(Kept);
      for (const std::string& Offer : C.Offers)
        EXPECT_EQ(Lookup(Kept, Offer), Lookup(Plain, Offer))
            << Offer << " among " << ::testing::PrintToString(C.Files) << ", index limit " << Limit;
    }
  }
}

void WriteText(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// What another process does to the directory after the session has looked in
// it (and built its index): every change is seen at the next lookup.
TEST_F(DosKept, SeesNamesThatOtherProcessesCreateOrRenameAfterItsScan) {
  struct Change {
    const char* What;
    void (*Make)(const std::string& Up, const std::string& Elsewhere);
    const char* Expected;  // Lookup of "LATE.BIN"
  };
  const Change Changes[] = {
      {"created in lower case", [](const std::string& Up, const std::string&) {
         WriteText(Up + "/late.bin", "late");
       }, "late.bin, finds late.bin (4 bytes)"},
      {"renamed into the directory", [](const std::string& Up, const std::string& Elsewhere) {
         WriteText(Elsewhere + "/x", "moved");
         fs::rename(Elsewhere + "/x", Up + "/Late.Bin");
       }, "Late.Bin, finds Late.Bin (5 bytes)"},
      {"two lower forms, the lowest wins", [](const std::string& Up, const std::string&) {
         WriteText(Up + "/late.bin", "one");
         WriteText(Up + "/Late.bin", "two");
       }, "Late.bin, finds Late.bin (3 bytes)"},
      {"created in upper case", [](const std::string& Up, const std::string&) {
         WriteText(Up + "/LATE.BIN", "upper");
       }, "LATE.BIN, finds LATE.BIN (5 bytes)"},
      {"a directory of the name", [](const std::string& Up, const std::string&) {
         fs::create_directory(Up + "/late.bin");
       }, "late.bin, finds nothing, error 2"},
  };
  fs::create_directories(Board.PathOf("ELSEWHERE"));
  for (const Change& C : Changes) {
    std::string Up = Fill("UP", {"early.bin"});
    DosForgetDirectories();
    DosKeepDirectory(Up);
    ASSERT_EQ(Lookup(Up, "LATE.BIN"), "LATE.BIN, finds nothing, error 2") << C.What;
    InOtherProcess([&] { C.Make(Up, Board.PathOf("ELSEWHERE")); });
    EXPECT_EQ(Lookup(Up, "LATE.BIN"), C.Expected) << C.What;
    EXPECT_EQ(Lookup(Up, "EARLY.BIN"), "early.bin, finds early.bin (9 bytes)") << C.What;
  }
}

TEST_F(DosKept, ForgetsNamesThatOtherProcessesRemove) {
  std::string Up = Fill("UP", {"late.bin", "Late.bin"});
  DosKeepDirectory(Up);
  EXPECT_EQ(Lookup(Up, "LATE.BIN"), "Late.bin, finds Late.bin (8 bytes)");
  InOtherProcess([&] { fs::remove(Up + "/Late.bin"); });
  EXPECT_EQ(Lookup(Up, "LATE.BIN"), "late.bin, finds late.bin (8 bytes)");
  InOtherProcess([&] { fs::remove(Up + "/late.bin"); });
  EXPECT_EQ(Lookup(Up, "LATE.BIN"), "LATE.BIN, finds nothing, error 2");
  InOtherProcess([&] { WriteText(Up + "/lATE.BIN", "back"); });
  EXPECT_EQ(Lookup(Up, "late.bin"), "lATE.BIN, finds lATE.BIN (4 bytes)");
}

// The directory goes during the session, and comes back: lookups and creations
// fail as in a directory that is not there, then work again.
TEST_F(DosKept, ADirectoryRemovedDuringTheSessionFailsAsAMissingOneAndMayComeBack) {
  std::string Up = Fill("UP", {"old.bin"});
  DosKeepDirectory(Up);
  EXPECT_EQ(Lookup(Up, "OLD.BIN"), "old.bin, finds old.bin (7 bytes)");
  InOtherProcess([&] { fs::remove_all(Up); });
  EXPECT_EQ(Lookup(Up, "OLD.BIN"), "OLD.BIN, finds nothing, error 2");
  EXPECT_EQ(DosCreateNew(Up + "\\NEW.BIN"), -1);
  EXPECT_EQ(Dos.LastError, ENOENT);
  InOtherProcess([&] {
    fs::create_directory(Up);
    WriteText(Up + "/old.bin", "again");
  });
  EXPECT_EQ(Lookup(Up, "OLD.BIN"), "old.bin, finds old.bin (5 bytes)");
  int Handle = DosCreateNew(Up + "\\NEW.BIN");
  EXPECT_GE(Handle, 0);
  DosClose(Handle);
  EXPECT_TRUE(fs::exists(Up + "/NEW.BIN"));
}

// The kept directory's path comes to name another directory after its index
// was built: lookups and creations go to the directory now there, as in a
// directory that is not kept.
TEST_F(DosKept, APathThatComesToNameAnotherDirectoryIsLookedUpThere) {
  struct Repointing {
    const char* What;
    void (*Make)(const TempBoard& Board);
    const char* NewDirectory;  // where the path leads afterwards
  };
  const Repointing Repointings[] = {
      {"a directory above it moved away and recreated", [](const TempBoard& Board) {
         fs::rename(Board.PathOf("AREA"), Board.PathOf("AREA.OLD"));
         fs::create_directories(Board.PathOf("AREA/UP"));
       }, "AREA/UP"},
      {"a symbolic link in the path pointed elsewhere", [](const TempBoard& Board) {
         fs::rename(Board.PathOf("AREA"), Board.PathOf("ONE"));
         fs::create_directories(Board.PathOf("TWO/UP"));
         fs::create_directory_symlink("TWO", Board.PathOf("AREA"));
       }, "TWO/UP"},
      {"the directory itself moved away and recreated", [](const TempBoard& Board) {
         fs::rename(Board.PathOf("AREA/UP"), Board.PathOf("UP.OLD"));
         fs::create_directories(Board.PathOf("AREA/UP"));
       }, "AREA/UP"},
  };
  for (const Repointing& R : Repointings) {
    for (const char* Name : {"AREA", "AREA.OLD", "ONE", "TWO", "UP.OLD"}) fs::remove_all(Board.PathOf(Name));
    fs::create_directories(Board.PathOf("AREA/UP"));
    std::string Up = Board.PathOf("AREA") + "\\UP";
    DosForgetDirectories();
    DosKeepDirectory(Up);
    ASSERT_EQ(Lookup(Up, "PAR.TXT"), "PAR.TXT, finds nothing, error 2") << R.What;
    InOtherProcess([&] {
      R.Make(Board);
      WriteText(Board.PathOf(std::string(R.NewDirectory) + "/par.txt"), "held");
    });
    EXPECT_EQ(Lookup(Up, "PAR.TXT"), "par.txt, finds par.txt (4 bytes)") << R.What;
    int Handle = DosCreateNew(Up + "\\NEW.BIN");
    EXPECT_GE(Handle, 0) << R.What;
    DosClose(Handle);
    EXPECT_TRUE(fs::exists(Board.PathOf(std::string(R.NewDirectory) + "/NEW.BIN"))) << R.What;
  }
}

// A directory the door may enter but not list has no index: a name is found
// as written, and other forms, which only a listing shows, are not, as in a
// directory that is not kept.
TEST_F(DosKept, ADirectoryThatCannotBeListedIsSearchedAsWithoutAnIndex) {
  std::string Kept = Fill("KEPT", {"FILE.TXT", "mixed.txt"}), Plain = Fill("PLAIN", {"FILE.TXT", "mixed.txt"});
  AllowOnly(Board.Directory(), fs::perms::others_exec);
  for (const std::string& Directory : {Kept, Plain})
    AllowOnly(Directory, fs::perms::others_exec | fs::perms::others_write);
  std::string Answers = InChild([](const std::string& Directories) {
    std::string Kept = Directories.substr(0, Directories.find('|'));
    std::string Plain = Directories.substr(Directories.find('|') + 1);
    DosKeepDirectory(Kept);
    std::string Out;
    for (const char* Name : {"file.txt", "FILE.TXT", "MIXED.TXT", "mixed.txt"})
      Out += Lookup(Kept, Name) + " / " + Lookup(Plain, Name) + "\n";
    return Out;
  }, Kept + "|" + Plain);
  for (const std::string& Directory : {Kept, Plain}) fs::permissions(Directory, fs::perms::all);
  EXPECT_EQ(Answers,
            "file.txt, finds nothing, error 13 / file.txt, finds nothing, error 13\n"
            "FILE.TXT, finds FILE.TXT (8 bytes) / FILE.TXT, finds FILE.TXT (8 bytes)\n"
            "MIXED.TXT, finds nothing, error 13 / MIXED.TXT, finds nothing, error 13\n"
            "mixed.txt, finds mixed.txt (9 bytes) / mixed.txt, finds mixed.txt (9 bytes)\n");
}

// Not readable at all: the lookups fail with the reason, and nothing is created.
TEST_F(DosKept, ADirectoryThatCannotBeEnteredGivesTheReason) {
  std::string Up = Fill("UP", {"FILE.TXT"});
  AllowOnly(Board.Directory(), fs::perms::others_exec);
  AllowOnly(Up, fs::perms::none);
  std::string Answers = InChild([](const std::string& Up) {
    DosKeepDirectory(Up);
    std::string Out = Lookup(Up, "file.txt") + "\n";
    int Handle = DosCreateNew(Up + "\\NEW.TXT");
    return Out + "create " + std::to_string(Handle) + ", error " + std::to_string(Dos.LastError);
  }, Up);
  EXPECT_EQ(Answers, "file.txt, finds nothing, error 13\ncreate -1, error 13");
  fs::permissions(Up, fs::perms::all);
  EXPECT_FALSE(fs::exists(Up + "/NEW.TXT"));
}

}  // namespace
