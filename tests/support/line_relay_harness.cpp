// Socket ends around a relay thread, and the byte and file helpers of the line tests.
#include "tests/support/line_relay_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

// Puts a running relay between two socket ends, so that a test can write at one and read at the
// other, and carries whole byte arrays across. Each end is half of its own socketpair; the other
// halves go to the relay thread, which closes them. Sending runs in threads beside the reading,
// because socket buffers are finite and a full line would block both. Stats may be read only after
// the relay thread is joined.
RelayedSockets::RelayedSockets(const RelayOptions& Options) {
  int LineA[2], LineB[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, LineA) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, LineB) != 0)
    throw std::runtime_error("socketpair failed");
  EndA = LineA[0];
  EndB = LineB[0];
  Relay = std::thread([this, Options, RelayA = LineA[1], RelayB = LineB[1]] {
    Stats = RunLineRelay(RelayA, RelayB, Options);
  });
}

RelayedSockets::~RelayedSockets() {
  // The ends are closed before the join: the relay then sees end of file on both sides and can
  // return.
  if (EndA >= 0) close(EndA);
  if (EndB >= 0) close(EndB);
  if (Relay.joinable()) Relay.join();
}

RelayStats RelayedSockets::Finish() {
  // The ends stay open here, so both sending halves must be shut or the line cut first. A second
  // call throws, as the thread is no longer joinable.
  Relay.join();
  return Stats;
}

LineBytes RandomBytes(size_t Count, uint64_t Seed) {
  std::mt19937_64 Random(Seed);
  LineBytes Data(Count);
  for (uint8_t& B : Data) B = uint8_t(Random());
  return Data;
}

size_t SendAll(int Fd, const LineBytes& Data, size_t Chunk) {
  size_t Sent = 0;
  while (Sent < Data.size()) {
    // MSG_NOSIGNAL makes a cut line an error return instead of a SIGPIPE that would end the test.
    // 150000 bytes in chunks of 65536 are offered as 65536, 65536 and 18928 when each send is
    // taken whole.
    ssize_t Put = send(Fd, Data.data() + Sent, std::min(Chunk, Data.size() - Sent), MSG_NOSIGNAL);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) break;
    Sent += size_t(Put);
  }
  return Sent;
}

Reception ReceiveTimed(int Fd) {
  Reception R;
  auto Start = std::chrono::steady_clock::now();
  uint8_t Chunk[65536];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return R;
    R.Data.insert(R.Data.end(), Chunk, Chunk + Got);
    double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // Totals are cumulative: reads of 100 and 50 bytes record 100, then 150.
    R.Arrivals.push_back({Seconds, R.Data.size()});
  }
}

LineBytes ReceiveAll(int Fd) { return ReceiveTimed(Fd).Data; }

OneWayRun CarryOneWay(const RelayOptions& Options, const LineBytes& Data, size_t Chunk) {
  RelayedSockets Line(Options);
  // Without this the reverse direction would stay open and Finish would keep waiting.
  shutdown(Line.EndB, SHUT_WR);
  std::thread Sender([&] {
    SendAll(Line.EndA, Data, Chunk);
    shutdown(Line.EndA, SHUT_WR);
  });
  OneWayRun Run;
  Run.Received = ReceiveAll(Line.EndB);
  Sender.join();
  Run.Stats = Line.Finish();
  return Run;
}

TwoWayRun CarryBothWays(const RelayOptions& Options, const LineBytes& FromA, const LineBytes& FromB,
                        size_t ChunkA, size_t ChunkB) {
  RelayedSockets Line(Options);
  TwoWayRun Run;
  std::thread SendA([&] { SendAll(Line.EndA, FromA, ChunkA); shutdown(Line.EndA, SHUT_WR); });
  std::thread SendB([&] { SendAll(Line.EndB, FromB, ChunkB); shutdown(Line.EndB, SHUT_WR); });
  std::thread ReadA([&] { Run.AtA = ReceiveTimed(Line.EndA); });
  Run.AtB = ReceiveTimed(Line.EndB);
  for (std::thread* T : {&SendA, &SendB, &ReadA}) T->join();
  Run.Stats = Line.Finish();
  return Run;
}

std::string MakeTempDirectory() {
  const char* Base = getenv("TMPDIR");
  std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/line_sim_XXXXXX";
  // mkdtemp replaces the X's in place, so Pattern then holds the real name.
  if (!mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp failed");
  return Pattern;
}

void WriteFileBytes(const std::string& Path, const LineBytes& Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

LineBytes ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return LineBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
