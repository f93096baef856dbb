// A COM1 on the in-memory line with the simulated clock, reset for every test.
#pragma once
#include <gtest/gtest.h>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/ports.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "serial/com_transmit.h"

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
