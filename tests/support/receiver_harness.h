// A fixture that runs the door's receiver against the scripted sender over the
// in-memory line on COM1, with the simulated clock and a temporary board.
//
// The board directory (also the skip-list directory) holds CONFIG.1, NODE.1,
// TRANSFER.1 and the upload directory UP. The display callbacks record what
// the status window would have shown (each StatusText once, as the window
// empties it) and call OnProgress, where a test may act mid-transfer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/scripted_sender.h"

// One 92-byte record of the transfer log.
struct LogRecord {
  uint8_t Direction = 0;
  std::string FilePath;
  int32_t ByteCount = 0;
  int32_t Cps = 0;
  uint8_t Skipped = 0, Failed = 0;
};

// The whole records of the log at Path, in order.
std::vector<LogRecord> ReadLogRecords(const std::string& Path);

class ReceiverTest : public EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ReceiveBatch into the board's UP directory (or Directory, a DOS path).
  bool Receive(const std::string& Directory = "");

  // Ends a case of a table, for the next: the transfer log and the upload Name
  // removed, a fresh memory line on COM1 (its responder too), the receiver's
  // state and the status reset.
  void EndCase(const std::string& Name);

  // A file in UP with Content and the DOS date and time DosTime.
  void PutUpload(const std::string& Name, const std::string& Content, uint32_t DosTime);
  void DateUpload(const std::string& Name, uint32_t DosTime);
  std::string Upload(const std::string& Name) const { return Board.ReadFile("UP/" + Name); }
  bool UploadExists(const std::string& Name) const { return Board.Exists("UP/" + Name); }
  uint32_t UploadTime(const std::string& Name) const;  // 0 when missing
  std::string UpDirectory() const { return Board.PathOf("UP"); }

  std::vector<LogRecord> LogRecords() const { return ReadLogRecords(Board.PathOf("TRANSFER.1")); }

  // What the door sent, as the scripted sender parsed it.
  std::vector<const zwire::Event*> Sent(uint8_t Type) const { return Sender.Headers(Type); }

  zwire::ScriptedSender Sender;
};

// A DOS packed date and time.
uint32_t DosStamp(int Year, int Month, int Day, int Hour, int Minute, int Second);
