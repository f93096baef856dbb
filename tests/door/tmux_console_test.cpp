// ESC on the local keyboard ends a running transfer: the built door runs in a
// tmux pane (its controlling terminal, so the status window is shown there and
// the keyboard is read), a real lrzsz peer is on the other end of a paced TCP
// line, and tmux presses ESC once the bytes are moving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/line_relay.h"
#include "support/run_process.h"
#include "support/temp_board.h"

namespace {
constexpr size_t FileSize = 1 << 20;  // minutes on the paced line: ESC always comes first

bool Installed(const std::string& Program, const std::vector<std::string>& Arguments) {
  ProcessOptions Quiet;
  Quiet.TimeLimitMs = 5000;
  ProcessResult Result = RunProcess(Program, Arguments, Quiet);
  return Result.Started && Result.Exited && Result.ExitCode == 0;
}

// A listening TCP socket on a free loopback port.
int Listen(int& Port) {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || listen(Fd, 1) != 0 ||
      getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
    return -1;
  Port = ntohs(Address.sin_port);
  return Fd;
}

int AcceptWithin(int ListenFd, int TimeoutMs) {
  pollfd Ready{ListenFd, POLLIN, 0};
  if (poll(&Ready, 1, TimeoutMs) != 1) return -1;
  return accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// The first Count lines of Text without their trailing blanks.
std::string FirstRows(const std::string& Text, int Count) {
  std::istringstream Lines(Text);
  std::string Rows;
  std::string Line;
  for (int Row = 0; Row < Count && std::getline(Lines, Line); ++Row) {
    Line.erase(Line.find_last_not_of(' ') + 1);
    Rows += Line + "\n";
  }
  return Rows;
}

struct AbortCase {
  const char* Direction;
  std::vector<std::string> PeerArgv;
};
const AbortCase AbortCases[] = {
    {"D", {"rz", "-q", "-y"}},
    {"U", {"sz", "-q", "BIG.DAT"}},
};

class TmuxConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("tmux", {"-V"})) GTEST_SKIP() << "tmux is not installed";
    if (!Installed("sz", {"--version"}) || !Installed("rz", {"--version"})) GTEST_SKIP() << "lrzsz is not installed";
    std::filesystem::create_directories(Board.PathOf("PEER"));
    std::filesystem::create_directories(Board.PathOf("UP"));
    Board.WriteConfig("1");
    Board.WriteFile("BIG.DAT", std::string(FileSize, 'q'));
    Board.WriteFile("PEER/BIG.DAT", std::string(FileSize, 'q'));
    Board.WriteFile("DL.LST", Board.PathOf("BIG.DAT") + "\r\n");
    Board.WriteFile("tmux.conf", "set -s escape-time 0\n");
  }
  void TearDown() override {
    if (!Socket().empty()) Tmux({"kill-server"});
  }

  std::string Socket() const { return Board.PathOf("tmux.sock"); }

  ProcessResult Tmux(std::vector<std::string> Arguments) const {
    Arguments.insert(Arguments.begin(), {"-S", Socket(), "-f", Board.PathOf("tmux.conf")});
    ProcessOptions Options;
    Options.TimeLimitMs = 5000;
    return RunProcess("tmux", Arguments, Options);
  }

  std::vector<std::string> Pane() const {
    std::vector<std::string> Rows;
    std::istringstream Text(Tmux({"capture-pane", "-p", "-t", "door"}).Stdout);
    for (std::string Row; std::getline(Text, Row);) Rows.push_back(Row);
    return Rows;
  }

  // Waits up to Seconds for Condition, looking at the pane every 50 ms.
  template <typename Check>
  bool WaitFor(double Seconds, Check Condition) const {
    auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (std::chrono::steady_clock::now() < End) {
      if (Condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The "Bytes" field of the status window as the terminal shows it.
  long BytesShown() const {
    std::vector<std::string> Rows = Pane();
    if (Rows.size() < 13 || Rows[12].size() < 62 || Rows[12].compare(39, 5, "Bytes") != 0) return 0;
    return atol(Rows[12].substr(55, 7).c_str());
  }

  std::string PaneText() const {
    std::string Text;
    for (const std::string& Row : Pane()) Text += Row + "\n";
    return Text;
  }

  std::string Dump() const {
    std::ifstream File(Board.PathOf("screen.txt"));
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
  }

  struct AbortRun {
    bool Progressed = false, Ended = false, KeyboardMessageShown = false;
    std::string FinalPane, Dump;
  };

  // Starts the peer and, in tmux, the door on a paced line between them; presses
  // ESC once the status window counts bytes, then watches the status line until
  // the door has ended.
  AbortRun RunAndPressEsc(const AbortCase& C) {
    AbortRun Run;
    int Port = 0;
    int ListenFd = Listen(Port);
    int PeerLine[2];
    if (ListenFd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, PeerLine) != 0) return Run;
    ProcessOptions PeerOptions;
    PeerOptions.StdinFd = PeerOptions.StdoutFd = PeerLine[1];
    PeerOptions.Directory = Board.PathOf("PEER");
    PeerOptions.TimeLimitMs = 30000;
    std::vector<std::string> PeerArguments(C.PeerArgv.begin() + 1, C.PeerArgv.end());
    RunningProcess Peer = StartProcess(C.PeerArgv.front(), PeerArguments, PeerOptions);
    close(PeerLine[1]);

    std::string Target = std::string(C.Direction) == "D" ? Board.PathOf("DL.LST") : Board.PathOf("UP");
    std::string Door = "env TZ=UTC QVRZ_CONSOLE=tty QUIVER=" + Board.Directory() +
                       " QVRZ_COM1=tcp:127.0.0.1:" + std::to_string(Port) +
                       " QVRZ_SCREEN_DUMP=" + Board.PathOf("screen.txt") + " " QVRZ_BINARY " 1 1 19200 " +
                       C.Direction + " " + Target + "; echo DOOR-EXIT=$?; sleep 60";
    Tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", "25", Door});
    int LineFd = AcceptWithin(ListenFd, 10000);
    close(ListenFd);
    int Stop[2];
    if (pipe2(Stop, O_CLOEXEC) != 0) return Run;
    RelayOptions Paced;
    Paced.AtoB.RateBitsPerSecond = Paced.BtoA.RateBitsPerSecond = 19200;
    Paced.TimeLimitSeconds = 30;
    Paced.StopFd = Stop[0];
    std::thread Relay;
    if (LineFd >= 0)
      Relay = std::thread([&] { RunLineRelay(LineFd, PeerLine[0], Paced); });
    else
      close(PeerLine[0]);

    Run.Progressed = WaitFor(15, [&] { return BytesShown() > 0; });
    Tmux({"send-keys", "-t", "door", "Escape"});
    Run.Ended = WaitFor(15, [&] {
      Run.FinalPane = PaneText();
      if (Run.FinalPane.find("from keyboard") != std::string::npos) Run.KeyboardMessageShown = true;
      return Run.FinalPane.find("DOOR-EXIT=0") != std::string::npos;
    });
    Tmux({"kill-server"});
    ssize_t Cut = write(Stop[1], "x", 1);  // the peer need not wait for what the line still holds
    (void)Cut;
    FinishProcess(Peer);
    if (Relay.joinable()) Relay.join();
    close(Stop[0]);
    close(Stop[1]);
    Run.Dump = Dump();
    return Run;
  }

  TempBoard Board;
};
}  // namespace

TEST_F(TmuxConsoleTest, EscOnTheKeyboardEndsTheTransfer) {
  for (const auto& C : AbortCases) {
    SCOPED_TRACE(C.Direction);
    bool Download = std::string(C.Direction) == "D";
    AbortRun Run = RunAndPressEsc(C);
    EXPECT_TRUE(Run.Progressed) << "the transfer never showed progress:\n" << Run.FinalPane;
    EXPECT_TRUE(Run.Ended) << "the door kept running after ESC:\n" << Run.FinalPane;
    EXPECT_TRUE(Run.KeyboardMessageShown) << "the status line never said why:\n" << Run.FinalPane;
    EXPECT_NE(Run.FinalPane.find(Download ? "Downloading" : "Uploading"), std::string::npos) << Run.FinalPane;
    EXPECT_EQ(FirstRows(Run.Dump, 19), FirstRows(Run.FinalPane, 19)) << "the dump is the screen the terminal shows";
    std::error_code Ignored;
    std::string Received = Board.PathOf(Download ? "PEER/big.dat" : "UP/BIG.DAT");
    if (std::filesystem::exists(Received)) {
      EXPECT_LT(std::filesystem::file_size(Received), FileSize) << "cut short";
    }
    std::filesystem::remove(Board.PathOf("UP/BIG.DAT"), Ignored);
    std::filesystem::remove(Board.PathOf("PEER/big.dat"), Ignored);
  }
}
