// A COM1 on the in-memory line with the simulated clock, reset for every test.
#pragma once
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_line.h"
#include "platform/ports.h"
#include "platform/wait.h"
#include "serial/com.h"

constexpr uint16_t Com1 = 0x3F8;

struct ComFixture : testing::Test {
  void SetUp() override {
    Machine = {};
    Serial = {};
    UseSimulatedClock();
    AttachMemoryLine(1);
    ComInit();
  }
  void TearDown() override {
    ResetMemoryLine();
    Machine = {};
    UseRealClock();
  }
  static void OpenCom1() { ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true); }
  // Lets the emulated hardware deliver what the line holds.
  static void LetBytesArrive() { ReadTickCount(); }
  static std::string ReadRing() {
    std::string Bytes;
    while (ComCharReady()) Bytes += char(ComReadChar());
    return Bytes;
  }
};
