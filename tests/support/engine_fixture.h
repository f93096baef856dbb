// What the receiver and sender fixtures share: a temporary board loaded as the
// door loads it (node 1, the board directory also the skip-list directory),
// the engine reset, COM1 opened at 57600 bps on the in-memory line with the
// simulated clock, and display callbacks that record what the status window
// would have shown.
//
// The engine takes its callbacks as plain function pointers, so they reach the
// running fixture through Current. Each derived fixture scripts its own peer
// as the line's responder.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_board.h"

class EngineFixture : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  TempBoard Board;
  std::vector<std::string> Shown;  // each status text once, as the window empties it
  int ProgressCalls = 0;
  int FileStartCalls = 0;
  std::function<void()> OnProgress;  // called on every progress report: a test may act mid-transfer

 protected:
  static void Progress();
  static void FileStart();

 private:
  static EngineFixture* Current;
};
