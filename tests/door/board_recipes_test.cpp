// The README's board recipes run as the boards run them: the command lines
// parsed from the README and substituted as each board substitutes them, the
// settings files and scripts taken word for word from it, the caller's line
// handed over as the board hands it (standard input and output, or an
// inherited socket with telnet still on it), lrzsz as the caller's program,
// and what the board then reads: DSZLOG, the exit code, and the files left
// behind. Every command line must also fit the field its board keeps.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/dsz_lines.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"
#include "support/telnet_relay.h"

namespace {

const std::string BuildDirectory = std::filesystem::path(QVRZ_BINARY).parent_path().string();

// The README's example door home, which every recipe names.
const std::string ExampleHome = "/srv/bbs/qvrz";

std::vector<std::string> ReadmeLines() {
  std::ifstream In(QVRZ_SOURCE_DIR "/README.md");
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

// The lines of the README's section "### Title", up to the next heading.
std::vector<std::string> ReadmeSection(const std::string& Title) {
  std::vector<std::string> Section;
  bool Inside = false;
  for (const std::string& Line : ReadmeLines()) {
    if (Line.starts_with("#")) Inside = Line == "### " + Title;
    else if (Inside) Section.push_back(Line);
  }
  return Section;
}

// The command line that the section's indented Label line shows: what
// follows the label and the blanks after it ("ulcmd=" is a label too);
// empty when the section shows none.
std::string RecipeLine(const std::string& Title, const std::string& Label) {
  for (const std::string& Line : ReadmeSection(Title)) {
    if (!Line.starts_with("    " + Label)) continue;
    std::string Rest = Line.substr(4 + Label.size());
    if (!Label.ends_with("=") && !Rest.starts_with("  ")) continue;
    size_t Start = Rest.find_first_not_of(' ');
    return Start == std::string::npos ? "" : Rest.substr(Start);
  }
  return "";
}

// The indented block of the README whose first line is First, without its
// indentation; empty when missing.
std::string ReadmeBlock(const std::string& First) {
  std::string Text;
  bool Inside = false;
  for (const std::string& Line : ReadmeLines()) {
    if (!Inside && Line == "    " + First) Inside = true;
    if (Inside && !Line.starts_with("    ")) break;
    if (Inside) Text += Line.substr(4) + "\n";
  }
  return Text;
}

// Text with every From replaced by To.
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
  return Text;
}

// The line with each "%X" of Specifiers substituted, as the board does.
std::string Substituted(std::string Line, const std::map<char, std::string>& Specifiers) {
  for (const auto& [Letter, Value] : Specifiers) Line = Replaced(Line, std::string("%") + Letter, Value);
  return Line;
}

std::vector<std::string> SplitAtBlanks(const std::string& Line) {
  std::istringstream In(Line);
  std::vector<std::string> Words;
  for (std::string Word; In >> Word;) Words.push_back(Word);
  return Words;
}

// The indented block of the README that begins with "#!/bin/sh" and the
// comment line naming Script, without its indentation; empty when missing.
std::string ReadmeScript(const std::string& Script) {
  std::string Text, Previous;
  bool Inside = false;
  for (const std::string& Line : ReadmeLines()) {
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
    std::string Settings = ReadmeBlock("# qvrz.conf in the door home, for Synchronet");
    ASSERT_FALSE(Settings.empty()) << "the README shows Synchronet's settings file";
    Board.Board.WriteFile("qvrz.conf", Settings);
    for (const char* Name : {"A.BIN", "B.BIN"}) {
      LineBytes Bytes = RandomBytes(40000 + size_t(Name[0]), uint64_t(Name[0]));
      Board.Board.WriteFile(std::string("SRC/") + Name, std::string(Bytes.begin(), Bytes.end()));
    }
  }

  // What a board puts on the command line: the scripts and both programs on
  // the PATH, the caller's line on standard input and output. The program is
  // qvrz, one of the scripts, or a program named by its path.
  LineProgram Command(std::vector<std::string> Argv, std::vector<std::string> Env) {
    LineProgram Door;
    Door.Argv = std::move(Argv);
    if (Door.Argv[0] == "qvrz")
      Door.Argv[0] = QVRZ_BINARY;
    else if (!Door.Argv[0].starts_with("/"))
      Door.Argv[0] = Board.Path("bin/" + Door.Argv[0]);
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

  // The README's Synchronet command line Label as the board runs it on node
  // 1: the specifiers substituted, the door home the test's, split at blanks
  // (the lines hold none of the characters that would make the board use a
  // shell), in the board's environment of DSZLOG alone.
  LineProgram SynchronetLine(const std::string& Label, const std::string& File) {
    std::string Line = RecipeLine("Synchronet", Label);
    EXPECT_FALSE(Line.empty()) << "the README shows the " << Label;
    EXPECT_EQ(Line.find_first_of("<>|;\""), std::string::npos) << Line;
    Line = Replaced(Line, ExampleHome, Board.Board.Directory());
    Line = Substituted(Line, {{'#', "1"}, {'b', "38400"}, {'f', File}, {'g', Board.Path("node1/temp") + "/"}});
    return Command(SplitAtBlanks(Line), {"DSZLOG=" + Board.Path("node1/PROTOCOL.LOG")});
  }

  // What ENiGMA½ registers after an upload into Directory: every regular file
  // there, but only when the program ended with 0.
  std::set<std::string> EnigmaRegisters(const RelayedRun& Up, const std::string& Directory) {
    if (!Up.A.Exited || Up.A.ExitCode != 0) return {};
    return FilesIn(Directory);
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

// Batch Upload with the temporary directory (ending in "/"), and Batch
// Download with BATCHDN.LST: full paths, CR LF.
TEST_F(BoardRecipes, SynchronetBatchLinesMoveEveryFileAndLeaveOnlyTheUploadsInTheTempDirectory) {
  LineProgram BatchUpload = SynchronetLine("Batch Upload Command Line", "");
  RelayedRun Up = Run(BatchUpload, {"sz", "-q", "A.BIN", "B.BIN"}, Board.Path("SRC"));
  EXPECT_EQ(Up.A.ExitCode, 0) << Up.A.Errors;
  EXPECT_EQ(FilesIn(Board.Path("node1/temp")), (std::set<std::string>{"A.BIN", "B.BIN"}))
      << "the board registers every file it finds here";
  EXPECT_TRUE(Same("SRC/A.BIN", "node1/temp/A.BIN") && Same("SRC/B.BIN", "node1/temp/B.BIN"));
  EXPECT_EQ(DszLetters(), "ZZ");

  Board.Board.WriteFile("node1/BATCHDN.LST",
                        Board.Path("SRC/A.BIN") + "\r\n" + Board.Path("SRC/B.BIN") + "\r\n");
  LineProgram BatchDownload = SynchronetLine("Batch Download Command Line", Board.Path("node1/BATCHDN.LST"));
  RelayedRun Down = Run(BatchDownload, {"rz", "-q", "-y"}, Board.Path("DOWN"));
  EXPECT_EQ(Down.A.ExitCode, 0) << Down.A.Errors;
  EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin") && Same("SRC/B.BIN", "DOWN/b.bin"));
  EXPECT_EQ(DszLetters(), "zz");
}

// Download with the file's path; Upload with the upload directory and the
// name the caller typed; a cut upload leaves nothing to register.
TEST_F(BoardRecipes, SynchronetSingleLinesSendTheFileAndReceiveIntoTheDirectoryOfThePath) {
  RelayedRun Down = Run(SynchronetLine("Download Command Line", Board.Path("SRC/A.BIN")), {"rz", "-q", "-y"},
                        Board.Path("DOWN"));
  EXPECT_EQ(Down.A.ExitCode, 0) << Down.A.Errors;
  EXPECT_TRUE(Same("SRC/A.BIN", "DOWN/a.bin"));
  EXPECT_EQ(DszLetters(), "z");

  LineProgram Upload = SynchronetLine("Upload Command Line", Board.Path("UP/B.BIN"));
  RelayedRun Up = Run(Upload, {"sz", "-q", "B.BIN"}, Board.Path("SRC"));
  EXPECT_EQ(Up.A.ExitCode, 0) << Up.A.Errors;
  EXPECT_TRUE(Same("SRC/B.BIN", "UP/B.BIN"));
  EXPECT_EQ(DszLetters(), "Z");

  std::filesystem::create_directories(Board.Path("CUT"));
  RelayOptions Cut;
  Cut.TimeLimitSeconds = 60;
  Cut.BtoA.CutAfter = 20000;
  RelayedRun Dropped = RunRelayedPair(SynchronetLine("Upload Command Line", Board.Path("CUT/A.BIN")),
                                      PeerProgram({"sz", "-q", "A.BIN"}, Board.Path("SRC")), Cut);
  EXPECT_TRUE(Dropped.A.Exited) << Dropped.A.Errors;
  EXPECT_TRUE(FilesIn(Board.Path("CUT")).empty()) << "the settings file's QVRZ_PARTIAL=remove took the cut file";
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

// Synchronet keeps 100 characters of a command line and WWIV's wwivconfig 70;
// what stands beyond is lost without a word. Every line as the README shows
// it, with its example door home, fits.
TEST(BoardRecipeLines, EveryCommandLineFitsTheFieldItsBoardKeeps) {
  struct FieldCase {
    const char* Board;
    const char* Label;
    size_t Longest;
  };
  const FieldCase Fields[] = {
      {"Synchronet", "Upload Command Line", 100},   {"Synchronet", "Download Command Line", 100},
      {"Synchronet", "Batch Upload Command Line", 100}, {"Synchronet", "Batch Download Command Line", 100},
      {"Synchronet", "ulcmd=", 100},                {"Synchronet", "dlcmd=", 100},
      {"Synchronet", "batulcmd=", 100},             {"Synchronet", "batdlcmd=", 100},
      {"WWIV 5", "Receive command", 70},            {"WWIV 5", "Send command", 70},
      {"WWIV 5", "Batch receive", 70},              {"WWIV 5", "Batch send", 70},
  };
  for (const FieldCase& C : Fields) {
    std::string Line = RecipeLine(C.Board, C.Label);
    EXPECT_FALSE(Line.empty()) << C.Board << " shows no " << C.Label;
    EXPECT_LE(Line.size(), C.Longest) << C.Board << " " << C.Label << ": " << Line;
  }
}

// WWIV's side of a transfer, as the board runs its external protocols: the
// BBS root with its file area, the instance's temporary directory for
// DSZLOG, the batch directory, and the system-wide settings file of the
// README (here named by QVRZ_CONF, read as /etc/qvrz.conf would be).
class WwivRecipe : public BoardRecipes {
 protected:
  void SetUp() override {
    BoardRecipes::SetUp();
    signal(SIGPIPE, SIG_IGN);  // the telnet client may write to a door that has gone
    for (const char* Directory : {"wwiv/files", "wwiv/temp", "wwiv/batch", "wwiv/dloads"})
      std::filesystem::create_directories(Board.Path(Directory));
    for (const char* Name : {"alpha.bin", "bravo.bin"}) {
      LineBytes Bytes = RandomBytes(30000 + size_t(Name[0]), uint64_t(Name[0]) + 100);
      Board.Board.WriteFile(std::string("wwiv/files/") + Name, std::string(Bytes.begin(), Bytes.end()));
    }
    Board.Board.WriteFile("SRC/Up1.Bin", FileText(Board.Path("SRC/A.BIN")));
    Board.Board.WriteFile("SRC/Bravo.Bin", FileText(Board.Path("SRC/B.BIN")));
    std::string Settings = ReadmeBlock("# /etc/qvrz.conf for WWIV");
    ASSERT_FALSE(Settings.empty()) << "the README shows WWIV's settings file";
    Settings = Replaced(Replaced(Settings, ExampleHome, Board.Board.Directory()), "/srv/wwiv", Root());
    Board.Board.WriteFile("etc-qvrz.conf", Settings);
  }

  std::string Root() { return Board.Path("wwiv"); }

  // Runs the README's WWIV line Label under "bash -c" in Directory, with the
  // caller's socket (telnet on it, through a telnet client to Peer) inherited
  // as descriptor %H and the board's own standard streams. DSZLOG is deleted
  // before, as WWIV does. Returns the door's result.
  ProcessResult RunLine(const std::string& Label, const std::string& Three, const std::string& Directory,
                        const std::vector<std::string>& Peer, const std::string& PeerDirectory) {
    std::string Line = RecipeLine("WWIV 5", Label);
    EXPECT_FALSE(Line.empty()) << "the README shows the " << Label;
    int DoorSide[2], PeerSide[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, DoorSide), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, PeerSide), 0);
    Line = Substituted(Line, {{'1', "57600"}, {'3', Three}, {'B', Board.Path("wwiv/batch")},
                              {'H', std::to_string(DoorSide[0])}, {'N', "1"}});
    std::filesystem::remove(DszLog());
    TelnetRelay Relay(DoorSide[1], PeerSide[1], 0);

    ProcessOptions Door;
    Door.Environment = {"PATH=" + Board.Path("bin") + ":" + BuildDirectory + ":" + getenv("PATH"), "TZ=UTC",
                        "DSZLOG=" + DszLog(), "QVRZ_CONF=" + Board.Path("etc-qvrz.conf")};
    Door.InheritedFds = {DoorSide[0]};
    Door.Directory = Directory;
    Door.TimeLimitMs = 60000;
    ProcessOptions Caller;
    Caller.Environment = {"TZ=UTC"};
    Caller.StdinFd = Caller.StdoutFd = PeerSide[0];
    Caller.Directory = PeerDirectory;
    Caller.TimeLimitMs = 60000;
    RunningProcess DoorProcess = StartProcess("bash", {"-c", Line}, Door);
    RunningProcess CallerProcess = StartProcess(Peer.front(), std::vector<std::string>(Peer.begin() + 1, Peer.end()), Caller);
    close(DoorSide[0]);
    close(PeerSide[0]);
    ProcessResult CallerResult;
    std::thread Waiter([&] { CallerResult = FinishProcess(CallerProcess); });
    ProcessResult DoorResult = FinishProcess(DoorProcess);
    Waiter.join();
    Relay.Join();
    EXPECT_FALSE(CallerResult.TimedOut) << CallerResult.Stderr;
    return DoorResult;
  }

  std::string DszLog() { return Board.Path("wwiv/temp/dsz.log"); }

  // DSZLOG judged as WWIV judges a batch: a line per file, its first
  // character the code letter (E and L: the file failed); the file known by
  // its name. Name -> "ok" or "failed", in the order of the lines.
  std::vector<std::pair<std::string, std::string>> Judged() {
    std::vector<std::pair<std::string, std::string>> Files;
    for (const DszLine& Line : ParseDszLines(FileText(DszLog()))) {
      bool Failed = Line.Text.empty() || Line.Text[0] == 'E' || Line.Text[0] == 'L';
      Files.emplace_back(std::filesystem::path(Line.Path).filename().string(), Failed ? "failed" : "ok");
    }
    return Files;
  }
};

// Single transfers run in the BBS root. A download is credited when the exit
// status equals the OK code (0); an upload when the lower-cased path WWIV
// passed is there afterwards.
TEST_F(WwivRecipe, SingleTransfersAreCreditedByTheOkCodeAndTheLowerCasedPath) {
  struct SingleCase {
    const char* Name;
    const char* Label;
    std::string Three;  // %3, relative to the BBS root
    std::vector<std::string> Peer;
    std::string PeerDirectory;
    bool Credited;
  };
  const std::string OkCode = "0";
  const SingleCase Cases[] = {
      {"a download", "Send command", "files/alpha.bin", {"rz", "-q", "-y"}, Board.Path("DOWN"), true},
      {"a download of a missing file", "Send command", "files/gone.bin", {"rz", "-q", "-y"}, Board.Path("DOWN"),
       false},
      {"an upload", "Receive command", "dloads/Up1.Bin", {"sz", "-q", "Up1.Bin"}, Board.Path("SRC"), true},
  };
  for (const SingleCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ProcessResult Door = RunLine(C.Label, C.Three, Root(), C.Peer, C.PeerDirectory);
    EXPECT_TRUE(Door.Exited) << Door.Stderr;
    if (std::string(C.Label) == "Send command") {
      EXPECT_EQ(std::to_string(Door.ExitCode) == OkCode, C.Credited) << Door.Stderr;
      if (C.Credited) EXPECT_TRUE(Same("wwiv/files/alpha.bin", "DOWN/alpha.bin"));
      continue;
    }
    std::string Checked = C.Three;
    for (char& Letter : Checked) Letter = char(tolower(uint8_t(Letter)));
    EXPECT_EQ(FileIsThere(Root() + "/" + Checked), C.Credited) << Checked << "\n" << Door.Stderr;
    EXPECT_TRUE(Same("SRC/Up1.Bin", "wwiv/" + Checked));
    EXPECT_EQ(FilesIn(Root() + "/dloads"), (std::set<std::string>{"up1.bin"}));
  }
}

// Batches run in the batch directory and are judged from DSZLOG. The batch
// send's list names its files relative to the BBS root; every file the
// batch receive stores must carry the lower-case name WWIV matches, or WWIV
// deletes it.
TEST_F(WwivRecipe, BatchesAreJudgedFromDszlogByTheFilesLowerCaseNames) {
  using Lines = std::vector<std::pair<std::string, std::string>>;
  Board.Board.WriteFile("wwiv/temp/filesdl.001", "files/alpha.bin\r\nfiles/bravo.bin\r\n");
  ProcessResult Send = RunLine("Batch send", Board.Path("wwiv/temp/filesdl.001"), Board.Path("wwiv/batch"),
                               {"rz", "-q", "-y"}, Board.Path("DOWN"));
  EXPECT_TRUE(Send.Exited) << Send.Stderr;
  EXPECT_EQ(Judged(), (Lines{{"alpha.bin", "ok"}, {"bravo.bin", "ok"}}));
  EXPECT_TRUE(Same("wwiv/files/alpha.bin", "DOWN/alpha.bin") && Same("wwiv/files/bravo.bin", "DOWN/bravo.bin"));

  Board.Board.WriteFile("wwiv/temp/filesdl.002", "files/gone.bin\r\nfiles/alpha.bin\r\n");
  RunLine("Batch send", Board.Path("wwiv/temp/filesdl.002"), Board.Path("wwiv/batch"), {"rz", "-q", "-y"},
          Board.Path("DOWN"));
  EXPECT_EQ(Judged(), (Lines{{"gone.bin", "failed"}, {"alpha.bin", "ok"}}));

  ProcessResult Receive = RunLine("Batch receive", "", Board.Path("wwiv/batch"),
                                  {"sz", "-q", "Up1.Bin", "Bravo.Bin"}, Board.Path("SRC"));
  EXPECT_TRUE(Receive.Exited) << Receive.Stderr;
  EXPECT_EQ(Judged(), (Lines{{"up1.bin", "ok"}, {"bravo.bin", "ok"}}));
  EXPECT_EQ(FilesIn(Board.Path("wwiv/batch")), (std::set<std::string>{"up1.bin", "bravo.bin"}));
  EXPECT_TRUE(Same("SRC/Up1.Bin", "wwiv/batch/up1.bin") && Same("SRC/Bravo.Bin", "wwiv/batch/bravo.bin"));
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
