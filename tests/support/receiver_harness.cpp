// The receiver fixture: memory line, simulated clock, temporary board.
#include "support/receiver_harness.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos/dos.h"
#include "platform/lines/memory_line.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/receive_batch.h"
#include "zmodem/receive/receiver_state.h"

// Reads the log as back-to-back 92-byte records. A file that cannot be opened reads as empty and
// gives no records.
std::vector<LogRecord> ReadLogRecords(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Log((std::istreambuf_iterator<char>(In)), {});
  std::vector<LogRecord> Records;
  // A tail shorter than 92 bytes is ignored: 200 bytes give two records.
  for (size_t At = 0; At + 92 <= Log.size(); At += 92) {
    const char* Bytes = Log.data() + At;
    LogRecord Record;
    Record.Direction = uint8_t(Bytes[0]);
    // The length byte is capped at 80 so that the path cannot run into the byte count at offset
    // 82.
    Record.FilePath.assign(Bytes + 2, std::min<size_t>(uint8_t(Bytes[1]), 80));
    // Copied rather than cast, since the fields need not be aligned; the bytes are taken in host
    // order.
    std::memcpy(&Record.ByteCount, Bytes + 82, 4);
    std::memcpy(&Record.Cps, Bytes + 86, 4);
    Record.Skipped = uint8_t(Bytes[90]);
    Record.Failed = uint8_t(Bytes[91]);
    Records.push_back(Record);
  }
  return Records;
}

// Packs the date into the high word and the time into the low one. 2024-03-15 10:30:45 gives
// 0x586F and 0x53D6, so 0x586F53D6; seconds are halved, so 45 reads back as 44.
uint32_t DosStamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  uint32_t Date = uint32_t((Year - 1980) * 512 + Month * 32 + Day);
  uint32_t Time = uint32_t(Hour * 2048 + Minute * 32 + Second / 2);
  return Date << 16 | Time;
}

void ReceiverTest::SetUp() {
  EngineFixture::SetUp();
  std::filesystem::create_directory(Board.PathOf("UP"));
  Receiver = {};
  Engine.ProgressCallback = Progress;  // for tests that call the receiver's parts directly
  Engine.FileStartCallback = FileStart;
  SetMemoryLineResponder([this] { FeedMemoryLine(Sender.Respond(MemoryLineOutput())); });
}

void ReceiverTest::TearDown() {
  CloseTransferFile(Receiver.ReceiveFile);
  EngineFixture::TearDown();
}

// Clears one case's files, line and state so that another can follow in the same test; a file that
// does not exist is no error.
void ReceiverTest::EndCase(const std::string& Name) {
  std::filesystem::remove(Board.PathOf("TRANSFER.1"));
  std::filesystem::remove(Board.PathOf("UP/" + Name));
  ResetMemoryLine();
  AttachMemoryLine(1);
  ComPurge();
  Receiver = {};
  Transfer = {};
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
  // A failed assertion leaves only this function, so PutUpload's caller still runs on.
  ASSERT_GE(Handle, 0);
  DosSetFileTime(Handle, DosTime);
  DosClose(Handle);
}

// Zero also stands for a file that was not found.
uint32_t ReceiverTest::UploadTime(const std::string& Name) const {
  DosFindEntry Entry;
  return DosFindName(Board.PathOf("UP/" + Name), DosArchive, Entry) ? Entry.Time : 0;
}
