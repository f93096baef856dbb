// Telling the caller's line apart: a child in a session of its own, whose
// controlling terminal is a pty, asks for each binding whether the line is
// that terminal and whether another descriptor reaches the line. The
// descriptors are a second pty, an open /dev/tty (which reports the device
// number of /dev/tty, not of its terminal), pty masters and sockets.
#include "platform/lines/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>

namespace {

struct PtyPair {
  int Master = -1;
  std::string SlavePath;
};

PtyPair OpenPty() {
  PtyPair Pty;
  Pty.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Pty.Master >= 0 && grantpt(Pty.Master) == 0 && unlockpt(Pty.Master) == 0) Pty.SlavePath = ptsname(Pty.Master);
  return Pty;
}

// The child's descriptors, by name; the first pty is its controlling terminal
// and its standard input and output.
struct ChildDescriptors {
  std::map<std::string, int> Fds;
  std::map<std::string, std::string> Paths;
};

struct LineCase {
  const char* Binding;  // "fd:<name>", "path:<name>", or a binding as it stands
  const char* Probe;    // the descriptor asked about
  bool Terminal;        // the line is the controlling terminal
  bool Reached;         // the probe reaches the line
};

const LineCase LineCases[] = {
    {"stdio", "dev-tty", true, true},
    {"fd:terminal", "stdout", true, true},
    {"path:terminal", "dev-tty", true, true},
    {"/dev/tty", "terminal", true, true},
    {"telnet:fd:terminal", "dev-tty", true, true},
    {"path:other", "dev-tty", false, false},
    {"fd:other", "stdout", false, false},
    {"path:other", "other", false, true},
    {"tcp:127.0.0.1:9", "dev-tty", false, false},
    {"fd:socket", "socket-copy", false, true},
    {"fd:socket", "socket-peer", false, false},
    {"fd:master", "master-copy", true, true},  // the master of the controlling terminal stands for it
    {"fd:master", "other-master", true, false},
    {"fd:other-master", "master", false, false},
};

// The binding with the child's descriptor numbers and paths put in.
std::string Resolve(std::string_view Binding, const ChildDescriptors& Child) {
  std::string Prefix;
  if (Binding.starts_with("telnet:")) {
    Prefix = "telnet:";
    Binding.remove_prefix(7);
  }
  if (Binding.starts_with("fd:")) return Prefix + "fd:" + std::to_string(Child.Fds.at(std::string(Binding.substr(3))));
  if (Binding.starts_with("path:")) return Prefix + Child.Paths.at(std::string(Binding.substr(5)));
  return Prefix + std::string(Binding);
}

// In the child: the answers for case C as two bits, or 255 when it could not be set up.
int AskInChild(const LineCase& C, const PtyPair& Terminal, const PtyPair& Other) {
  setsid();
  int Controlling = open(Terminal.SlavePath.c_str(), O_RDWR);
  if (Controlling < 0 || ioctl(Controlling, TIOCSCTTY, 0) != 0) return 255;
  dup2(Controlling, 0);
  dup2(Controlling, 1);
  ChildDescriptors Child;
  Child.Fds["terminal"] = Controlling;
  Child.Fds["stdout"] = 1;
  Child.Fds["other"] = open(Other.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  Child.Fds["dev-tty"] = open("/dev/tty", O_RDWR | O_NOCTTY);
  Child.Fds["master"] = Terminal.Master;
  Child.Fds["master-copy"] = dup(Terminal.Master);
  Child.Fds["other-master"] = Other.Master;
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return 255;
  Child.Fds["socket"] = Pair[0];
  Child.Fds["socket-peer"] = Pair[1];
  Child.Fds["socket-copy"] = dup(Pair[0]);
  Child.Paths["terminal"] = Terminal.SlavePath;
  Child.Paths["other"] = Other.SlavePath;
  for (const auto& [Name, Fd] : Child.Fds)
    if (Fd < 0) return 255;
  std::string Binding = Resolve(C.Binding, Child);
  setenv("QVRZ_COM2", Binding.c_str(), 1);
  ChooseCallerLine(2);
  return (CallerLineIsControllingTerminal() ? 1 : 0) | (IsCallerLine(Child.Fds[C.Probe]) ? 2 : 0);
}

}  // namespace

TEST(CallerLine, IsToldByTheKernelsNameForTheTerminalOrTheSocket) {
  for (const auto& C : LineCases) {
    PtyPair Terminal = OpenPty(), Other = OpenPty();
    ASSERT_FALSE(Terminal.SlavePath.empty());
    ASSERT_FALSE(Other.SlavePath.empty());
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) _exit(AskInChild(C, Terminal, Other));
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    close(Terminal.Master);
    close(Other.Master);
    ASSERT_TRUE(WIFEXITED(Status));
    int Answer = WEXITSTATUS(Status);
    std::string Name = std::string(C.Binding) + " / " + C.Probe;
    ASSERT_NE(Answer, 255) << Name << ": the child could not be set up";
    EXPECT_EQ((Answer & 1) != 0, C.Terminal) << Name << ": the line is the controlling terminal";
    EXPECT_EQ((Answer & 2) != 0, C.Reached) << Name << ": the probe reaches the line";
  }
}

TEST(CallerLine, NoPortNoLine) {
  setenv("QVRZ_COM1", "stdio", 1);
  ChooseCallerLine(0);
  EXPECT_FALSE(IsCallerLine(STDOUT_FILENO));
  EXPECT_FALSE(CallerLineIsControllingTerminal());
  ChooseCallerLine(9);
  EXPECT_FALSE(IsCallerLine(STDIN_FILENO)) << "there is no COM9";
  ChooseCallerLine(1);
  EXPECT_TRUE(IsCallerLine(STDOUT_FILENO));
  EXPECT_FALSE(IsCallerLine(-1));
  ChooseCallerLine(0);
  unsetenv("QVRZ_COM1");
}
