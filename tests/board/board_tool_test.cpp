// qvrz-board end to end: a board made with `init` that the built door runs
// on, `show` on the records the door wrote there (text and JSON), the DSZLOG
// lines of the same transfers, and the tool's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/dsz_lines.h"
#include "support/lrzsz_peer.h"
#include "support/run_process.h"
#include "support/temp_board.h"

namespace {

// Runs the board tool and the built door as separate processes on one temporary board, then checks
// what they leave behind through the tool's own output and the files themselves. Tool starts the
// program, Show and MakeBoard build on it, and RunDoor pairs the door with an sz or rz peer.
// MakeBoard has to come before RunDoor, because the door is pointed through QUIVER at the
// directory that init fills. The tool is looked for in the directory of QVRZ_BINARY, so both must
// be built side by side.
const std::string BoardTool = (std::filesystem::path(QVRZ_BINARY).parent_path() / "qvrz-board").string();

// The search resumes one character after each hit, not after the whole match, so overlapping hits
// count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

class BoardToolTest : public ::testing::Test {
 protected:
  // Upload sends from "src" into "up", and the download test has its peer receive into "in". The
  // directory "bbs" is not made here; that is left to init.
  void SetUp() override {
    std::filesystem::create_directories(Temp.PathOf("up"));
    std::filesystem::create_directories(Temp.PathOf("src"));
    std::filesystem::create_directories(Temp.PathOf("in"));
  }

  // Leaves the exit code to the caller, since the refusals need codes other than 0.
  ProcessResult Tool(const std::vector<std::string>& Arguments) {
    ProcessResult Result = RunProcess(BoardTool, Arguments);
    EXPECT_TRUE(Result.Exited) << Result.Stderr;
    return Result;
  }

  // File is joined to Home, so "../CONFIG.1" climbs from bbs/home to bbs, where the configuration
  // lies outside the home directory. When the exit code is wrong the output is still returned, and
  // the caller's own checks then run on it.
  std::string Show(const std::string& File, bool Json = false) {
    std::vector<std::string> Arguments = {"show", Home + "/" + File};
    if (Json) Arguments.push_back("--json");
    ProcessResult Result = Tool(Arguments);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Stderr;
    return Result.Stdout;
  }

  // The ASSERT returns from this helper alone: the calling test is marked failed but carries on,
  // so later failures may only follow from this one.
  void MakeBoard() {
    ProcessResult Made = Tool({"init", Temp.PathOf("bbs"), "1", "--home", Home, "--highest", "4"});
    ASSERT_EQ(Made.ExitCode, 0) << Made.Stderr;
  }

  // Both ends must finish with exit code 0, so a test that expects either side to fail cannot use
  // this helper as it stands.
  PeerOutcome RunDoor(const std::vector<std::string>& DoorArguments, std::vector<std::string> Peer,
                      const std::string& PeerDirectory) {
    PeerSession Session;
    Session.DoorArguments = DoorArguments;
    Session.DoorEnvironment = {"QUIVER=" + Temp.PathOf("bbs"), "DSZLOG=" + Temp.PathOf("dsz.log")};
    Session.PeerArgv = std::move(Peer);
    Session.PeerDirectory = PeerDirectory;
    PeerOutcome Outcome = RunDoorWithPeer(Session);
    EXPECT_TRUE(Outcome.Door.Exited && Outcome.Door.ExitCode == 0) << Outcome.Door.Stderr;
    EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
    return Outcome;
  }

  void Upload(std::vector<std::string> Sz) {
    Sz.insert(Sz.end(), {"two words.txt", "data.bin"});
    RunDoor({"1", "1", "57600", "U", Temp.PathOf("up")}, Sz, Temp.PathOf("src"));
  }

  // These checks do not stop the test, so callers assert the number of lines before they index
  // into the result.
  std::vector<DszLine> DszLines() {
    bool EndsWithLf = false;
    auto Lines = ParseDszLines(Temp.ReadFile("dsz.log"), &EndsWithLf);
    EXPECT_TRUE(EndsWithLf);
    for (const DszLine& Line : Lines) EXPECT_TRUE(Line.Matched) << Line.Text;
    return Lines;
  }

  TempBoard Temp;
  // Members are initialised in the order of declaration, so Temp must stay above Home, which calls
  // it.
  const std::string Home = Temp.PathOf("bbs/home");
  const std::string Text = "two words, CR LF\r\n";
  // 70004 bytes, more than 16 bits can count: a size cut to 16 bits would come out as 4468 and
  // fail the comparisons.
  const std::string Data = std::string(70000, '\xFF') + "tail";
};

}  // namespace

TEST_F(BoardToolTest, InitMakesABoardTheDoorRunsOnAndShowReadsWhatTheDoorWrote) {
  MakeBoard();
  std::string Config = Show("../CONFIG.1", true);
  EXPECT_NE(Config.find("\"home_directory\": \"" + Home + "\""), std::string::npos) << Config;
  EXPECT_NE(Config.find("\"highest_node\": 4"), std::string::npos) << Config;
  EXPECT_NE(Show("QVRDOOR.1", true).find("\"node_number\": 1,"), std::string::npos);
  Temp.WriteFile("src/two words.txt", Text);
  Temp.WriteFile("src/data.bin", Data);
  Upload({"sz", "-q"});
  // The peer offers the names in lower case and the door stores them in capitals, so the files are
  // looked up under their new names.
  EXPECT_EQ(Temp.ReadFile("up/TWO WORDS.TXT"), Text);
  EXPECT_EQ(Temp.ReadFile("up/DATA.BIN"), Data);

  std::string Table = Show("TRANSFER.1");
  EXPECT_EQ(Occurrences(Table, "\n"), 3u) << "a header and a row per record:\n" << Table;
  EXPECT_EQ(Show("transfer.1"), Table) << "board files are named in any case";
  EXPECT_NE(Table.find(Temp.PathOf("up/TWO WORDS.TXT")), std::string::npos) << "the host path:\n" << Table;
  EXPECT_EQ(Table.find('\\'), std::string::npos) << "no DOS separator in a host path:\n" << Table;
  EXPECT_NE(Table.find("received"), std::string::npos) << Table;
  EXPECT_NE(Table.find("TWO WORDS.TXT"), std::string::npos) << Table;
  EXPECT_NE(Table.find(std::to_string(Data.size())), std::string::npos) << Table;
  std::string Json = Show("TRANSFER.1", true);
  EXPECT_EQ(Occurrences(Json, "\"direction\": \"received\""), 2u) << Json;
  EXPECT_EQ(Occurrences(Json, "\"failed\": false"), 2u) << Json;
  EXPECT_NE(Json.find("\"bytes\": " + std::to_string(Data.size())), std::string::npos) << Json;
  // The door has ended by now, so this reads the last status it left, which names the second file
  // of the upload.
  std::string Node = Show("NODE.1");
  EXPECT_NE(Node.find("receiving"), std::string::npos) << Node;
  EXPECT_NE(Node.find("DATA.BIN (2)"), std::string::npos) << Node;

  auto Lines = DszLines();
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].Letter, 'Z');
  EXPECT_EQ(Lines[0].Path, Temp.PathOf("up/TWO WORDS.TXT"));
  EXPECT_EQ(Lines[0].Bytes, int64_t(Text.size()));
  EXPECT_EQ(Lines[1].Path, Temp.PathOf("up/DATA.BIN"));
  EXPECT_EQ(Lines[1].Bytes, int64_t(Data.size()));
  EXPECT_EQ(Lines[1].Speed, 57600);

  Upload({"sz", "-q", "-r"});  // the board holds both already: skipped
  Lines = DszLines();
  ASSERT_EQ(Lines.size(), 2u) << "the log starts afresh with every run";
  EXPECT_EQ(Lines[0].Letter, 's');
  EXPECT_EQ(Lines[1].Letter, 's');
  // Counts skipped records alone, so the total does not depend on whether the records of the first
  // upload are still in the log.
  EXPECT_EQ(Occurrences(Show("TRANSFER.1", true), "\"skipped\": true"), 2u);
}

TEST_F(BoardToolTest, ADownloadLogsEverySentFileByItsHostPath) {
  MakeBoard();
  Temp.WriteFile("src/two words.txt", Text);
  // The first path is never created. The door must log it and go on to the second, and RunDoor
  // still expects exit code 0, so a missing file does not make the run a failure.
  Temp.WriteFile("list.txt", Temp.PathOf("src/gone.txt") + "\r\n" + Temp.PathOf("src/two words.txt") +
                                 "\r\n");
  RunDoor({"1", "1", "57600", "D", Temp.PathOf("list.txt")}, {"rz", "-q", "-y"}, Temp.PathOf("in"));
  EXPECT_EQ(Temp.ReadFile("in/two words.txt"), Text);
  auto Lines = DszLines();
  ASSERT_EQ(Lines.size(), 2u) << "a file not found has its line too";
  EXPECT_EQ(Lines[0].Letter, 'E');
  EXPECT_EQ(Lines[0].Path, Temp.PathOf("src/gone.txt"));
  EXPECT_EQ(Lines[0].Bytes, 0);
  EXPECT_EQ(Lines[1].Letter, 'z');
  EXPECT_EQ(Lines[1].Path, Temp.PathOf("src/two words.txt"));
  std::string Table = Show("TRANSFER.1");
  EXPECT_NE(Table.find("sent"), std::string::npos) << Table;
  // A sent file's record holds a backslash and its name, no directory: the
  // name is shown as it stands, not as a file in the root directory.
  std::string Json = Show("TRANSFER.1", true);
  EXPECT_NE(Json.find("\"path\": \"two words.txt\""), std::string::npos) << Json;
  EXPECT_EQ(Json.find("\"path\": \"/"), std::string::npos) << Json;
}

TEST_F(BoardToolTest, InitNamesTheRecordsAsTheDoorLooksThemUp) {
  ProcessResult Made = Tool({"init", Temp.PathOf("b"), "01"});
  ASSERT_EQ(Made.ExitCode, 0) << Made.Stderr;
  EXPECT_TRUE(Temp.Exists("b/CONFIG.01")) << "the node as typed";
  EXPECT_TRUE(Temp.Exists("b/QVRDOOR.1")) << "the node's value";
  // Pins the whole record sizes. A door record one byte shorter, 1452 bytes, is what the loader's
  // own test expects to be turned down.
  EXPECT_EQ(Temp.ReadFile("b/CONFIG.01").size(), 10000u);
  EXPECT_EQ(Temp.ReadFile("b/QVRDOOR.1").size(), 1453u);
}

TEST_F(BoardToolTest, RefusesToReplaceRecordsOrToReadWhatItDoesNotKnow) {
  MakeBoard();
  struct Refusal {
    std::vector<std::string> Arguments;
    int ExitCode;
  };
  // Five bytes, where a node record takes 106.
  Temp.WriteFile("NODE.3", "short");
  // One whole 92-byte record of zeros and 10 bytes more, read at the end of the test.
  Temp.WriteFile("TRANSFER.2", std::string(92 + 10, '\0'));
  // Code 1 stands for a proper request that cannot be carried out: the board exists already, the
  // record is too short, the file is absent. Code 2 stands for a request that is wrong in itself:
  // a node of 300, no node, an option without its value, a file name of no known kind, an unknown
  // command.
  const Refusal Refusals[] = {
      {{"init", Temp.PathOf("bbs"), "1", "--home", Home}, 1},
      {{"init", Temp.PathOf("bbs"), "300"}, 2},
      {{"init", Temp.PathOf("bbs")}, 2},
      {{"init", Temp.PathOf("bbs"), "2", "--highest"}, 2},
      {{"show", Temp.PathOf("list.txt")}, 2},
      {{"show", Temp.PathOf("NODE.3")}, 1},
      {{"show", Temp.PathOf("TRANSFER.9")}, 1},
      {{"frobnicate"}, 2},
  };
  for (const Refusal& Case : Refusals) {
    ProcessResult Result = Tool(Case.Arguments);
    EXPECT_EQ(Result.ExitCode, Case.ExitCode) << Case.Arguments[0] << " " << Case.Arguments.size() << ": "
                                              << Result.Stderr;
    EXPECT_FALSE(Result.Stderr.empty());
  }
  // The same arguments as the first refused case, with --force added, which alone turns the 1 into
  // a 0.
  EXPECT_EQ(Tool({"init", Temp.PathOf("bbs"), "1", "--home", Home, "--force"}).ExitCode, 0);
  // Left-over bytes are reported within the normal output on stdout, not as a refusal.
  std::string Log = Tool({"show", Temp.PathOf("TRANSFER.2")}).Stdout;
  EXPECT_NE(Log.find("10 bytes after the last whole record"), std::string::npos) << Log;
}
