// The receiver fixture: memory line, simulated clock, temporary board.
#include "support/receiver_harness.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/memory_line.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/receive_batch.h"
#include "zmodem/receive/receiver_state.h"

ReceiverTest* ReceiverTest::Current = nullptr;

std::vector<LogRecord> ReadLogRecords(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Log((std::istreambuf_iterator<char>(In)), {});
  std::vector<LogRecord> Records;
  for (size_t At = 0; At + 92 <= Log.size(); At += 92) {
    const char* Bytes = Log.data() + At;
    LogRecord Record;
    Record.Direction = uint8_t(Bytes[0]);
    Record.FilePath.assign(Bytes + 2, std::min<size_t>(uint8_t(Bytes[1]), 80));
    std::memcpy(&Record.ByteCount, Bytes + 82, 4);
    std::memcpy(&Record.Cps, Bytes + 86, 4);
    Record.Skipped = uint8_t(Bytes[90]);
    Record.Failed = uint8_t(Bytes[91]);
    Records.push_back(Record);
  }
  return Records;
}

uint32_t DosStamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  uint32_t Date = uint32_t((Year - 1980) * 512 + Month * 32 + Day);
  uint32_t Time = uint32_t(Hour * 2048 + Minute * 32 + Second / 2);
  return Date << 16 | Time;
}

void ReceiverTest::SetUp() {
  std::filesystem::create_directory(Board.PathOf("UP"));
  BoardConfigFields Fields;
  Fields.SkipListDirectory = Board.Directory();
  Board.WriteConfig("1", Fields);
  ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
  UseEmptyDoorInfo(1);
  TransferLog.NodeParameter = "1";
  Transfer = {};
  Engine = {};
  Receiver = {};
  ProtocolInit();
  Engine.ProgressCallback = Progress;  // for tests that call the receiver's parts directly
  Engine.FileStartCallback = FileStart;
  UseSimulatedClock();
  AttachMemoryLine(1);
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  SetMemoryLineResponder([this] { FeedMemoryLine(Sender.Respond(MemoryLineOutput())); });
  Current = this;
}

void ReceiverTest::TearDown() {
  CloseTransferFile(Receiver.ReceiveFile);
  ComClose(true);
  ResetMemoryLine();
  UseRealClock();
  Current = nullptr;
}

bool ReceiverTest::Receive(const std::string& Directory) {
  return ReceiveBatch(Directory.empty() ? UpDirectory() : Directory, 57600, 1, FileStart, Progress);
}

void ReceiverTest::PutUpload(const std::string& Name, const std::string& Content, uint32_t DosTime) {
  Board.WriteFile("UP/" + Name, Content);
  DateUpload(Name, DosTime);
}

void ReceiverTest::DateUpload(const std::string& Name, uint32_t DosTime) {
  int Handle = DosOpen(Board.PathOf("UP/" + Name), DosOpenRead);
  ASSERT_GE(Handle, 0);
  DosSetFileTime(Handle, DosTime);
  DosClose(Handle);
}

uint32_t ReceiverTest::UploadTime(const std::string& Name) const {
  DosFindEntry Entry;
  return DosFindName(Board.PathOf("UP/" + Name), DosArchive, Entry) ? Entry.Time : 0;
}

void ReceiverTest::Progress() {
  ReceiverTest* Test = Current;
  ++Test->ProgressCalls;
  if (!Transfer.StatusText.empty()) Test->Shown.push_back(Transfer.StatusText);
  Transfer.StatusText.clear();
  if (Test->OnProgress) Test->OnProgress();
}

void ReceiverTest::FileStart() { ++Current->FileStartCalls; }
