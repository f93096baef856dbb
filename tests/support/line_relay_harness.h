// Driving the line relay from a test: two socket ends that the test writes and reads, with
// RunLineRelay running between them in a thread, and small helpers for bytes and files.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/line_relay.h"

using LineBytes = std::vector<uint8_t>;

// EndA and EndB are the test's ends of the line; the relay runs from construction until
// Finish(), which waits for it to end by itself and returns its figures.
struct RelayedSockets {
  int EndA = -1, EndB = -1;
  explicit RelayedSockets(const RelayOptions& Options);
  ~RelayedSockets();
  RelayStats Finish();

 private:
  std::thread Relay;
  RelayStats Stats;
};

LineBytes RandomBytes(size_t Count, uint64_t Seed);

// Sends Data in pieces of Chunk bytes; stops early when the line is broken. Returns the
// bytes accepted.
size_t SendAll(int Fd, const LineBytes& Data, size_t Chunk = 65536);

// Everything that arrives until end of file, hang-up or error, and when it came.
struct Arrival {
  double Seconds;  // since the reading began
  size_t Total;    // bytes received by then
};
struct Reception {
  LineBytes Data;
  std::vector<Arrival> Arrivals;
};
Reception ReceiveTimed(int Fd);
LineBytes ReceiveAll(int Fd);

// Sends Data from A's end and reads at B's until end of file; B sends nothing.
struct OneWayRun {
  LineBytes Received;
  RelayStats Stats;
};
OneWayRun CarryOneWay(const RelayOptions& Options, const LineBytes& Data, size_t Chunk = 65536);

// Sends FromA and FromB at the same time, each side ending its sending half when done, and
// reads at both ends until end of file.
struct TwoWayRun {
  Reception AtA, AtB;
  RelayStats Stats;
};
TwoWayRun CarryBothWays(const RelayOptions& Options, const LineBytes& FromA, const LineBytes& FromB,
                        size_t ChunkA = 65536, size_t ChunkB = 65536);

std::string MakeTempDirectory();  // a new directory below $TMPDIR or /tmp
void WriteFileBytes(const std::string& Path, const LineBytes& Data);
LineBytes ReadFileBytes(const std::string& Path);
