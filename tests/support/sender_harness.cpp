// The sender fixture: memory line, simulated clock, temporary board.
#include "support/sender_harness.h"

#include <filesystem>
#include <fstream>

#include "platform/lines/memory_line.h"
#include "platform/pc/uart.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"
#include "zmodem/send/sender_state.h"

// Connects the sender to the scripted receiver through a line responder that hands over all output
// and feeds back the reply. NextCase resets the state between cases but assigns to the same
// Receiver object, so the responder set here stays valid.
void SenderTest::SetUp() {
  EngineFixture::SetUp();
  Sender = {};
  SetMemoryLineResponder([this] { FeedMemoryLine(Receiver.Respond(MemoryLineOutput())); });
}

void SenderTest::NextCase() {
  Receiver = {};
  Sender = {};
  // The fresh Receiver parses from offset 0, so the last case's output must go as well.
  TakeMemoryLineOutput();
  ComPurge();
  SetMemoryLineCarrier(true);
  Transfer = {};
  Shown.clear();
  ProgressCalls = FileStartCalls = 0;
  OnProgress = nullptr;
  RemoveLog();
}

void SenderTest::MakeFile(const std::string& Name, const std::string& Content) {
  std::filesystem::create_directories(std::filesystem::path(PathOf(Name)).parent_path());
  std::ofstream(PathOf(Name), std::ios::binary) << Content;
}

int16_t SenderTest::Send(const std::string& Name, int32_t Speed, bool LastFile, uint16_t Port) {
  int16_t Result = SendOneFile(Name, Speed, LastFile, Port, FileStart, Progress);
  // The reply is dropped; the call only records the last events.
  Receiver.Respond(MemoryLineOutput());  // what was sent after the last wait
  return Result;
}

void SenderTest::ArriveNow(const std::string& Bytes) {
  FeedMemoryLine(Bytes);
  ServiceUarts();
}

std::vector<LogRecord> SenderTest::LogRecords() const {
  return ReadLogRecords(PathOf("TRANSFER.1"));
}

void SenderTest::RemoveLog() const {
  std::filesystem::remove(PathOf("transfer.1"));
  std::filesystem::remove(PathOf("TRANSFER.1"));
}

std::string SenderTest::NodeRecord() const { return Board.ReadFile("NODE.1"); }

std::string PatternBytes(size_t Size, unsigned Seed) {
  std::string Bytes(Size, '\0');
  // The state must not start at zero, because xorshift would never leave it.
  uint32_t State = 2463534242u + Seed;
  for (size_t I = 0; I < Size; ++I) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    // Every third byte is its index modulo 256; as 3 and 256 share no factor, 768 bytes hold every
    // value.
    Bytes[I] = char(I % 3 == 0 ? I : State);
  }
  return Bytes;
}
