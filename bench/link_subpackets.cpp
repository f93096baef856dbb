// Subpacket throughput of the link layer: 64 MB of random data sent with
// SendData into a socketpair, and the same stream read back with ReceiveData,
// in 1024-byte ZCRCG subpackets with CRC-32. Prints MB/s for each direction.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/lines/com_lines.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"

namespace {

constexpr size_t Total = 64u << 20;
constexpr int16_t Block = 1024;

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

bool OpenLine(int Fd) {
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Fd)).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return false;
  }
  ComInit();
  return ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
}

void CloseLine() {
  ComClose(true);
  DetachComLine(1);
}

// Sends Total bytes as subpackets while a thread keeps what arrives.
double MeasureSend(const std::vector<uint8_t>& Data, std::string& Wire) {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0 || !OpenLine(Pair[0])) return 0;
  std::thread Reader([&] {
    static char Buffer[1 << 16];
    for (ssize_t Count; (Count = read(Pair[1], Buffer, sizeof Buffer)) > 0;) Wire.append(Buffer, size_t(Count));
  });
  Engine.TxCrc32 = true;
  auto Start = std::chrono::steady_clock::now();
  for (size_t At = 0; At < Total; At += Block) SendData(Data.data() + At, Block, ZCRCG);
  DelayMs(0);
  double Elapsed = Seconds(Start);
  CloseLine();
  close(Pair[0]);
  Reader.join();
  close(Pair[1]);
  return Total / Elapsed / 1e6;
}

// Receives the stream that MeasureSend produced, fed by a writer thread.
double MeasureReceive(const std::string& Wire, bool& Good) {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0 || !OpenLine(Pair[0])) return 0;
  std::thread Writer([&] {
    for (size_t At = 0; At < Wire.size();) {
      ssize_t Count = write(Pair[1], Wire.data() + At, std::min<size_t>(Wire.size() - At, 1 << 16));
      if (Count <= 0) break;
      At += size_t(Count);
    }
  });
  Engine.RxHeaderFormat = ZBIN32;
  Good = true;
  auto Start = std::chrono::steady_clock::now();
  for (size_t At = 0; At < Total && Good; At += Block)
    Good = ReceiveData(Engine.RxBuffer, Block) == FrameEndFlag + ZCRCG && Engine.RxCount == Block;
  double Elapsed = Seconds(Start);
  Writer.join();
  CloseLine();
  close(Pair[0]);
  close(Pair[1]);
  return Total / Elapsed / 1e6;
}

}  // namespace

int main() {
  std::vector<uint8_t> Data(Total);
  std::mt19937 Random(1);
  for (uint8_t& B : Data) B = uint8_t(Random());
  std::string Wire;
  Wire.reserve(Total + Total / 8);
  double Send = MeasureSend(Data, Wire);
  bool Good = false;
  double Receive = MeasureReceive(Wire, Good);
  std::printf("link_subpackets: SendData %.0f MB/s, ReceiveData %.0f MB/s%s\n", Send, Receive,
              Good ? "" : " (stream damaged)");
  return Good ? 0 : 1;
}
