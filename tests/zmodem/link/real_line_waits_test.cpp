// The link layer's waits over a real line: COM1 on a socketpair, a pty as the
// console's keyboard, on the real clock (and the simulated one). A wait keeps
// its length, ends at once when a byte or a hang-up comes, sees a key pressed
// meanwhile, and sleeps instead of waking the thread every few milliseconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/pc/clock.h"
#include "platform/lines/com_lines.h"
#include "platform/console/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"

namespace {

constexpr uint8_t EscKey = 27;
constexpr int64_t TickMsFloor = 54;  // a tick is 54.9 ms

int64_t WallMs() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return int64_t(Now.tv_sec) * 1000 + Now.tv_nsec / 1'000'000;
}

// Times this thread went to sleep so far: each is a wake-up later.
long Sleeps() {
  rusage Usage;
  getrusage(RUSAGE_THREAD, &Usage);
  return Usage.ru_nvcsw;
}

struct RealLineWaits : testing::Test {
  int Peer = -1, DoorEnd = -1, KeyboardMaster = -1, KeyboardSlave = -1;
  std::thread Meanwhile;

  void SetUp() override {
    UseRealClock();
    Engine = {};
    Keyboard = {};
    Waits = {};
    int Pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
    Peer = Pair[1];
    DoorEnd = Pair[0];
    setenv("QVRZ_COM1", ("fd:" + std::to_string(DoorEnd)).c_str(), 1);
    std::string Reason;
    ASSERT_TRUE(AttachComLine(1, Reason)) << Reason;
    ComInit();
    ASSERT_TRUE(ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true));
  }

  void TearDown() override {
    if (Meanwhile.joinable()) Meanwhile.join();
    ComClose(true);
    DetachComLine(1);
    KeyboardStop();
    for (int* Fd : {&Peer, &DoorEnd, &KeyboardMaster, &KeyboardSlave}) {
      if (*Fd >= 0) close(*Fd);
      *Fd = -1;
    }
    Keyboard = {};
    UseRealClock();
  }

  // A pty's slave as the console keyboard; keys are typed on its master.
  void UsePtyKeyboard() {
    KeyboardMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(KeyboardMaster, 0);
    ASSERT_EQ(grantpt(KeyboardMaster), 0);
    ASSERT_EQ(unlockpt(KeyboardMaster), 0);
    KeyboardSlave = open(ptsname(KeyboardMaster), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(KeyboardSlave, 0);
    ASSERT_TRUE(KeyboardStart(KeyboardSlave, ""));
  }

  // Runs What on another thread AtMs from now, while the test waits.
  void After(int64_t AtMs, std::function<void()> What) {
    Meanwhile = std::thread([AtMs, What] {
      std::this_thread::sleep_for(std::chrono::milliseconds(AtMs));
      What();
    });
  }

  void Send(std::string_view Bytes) const { ASSERT_EQ(write(Peer, Bytes.data(), Bytes.size()), ssize_t(Bytes.size())); }
  void Type(uint8_t Key) const { ASSERT_EQ(write(KeyboardMaster, &Key, 1), 1); }
};

// What happens on the line or the keyboard while the door waits, and what the
// wait must then do. Bounds are in ms from the start of the wait; the upper
// ones leave room for a loaded machine, the lower ones are exact.
struct WaitCase {
  const char* Name;
  int16_t Ticks;          // ReadByteTimed's wait
  int64_t EventAtMs;      // -1: nothing happens
  enum { Byte, HangUp, Key } Event;
  int16_t Result;
  int64_t MinMs, MaxMs;
};

TEST_F(RealLineWaits, ATimedReadKeepsItsLengthAndEndsAtOnceWhenSomethingComes) {
  const WaitCase Cases[] = {
      {"silent line", 18, -1, WaitCase::Byte, LinkTimeout, 18 * TickMsFloor, 19 * 55 + 400},
      {"a byte in the middle", 36, 300, WaitCase::Byte, 'Z', 300, 700},
      {"a hang-up in the middle", 36, 300, WaitCase::HangUp, LinkCarrierLost, 300, 300 + 2000},
      {"a key in the middle", 18, 300, WaitCase::Key, LinkTimeout, 18 * TickMsFloor, 19 * 55 + 400},
  };
  for (const WaitCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TearDown();
    SetUp();
    UsePtyKeyboard();
    if (C.EventAtMs >= 0) {
      if (C.Event == WaitCase::Byte) After(C.EventAtMs, [this] { Send("Z"); });
      if (C.Event == WaitCase::HangUp) After(C.EventAtMs, [this] { shutdown(Peer, SHUT_RDWR); });
      if (C.Event == WaitCase::Key) After(C.EventAtMs, [this] { Type(EscKey); });
    }
    long SleepsBefore = Sleeps();
    int64_t Start = WallMs();
    EXPECT_EQ(ReadByteTimed(C.Ticks), C.Result);
    int64_t Waited = WallMs() - Start;
    long WakeUps = Sleeps() - SleepsBefore;
    EXPECT_GE(Waited, C.MinMs);
    EXPECT_LE(Waited, C.MaxMs);
    // Sleeping in 5 ms slices, as the waits once did, makes 200 a second.
    EXPECT_LE(WakeUps, 20) << "over " << Waited << " ms";
    if (C.Event == WaitCase::Key) {
      EXPECT_TRUE(EscapeKeyPressed()) << "ESC typed during the wait waits for the reader";
    }
  }
}

TEST_F(RealLineWaits, ReadByteWaitsItsWholeTimeOutAndEndsWithAByteThatComes) {
  Engine.RxTimeout = 36;  // about 2 s
  int64_t Start = WallMs();
  EXPECT_EQ(ReadByte(), LinkTimeout);
  EXPECT_GE(WallMs() - Start, 36 * TickMsFloor);
  After(200, [this] { Send("*"); });
  Start = WallMs();
  EXPECT_EQ(ReadByte(), '*');
  EXPECT_LT(WallMs() - Start, 1500) << "the byte ends the wait, not the time-out";
}

TEST_F(RealLineWaits, ThePausesOfAnAttentionStringEndOnAHangUpOrEscWithinTheBound) {
  // DEh pauses two seconds each; the whole string ten at most. A hang-up ends
  // it, and so the door, within the README's two seconds; ESC within a step.
  uint8_t Attention[AttnStringSize] = {};
  for (int I = 0; I < 8; ++I) Attention[I] = 0xDE;
  struct PauseCase {
    const char* Name;
    bool HangUp;
  };
  for (const PauseCase& C : {PauseCase{"hang-up", true}, PauseCase{"ESC", false}}) {
    SCOPED_TRACE(C.Name);
    TearDown();
    SetUp();
    UsePtyKeyboard();
    if (C.HangUp)
      After(300, [this] { shutdown(Peer, SHUT_RDWR); });
    else
      After(300, [this] { Type(EscKey); });
    long SleepsBefore = Sleeps();
    int64_t Start = WallMs();
    SendAttention(Attention);
    int64_t Waited = WallMs() - Start;
    EXPECT_GE(Waited, 300);
    EXPECT_LE(Waited, C.HangUp ? 300 + 2000 : 300 + 500);
    EXPECT_LE(Sleeps() - SleepsBefore, 40) << "over " << Waited << " ms";
    if (!C.HangUp) {
      EXPECT_TRUE(EscapeKeyPressed()) << "the key stays for the reader that cancels";
    }
  }
}

TEST_F(RealLineWaits, AFixedPauseKeepsItsLengthThroughBytesAndKeysAndLeavesThemWaiting) {
  UsePtyKeyboard();
  After(200, [this] {
    Send("AB");
    Type(EscKey);
  });
  long SleepsBefore = Sleeps();
  int64_t Start = WallMs();
  DelayMs(600);
  int64_t Waited = WallMs() - Start;
  EXPECT_GE(Waited, 600);
  EXPECT_LE(Waited, 600 + 400);
  EXPECT_LE(Sleeps() - SleepsBefore, 10);
  EXPECT_EQ(ReadByteTimed(0), 'A');
  EXPECT_EQ(ReadByteTimed(0), 'B');
  EXPECT_TRUE(EscapeKeyPressed()) << "ESC typed during the pause is seen after it";
}

TEST_F(RealLineWaits, OnTheSimulatedClockASilentWaitEndsAtItsDeadlineExactly) {
  UseSimulatedClock();
  Machine.MovedAtTickRead = ~0ull;
  uint64_t Before = ClockNanoseconds();
  EXPECT_EQ(ReadByteTimed(18), LinkTimeout);
  uint64_t WaitedMs = (ClockNanoseconds() - Before) / 1'000'000;
  EXPECT_GE(WaitedMs, 988u);   // 18 ticks
  EXPECT_LE(WaitedMs, 1044u);  // 19 ticks, the most a wait of 18 may take
}

}  // namespace
