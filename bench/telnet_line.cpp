// Cost of the telnet line: 64 MB of random data (one FFh in 256 bytes) and of
// text (none) written through it and read back through it, over an inner line
// that only copies. Prints MB/s per direction; the inner copy alone is the
// ceiling.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/lines/telnet_line.h"

namespace {

constexpr size_t Total = 64u << 20;
constexpr size_t Chunk = 32768;  // what the UART hands the line at a time

// An inner line that keeps what is written and serves a given stream to reads.
struct CopyLine : HostLine {
  std::vector<uint8_t> Sink;
  const std::vector<uint8_t>* Source = nullptr;
  size_t SourceAt = 0;
  long Read(uint8_t* Buffer, size_t Size) override {
    size_t Count = std::min(Size, Source->size() - SourceAt);
    std::memcpy(Buffer, Source->data() + SourceAt, Count);
    SourceAt += Count;
    return long(Count);
  }
  bool Write(const uint8_t* Data, size_t Size) override {
    Sink.insert(Sink.end(), Data, Data + Size);
    return true;
  }
  void WaitForInput(uint32_t) override {}
  void DiscardInput() override {}
  ModemSignals ReadModemSignals() override { return {}; }
};

double MegabytesPerSecond(std::chrono::steady_clock::time_point Start) {
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return double(Total) / 1e6 / Seconds;
}

void Measure(const char* Name, const std::vector<uint8_t>& Data) {
  auto Owned = std::make_unique<CopyLine>();
  CopyLine* Inner = Owned.get();
  Inner->Sink.reserve(Total * 2);
  auto Line = WrapInTelnet(std::move(Owned));
  Inner->Sink.clear();
  auto Start = std::chrono::steady_clock::now();
  for (size_t At = 0; At < Total; At += Chunk) Line->Write(Data.data() + At, Chunk);
  double Out = MegabytesPerSecond(Start);

  std::vector<uint8_t> Encoded = Inner->Sink, Decoded(Chunk * 2);
  Inner->Source = &Encoded;
  size_t Got = 0;
  Start = std::chrono::steady_clock::now();
  for (long Count; (Count = Line->Read(Decoded.data(), Decoded.size())) > 0 || Inner->SourceAt < Encoded.size();)
    Got += size_t(Count > 0 ? Count : 0);
  double In = MegabytesPerSecond(Start);

  std::vector<uint8_t> Copy(Total);
  Start = std::chrono::steady_clock::now();
  for (size_t At = 0; At < Total; At += Chunk) std::memcpy(Copy.data() + At, Data.data() + At, Chunk);
  double Ceiling = MegabytesPerSecond(Start);
  std::printf("%-8s send %8.0f MB/s   receive %8.0f MB/s   (plain copy %8.0f MB/s)%s\n", Name, Out, In,
              Ceiling, Got == Total ? "" : "   BYTES LOST");
}

}  // namespace

int main() {
  std::vector<uint8_t> Random(Total), Text(Total);
  std::mt19937 Generator(1);
  for (uint8_t& Byte : Random) Byte = uint8_t(Generator());
  for (size_t At = 0; At < Total; ++At) Text[At] = uint8_t(' ' + At % 90);
  std::printf("telnet line, 64 MB in 32 KB blocks\n");
  Measure("random", Random);
  Measure("text", Text);
}
