// The caller's terminal hangs up: the door's line is a pty, the caller's sz
// holds its master, and the master goes away mid-file. The door ends the file
// as after a carrier loss: a correct, dated beginning logged as failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"
#include "support/run_process.h"

namespace {

const time_t SourceTime = 1623764730;

TEST(PtyHangUp, ClosingTheCallersTerminalEndsTheUploadAsACarrierLoss) {
  FaultBoard Board;
  LineBytes Bytes = RandomBytes(64 << 20, 7);
  std::string Data(Bytes.begin(), Bytes.end());
  Board.Board.WriteFile("SRC/HUP.BIN", Data);
  timeval Times[2] = {{SourceTime, 0}, {SourceTime, 0}};
  utimes(Board.Path("SRC/HUP.BIN").c_str(), Times);

  int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(Master, 0);
  ASSERT_EQ(grantpt(Master), 0);
  ASSERT_EQ(unlockpt(Master), 0);
  std::string Slave = ptsname(Master);

  ProcessOptions DoorOptions;
  DoorOptions.Environment = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=" + Slave,
                             "QUIVER=" + Board.Board.Directory()};
  DoorOptions.TimeLimitMs = 30000;
  ProcessOptions Caller;
  Caller.Environment = {"TZ=UTC"};
  Caller.StdinFd = Caller.StdoutFd = Master;
  Caller.Directory = Board.Path("SRC");
  Caller.TimeLimitMs = 30000;

  RunningProcess Door = StartProcess(QVRZ_BINARY, {"1", "1", "57600", "U", Board.Path("UP")}, DoorOptions);
  RunningProcess Sz = StartProcess("sz", {"-q", "HUP.BIN"}, Caller);
  close(Master);  // the caller's sz holds the only master now

  // Once data reach the disk, the caller hangs up.
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  struct stat Info {};
  while (std::chrono::steady_clock::now() < Deadline &&
         !(stat(Board.Path("UP/HUP.BIN").c_str(), &Info) == 0 && Info.st_size > 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(Sz.Pid, SIGKILL);
  FinishProcess(Sz);
  ProcessResult Ended = FinishProcess(Door);

  EXPECT_TRUE(Ended.Exited && Ended.ExitCode == 0) << Ended.Stderr;
  EXPECT_FALSE(Ended.TimedOut);
  std::string Partial = FileText(Board.Path("UP/HUP.BIN"));
  EXPECT_GT(Partial.size(), 0u);
  EXPECT_LT(Partial.size(), Data.size());
  EXPECT_TRUE(Partial == Data.substr(0, Partial.size())) << Partial.size() << " bytes";
  struct stat Dated {};
  stat(Board.Path("UP/HUP.BIN").c_str(), &Dated);
  EXPECT_EQ(Dated.st_mtime, SourceTime);
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Failed, 1);
}

}  // namespace
