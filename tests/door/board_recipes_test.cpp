// The README's board recipes run as the boards run them: the command lines
// with the environment they set, the scripts taken word for word from the
// README, the caller's line on standard input and output, lrzsz as the
// caller's program, and what the board then reads: DSZLOG, the exit code, and
// every file left in the upload directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/dsz_lines.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

const std::string BuildDirectory = std::filesystem::path(QVRZ_BINARY).parent_path().string();

// The indented block of the README that begins with "#!/bin/sh" and the
// comment line naming Script, without its indentation; empty when missing.
std::string ReadmeScript(const std::string& Script) {
  std::ifstream In(QVRZ_SOURCE_DIR "/README.md");
  std::string Line, Previous, Text;
  bool Inside = false;
  while (std::getline(In, Line)) {
    if (!Inside && Previous == "    #!/bin/sh" && Line.starts_with("    # " + Script + " ")) {
      Inside = true;
      Text = "#!/bin/sh\n";
    }
    if (Inside && !Line.starts_with("    ")) break;
    if (Inside) Text += Line.substr(4) + "\n";
    Previous = Line;
  }
  return Text;
}

// Writes the README's Script into Directory as an executable of that name.
void InstallScript(const std::string& Directory, const std::string& Script) {
  std::string Text = ReadmeScript(Script);
  ASSERT_FALSE(Text.empty()) << "the README shows " << Script;
  std::string Path = Directory + "/" + Script;
  std::ofstream(Path) << Text;
  chmod(Path.c_str(), 0755);
}

// The names of the regular files in Directory.
std::set<std::string> FilesIn(const std::string& Directory) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    if (Entry.is_regular_file()) Names.insert(Entry.path().filename().string());
  return Names;
}

class BoardRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Board.Path("bin"));
    std::filesystem::create_directories(Board.Path("node1/temp"));
    for (const char* Script : {"qvrz-send", "qvrz-receive", "qvrz-enigma"})
      InstallScript(Board.Path("bin"), Script);
    for (const char* Name : {"A.BIN", "B.BIN"}) {
      LineBytes Bytes = RandomBytes(40000 + size_t(Name[0]), uint64_t(Name[0]));
      Board.Board.WriteFile(std::string("SRC/") + Name, std::string(Bytes.begin(), Bytes.end()));
    }
  }

  // What a board puts on the command line: the scripts and both programs on
  // the PATH, the caller's line on standard input and output. The program is
  // qvrz or one of the scripts.
  LineProgram Command(std::vector<std::string> Argv, std::vector<std::string> Env) {
    LineProgram Door;
    Door.Argv = std::move(Argv);
    Door.Argv[0] = Door.Argv[0] == "qvrz" ? QVRZ_BINARY : Board.Path("bin/" + Door.Argv[0]);
    Door.Env = std::move(Env);
    Door.Env.push_back("PATH=" + Board.Path("bin") + ":" + BuildDirectory + ":" + getenv("PATH"));
    Door.Env.push_back("TZ=UTC");
    return Door;
  }

  RelayedRun Run(const LineProgram& Door, std::vector<std::string> Peer, const std::string& PeerDirectory,
                 RelayOptions Line = {}) {
    Line.TimeLimitSeconds = 60;
    return RunRelayedPair(Door, PeerProgram(std::move(Peer), PeerDirectory), Line);
  }

  // What ENiGMA½ registers after an upload into Directory: every regular file
  // there, but only when the program ended with 0.
  std::set<std::string> EnigmaRegisters(const RelayedRun& Up, const std::string& Directory) {
    if (!Up.A.Exited || Up.A.ExitCode != 0) return {};
    return FilesIn(Directory);
  }

  // Synchronet's environment of the recipe, with the DSZLOG the board sets.
  std::vector<std::string> SynchronetEnv(bool Upload) {
    std::vector<std::string> Env = {"QUIVER=" + Board.Board.Directory(), "QVRZ_COM1=stdio", "QVRZ_FAST=1",
                                    "DSZLOG=" + Board.Path("node1/PROTOCOL.LOG")};
    if (Upload) Env.push_back("QVRZ_PARTIAL=remove");
    return Env;
  }

  // The letters of the DSZLOG lines the board reads, in order.
  std::string DszLetters() {
    std::string Letters;
    for (const DszLine& Line : ParseDszLines(FileText(Board.Path("node1/PROTOCOL.LOG"))))
      Letters += Line.Matched ? Line.Letter : '?';
    return Letters;
  }

  bool Same(const std::string& Sent, const std::string& Arrived) {
    return FileIsThere(Board.Path(Arrived)) && FileText(Board.Path(Sent)) == FileText(Board.Path(Arrived));
  }

  FaultBoard Board;
};

// Batch Upload `qvrz %# 1 %b U %g` (the temporary directory, ending in "/")
// and Batch Download `qvrz %# 1 %b D %f` with BATCHDN.LST: full paths, CR LF.
TEST_F(BoardRecipes, SynchronetBatchLinesMoveEveryFileAndLeaveOnlyTheUploadsInTheTempDirectory) {
  LineProgram BatchUpload =
      Command({"qvrz", "1", "1", "38400", "U", Board.Path("node1/temp") + "/"}, SynchronetEnv(true));
  RelayedRun Up = Run(BatchUpload, {"sz", "-q", "A.BIN", "B.BIN"}, Board.Path("SRC"));
  EXPECT_EQ(Up.A.ExitCode, 0) << Up.A.Errors;
  EXPECT_EQ(FilesIn(Board.Path("node1/temp")), (std::set<std::string>{"A.BIN", "B.BIN"}))
      << "the board registers every file it finds here";
  EXPECT_TRUE(Same("SRC/A.BIN", "node1/temp/A.BIN") && Same("SRC/B.BIN", "node1/temp/B.BIN"));
  EXPECT_EQ(DszLetters(), "ZZ");

  Board.Board.WriteFile("node1/BATCHDN.LST",
                        Board.Path("SRC/A.BIN") + "\r\n" + Board.Path("SRC/B.BIN") + "\r\n");
  LineProgram BatchDownload =
      Command({"qvrz", "1", "1", "38400", "D", Board.Path("node1/BATCHDN.LST")}, SynchronetEnv(false));
  RelayedRun Down = Run(BatchDownload, {"rz", "-q", "-y"}, Board.Path("DOWN"));
  EXPECT_EQ(Down.A.ExitCode, 0) << Down.A.Errors;
  EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin") && Same("SRC/B.BIN", "DOWN/b.bin"));
  EXPECT_EQ(DszLetters(), "zz");
}

// Download `qvrz-send %# %b %f` with the file's path; Upload `qvrz-receive
// %# %b %f` with the upload directory and the name the caller typed.
TEST_F(BoardRecipes, SynchronetSingleLinesSendTheFileAndReceiveIntoTheDirectoryOfThePath) {
  LineProgram Download = Command({"qvrz-send", "1", "38400", Board.Path("SRC/A.BIN")}, SynchronetEnv(false));
  RelayedRun Down = Run(Download, {"rz", "-q", "-y"}, Board.Path("DOWN"));
  EXPECT_EQ(Down.A.ExitCode, 0) << Down.A.Errors;
  EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin"));
  EXPECT_EQ(DszLetters(), "z");

  LineProgram Upload = Command({"qvrz-receive", "1", "38400", Board.Path("UP/B.BIN")}, SynchronetEnv(true));
  RelayedRun Up = Run(Upload, {"sz", "-q", "B.BIN"}, Board.Path("SRC"));
  EXPECT_EQ(Up.A.ExitCode, 0) << Up.A.Errors;
  EXPECT_TRUE(Same("SRC/B.BIN", "UP/B.BIN"));
  EXPECT_EQ(DszLetters(), "Z");
}

// qvrz-enigma as ENiGMA½ starts it: in the board's environment, which here
// holds door settings made for something else; a list with no final line end;
// an upload directory ending in "/". Downloads are credited by the exit code.
TEST_F(BoardRecipes, TheEnigmaWrapperClearsWhatLeaksInAndTellsByItsExitCode) {
  const std::vector<std::string> Leaked = {"DSZLOG=" + Board.Path("leaked.dsz"),
                                           "QVRZ_LOG=" + Board.Path("leaked.log"),
                                           "QVRZ_COM1=tcp:127.0.0.1:9", "QUIVER=/nonexistent"};
  struct ListCase {
    const char* What;
    std::string List;
    int ExitCode;
  };
  const ListCase Lists[] = {
      {"every file there", Board.Path("SRC/A.BIN") + "\n" + Board.Path("SRC/B.BIN"), 0},
      {"a file missing", Board.Path("SRC/GONE.BIN") + "\n" + Board.Path("SRC/A.BIN"), 1},
  };
  for (const ListCase& C : Lists) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all(Board.Path("DOWN"));
    std::filesystem::create_directories(Board.Path("DOWN"));
    Board.Board.WriteFile("enigma.lst", C.List);
    RelayedRun Down = Run(Command({"qvrz-enigma", "D", Board.Path("enigma.lst")}, Leaked), {"rz", "-q", "-y"},
                          Board.Path("DOWN"));
    EXPECT_TRUE(Down.A.Exited) << Down.A.Errors;
    EXPECT_EQ(Down.A.ExitCode, C.ExitCode) << Down.A.Errors;
    EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin"));
  }
  std::string UploadDirectory = Board.Path("enigul-1");
  std::filesystem::create_directories(UploadDirectory);
  RelayedRun Up = Run(Command({"qvrz-enigma", "U", UploadDirectory + "/"}, Leaked),
                      {"sz", "-q", "A.BIN", "B.BIN"}, Board.Path("SRC"));
  EXPECT_EQ(Up.A.ExitCode, 0) << Up.A.Errors;
  EXPECT_EQ(FilesIn(UploadDirectory), (std::set<std::string>{"A.BIN", "B.BIN"}));
  EXPECT_FALSE(FileIsThere(Board.Path("leaked.dsz")));
  EXPECT_FALSE(FileIsThere(Board.Path("leaked.log")));
}

// ENiGMA½ looks at its upload directory only after exit code 0, and credits
// every queued download on 0 alone. A batch upload whose second file is cut
// registers the first, whole, and nothing of the second; a batch download
// whose second file is cut is not credited.
TEST_F(BoardRecipes, TheEnigmaRecipeRegistersABatchsCompleteUploadsAndCreditsNoFailedDownload) {
  std::string UploadDirectory = Board.Path("enigul-1");
  std::filesystem::create_directories(UploadDirectory);
  RelayOptions CutInTheSecondFile;
  CutInTheSecondFile.BtoA.CutAfter = 60000;  // A.BIN and B.BIN are some 40 KB each
  RelayedRun Up = Run(Command({"qvrz-enigma", "U", UploadDirectory + "/"}, {}), {"sz", "-q", "A.BIN", "B.BIN"},
                      Board.Path("SRC"), CutInTheSecondFile);
  EXPECT_TRUE(Up.Stats.Cut);
  EXPECT_EQ(EnigmaRegisters(Up, UploadDirectory), (std::set<std::string>{"A.BIN"})) << Up.A.Errors;
  EXPECT_TRUE(Same("SRC/A.BIN", "enigul-1/A.BIN"));

  Board.Board.WriteFile("enigma.lst", Board.Path("SRC/A.BIN") + "\n" + Board.Path("SRC/B.BIN"));
  RelayOptions CutInTheSecondDownload;
  CutInTheSecondDownload.AtoB.CutAfter = 60000;
  RelayedRun Down = Run(Command({"qvrz-enigma", "D", Board.Path("enigma.lst")}, {}), {"rz", "-q", "-y"},
                        Board.Path("DOWN"), CutInTheSecondDownload);
  EXPECT_TRUE(Down.Stats.Cut);
  EXPECT_TRUE(Down.A.Exited) << Down.A.Errors;
  EXPECT_NE(Down.A.ExitCode, 0) << "a download that failed is not credited";
  EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin"));
}

}  // namespace
