// A fixture that runs the door's sender against the scripted receiver over the
// in-memory line on COM1, with the simulated clock and a temporary board.
//
// The board directory holds CONFIG.1, the files to send, NODE.1 and
// TRANSFER.1. The display callbacks record what the status window would have
// shown (each StatusText once, as the window empties it) and call OnProgress,
// where a test may act in the middle of the data phase: feed bytes, drop the
// carrier, press a key.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/receiver_harness.h"  // LogRecord, ReadLogRecords
#include "support/scripted_receiver.h"

class SenderTest : public EngineFixture {
 public:
  void SetUp() override;

  // Starts the next case of a table: a fresh receiver and line, no log, no
  // status shown, no hook.
  void NextCase();

  // Writes Name (relative to the board directory) with Content.
  void MakeFile(const std::string& Name, const std::string& Content);
  std::string PathOf(const std::string& Name) const { return Board.PathOf(Name); }

  // SendOneFile with the fixture's callbacks; the receiver has seen everything
  // sent when it returns.
  int16_t Send(const std::string& Name, int32_t Speed = 57600, bool LastFile = true,
               uint16_t Port = 1);

  // Bytes from the receiver that reach the UART at once, as an interrupt
  // would deliver them in the middle of sending.
  static void ArriveNow(const std::string& Bytes);

  std::vector<LogRecord> LogRecords() const;
  void RemoveLog() const;
  std::string NodeRecord() const;  // the whole of NODE.1, empty when missing

  zwire::ScriptedReceiver Receiver;
};

// Bytes of a pattern that exercises escaping: every byte value in turn.
std::string PatternBytes(size_t Size, unsigned Seed = 0);
