// A caller who holds the door's output, over real lines (a pair of pipes, a
// socketpair, a pty) to the built door: a scripted receiver in the test reads
// the door's frames and answers them.
//
// An XOFF in the middle of a download stops the door within what the line and
// the door's own buffer already hold, in both modes; the XON resumes it and the
// file arrives whole. A caller who stops reading and then hangs up ends the
// door by itself, with the file's failed record and "lost carrier" in the
// operator log, although the door's output is never read again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"
#include "support/scripted_receiver.h"

namespace {

constexpr size_t FileSize = 4 << 20;
constexpr size_t XoffAfter = 200 << 10;   // file bytes received before the XOFF
constexpr size_t StopBound = 256 << 10;   // line bytes the door may still send after it
constexpr int QuietMs = 1000;             // no byte for this long: the door has stopped

// The caller's side of a line and what the door is given for it.
struct CallerLine {
  int Read = -1, Write = -1;   // the test's ends
  int DoorIn = -1, DoorOut = -1;  // the door's standard input and output (-1: none)
  std::string Com1;            // QVRZ_COM1
  std::function<void(CallerLine&)> HangUp;  // the caller's sending side goes
};

CallerLine Pipes() {
  int ToDoor[2], FromDoor[2];
  EXPECT_EQ(pipe2(ToDoor, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(FromDoor, O_CLOEXEC), 0);
  return {FromDoor[0], ToDoor[1], ToDoor[0], FromDoor[1], "stdio",
          [](CallerLine& L) { close(L.Write); L.Write = -1; }};
}

CallerLine SocketPair() {
  int Ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends), 0);
  return {Ends[0], Ends[0], Ends[1], Ends[1], "stdio",
          [](CallerLine& L) { shutdown(L.Write, SHUT_WR); }};
}

CallerLine Pty() {
  int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(Master, 0);
  EXPECT_EQ(grantpt(Master), 0);
  EXPECT_EQ(unlockpt(Master), 0);
  return {Master, Master, -1, -1, ptsname(Master), [](CallerLine& L) {
            close(L.Read);  // a terminal hangs up whole
            L.Read = L.Write = -1;
          }};
}

struct LineKind {
  const char* Name;
  CallerLine (*Make)();
};
const LineKind LineKinds[] = {{"pipes", Pipes}, {"socketpair", SocketPair}, {"pty", Pty}};

struct Mode {
  const char* Name;
  std::vector<std::string> Env;
};
const Mode Modes[] = {{"classic", {}}, {"fast", {"QVRZ_FAST=1"}}};

// The door sending SRC/BIG.BIN on Line, its operator log in the board.
class HeldLine : public ::testing::Test {
 protected:
  void SetUp() override {
    LineBytes Bytes = RandomBytes(FileSize, 21);
    Data.assign(Bytes.begin(), Bytes.end());
    Board.Board.WriteFile("SRC/BIG.BIN", Data);
    List = WriteList(Board, "LIST.TXT", {Board.Path("SRC/BIG.BIN")});
  }

  RunningProcess StartDoor(CallerLine& Line, const Mode& M) {
    std::remove(Board.Path("TRANSFER.1").c_str());
    std::remove(Board.Path("OPERATOR.LOG").c_str());
    ProcessOptions Options;
    Options.Environment = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=" + Line.Com1,
                           "QUIVER=" + Board.Board.Directory(), "QVRZ_LOG=" + Board.Path("OPERATOR.LOG")};
    Options.Environment.insert(Options.Environment.end(), M.Env.begin(), M.Env.end());
    Options.Unset = {"QVRZ_FAST"};
    Options.StdinFd = Line.DoorIn;
    Options.StdoutFd = Line.DoorOut;
    Options.TimeLimitMs = 60000;
    RunningProcess Door = StartProcess(QVRZ_BINARY, {"1", "1", "57600", "D", List}, Options);
    if (Line.DoorIn >= 0) close(Line.DoorIn);
    if (Line.DoorOut >= 0 && Line.DoorOut != Line.DoorIn) close(Line.DoorOut);
    return Door;
  }

  template <typename Body>
  void OnEveryLine(Body Run);

  FaultBoard Board;
  std::string Data, List;
};

// The test's receiver on the caller's ends: reads what the door sends, answers it.
struct Caller {
  CallerLine& Line;
  zwire::ScriptedReceiver Receiver;
  std::string Sent;  // everything the door sent
  bool Ended = false;

  // Reads what arrives within Ms and answers it; false when nothing came.
  bool Exchange(int Ms) {
    pollfd In{Line.Read, POLLIN, 0};
    if (poll(&In, 1, Ms) <= 0) return false;
    char Chunk[65536];
    ssize_t Got = read(Line.Read, Chunk, sizeof Chunk);
    if (Got <= 0) {
      Ended = true;
      return false;
    }
    Sent.append(Chunk, size_t(Got));
    Put(Receiver.Respond(Sent));
    return true;
  }
  void Put(const std::string& Bytes) {
    for (size_t Done = 0; Done < Bytes.size() && Line.Write >= 0;) {
      ssize_t Put = write(Line.Write, Bytes.data() + Done, Bytes.size() - Done);
      if (Put <= 0) return;
      Done += size_t(Put);
    }
  }
  // Exchanges until the door has sent Bytes of the file, the line ends or a minute passes.
  void AwaitFileBytes(size_t Bytes) {
    for (int Quiet = 0; Receiver.File.size() < Bytes && !Ended && Quiet < 60;)
      Quiet = Exchange(1000) ? 0 : Quiet + 1;
  }
};

// Body runs for every line kind in both modes, with the door started on the
// line and the test's receiver on the caller's ends, which are closed after it.
template <typename Body>
void HeldLine::OnEveryLine(Body Run) {
  for (const LineKind& Kind : LineKinds)
    for (const Mode& M : Modes) {
      SCOPED_TRACE(std::string(Kind.Name) + ", " + M.Name);
      CallerLine Line = Kind.Make();
      RunningProcess Door = StartDoor(Line, M);
      Caller C{Line, {}, {}};
      Run(Line, C, Door);
      if (Line.Read >= 0) close(Line.Read);
      if (Line.Write >= 0 && Line.Write != Line.Read) close(Line.Write);
    }
}

TEST_F(HeldLine, XoffMidStreamStopsTheDoorAndXonResumesIt) {
  OnEveryLine([&](CallerLine&, Caller& C, RunningProcess& Door) {
    C.AwaitFileBytes(XoffAfter);
    ASSERT_GE(C.Receiver.File.size(), XoffAfter);
    C.Put("\x13");
    size_t AtXoff = C.Sent.size();
    while (C.Exchange(QuietMs)) {
    }
    size_t AfterXoff = C.Sent.size() - AtXoff;
    C.Put("\x11");
    C.AwaitFileBytes(FileSize + 1);  // to the end of the session
    ProcessResult Ended = FinishProcess(Door);

    EXPECT_LE(AfterXoff, StopBound) << "line bytes sent after the XOFF";
    EXPECT_TRUE(Ended.Exited && Ended.ExitCode == 0) << Ended.Stderr;
    EXPECT_TRUE(C.Receiver.File == Data) << C.Receiver.File.size() << " bytes arrived";
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 0);
  });
}

TEST_F(HeldLine, ACallerWhoStopsReadingAndHangsUpEndsTheDoorWithARecord) {
  OnEveryLine([&](CallerLine& Line, Caller& C, RunningProcess& Door) {
    C.AwaitFileBytes(1);
    ASSERT_GT(C.Receiver.File.size(), 0u);
    Line.HangUp(Line);  // and the door's output is never read again
    ProcessResult Ended = FinishProcess(Door);

    EXPECT_FALSE(Ended.TimedOut) << "the door did not end by itself";
    EXPECT_TRUE(Ended.Exited && Ended.ExitCode == 0) << Ended.Stderr;
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_GE(Log[0].ByteCount, int32_t(C.Receiver.File.size())) << "the bytes sent, at least what arrived";
    EXPECT_LT(Log[0].ByteCount, int32_t(FileSize)) << FileText(Board.Path("OPERATOR.LOG"));
    EXPECT_NE(FileText(Board.Path("OPERATOR.LOG")).find("failed: lost carrier"), std::string::npos)
        << FileText(Board.Path("OPERATOR.LOG"));
  });
}

}  // namespace
