// The sender fixture: memory line, simulated clock, temporary board.
#include "support/sender_harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/clock.h"
#include "platform/memory_line.h"
#include "platform/uart.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"
#include "zmodem/send/sender_state.h"

SenderTest* SenderTest::Current = nullptr;

namespace {

std::string ReadWhole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void UseBoardDirectory(const std::string& Dir) {
  ConfigRecords = {};
  auto& Home = ConfigRecords.Config.HomeDirectory;
  Home.Length = uint8_t(Dir.size());
  std::memcpy(Home.Text, Dir.data(), Dir.size());
  ConfigRecords.Config.HighestNode = 1;
  UseEmptyDoorInfo(1);
  TransferLog.NodeParameter = "1";
}

}  // namespace

void SenderTest::SetUp() {
  char Template[] = "/tmp/qvrz-send-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  Dir = Template;
  UseBoardDirectory(Dir);
  Transfer = {};
  Engine = {};
  Sender = {};
  ProtocolInit();
  UseSimulatedClock();
  ResetMemoryLine();
  AttachMemoryLine(1);
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  SetMemoryLineResponder([this] { FeedMemoryLine(Receiver.Respond(MemoryLineOutput())); });
  Current = this;
}

void SenderTest::TearDown() {
  ComClose(true);
  ResetMemoryLine();
  UseRealClock();
  Current = nullptr;
  std::filesystem::remove_all(Dir);
}

void SenderTest::NextCase() {
  Receiver = {};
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
  Receiver.Respond(MemoryLineOutput());  // what was sent after the last wait
  return Result;
}

void SenderTest::ArriveNow(const std::string& Bytes) {
  FeedMemoryLine(Bytes);
  ServiceUarts();
}

std::vector<LogRecord> SenderTest::LogRecords() const {
  return ReadLogRecords(Dir + "/TRANSFER.1");
}

void SenderTest::RemoveLog() const {
  std::filesystem::remove(Dir + "/transfer.1");
  std::filesystem::remove(Dir + "/TRANSFER.1");
}

std::string SenderTest::NodeRecord() const { return ReadWhole(Dir + "/NODE.1"); }

void SenderTest::Progress() {
  SenderTest* T = Current;
  ++T->ProgressCalls;
  if (!Transfer.StatusText.empty()) T->Shown.push_back(Transfer.StatusText);
  Transfer.StatusText.clear();
  if (T->OnProgress) T->OnProgress();
}

void SenderTest::FileStart() { ++Current->FileStartCalls; }

std::string PatternBytes(size_t Size, unsigned Seed) {
  std::string Bytes(Size, '\0');
  uint32_t State = 2463534242u + Seed;
  for (size_t I = 0; I < Size; ++I) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    Bytes[I] = char(I % 3 == 0 ? I : State);
  }
  return Bytes;
}
