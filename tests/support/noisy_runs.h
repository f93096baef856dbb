// One file across a relayed line with latency and flipped bits, between the door and lrzsz
// or between sz and rz, for the noise tests and the noise benchmark: the same file, line
// and faults for every pairing, so that the door can be set beside lrzsz against itself.
#pragma once
#include <cstdint>
#include <string>

#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

enum class Pairing { UploadFromSz, DownloadToRz, SzToRz };
const char* PairingName(Pairing Who);  // "sz -> door", "door -> rz", "sz -> rz"

struct NoisyCase {
  Pairing Who = Pairing::SzToRz;
  bool FastDoor = false;            // the door in fast mode (QVRZ_FAST=1): no fixed pauses
  size_t FileSize = 200 * 1024;     // random bytes
  double LatencyMs = 0;             // one way, both ways
  int64_t FlipByteAt = -1;          // invert one bit of this byte of the sender's stream
  double FlipRate = 0;              // flipped bits per byte, both ways
  uint32_t RateBitsPerSecond = 0;   // 0: unpaced
  uint64_t Seed = 1;                // of the file and the random flips
  double TimeLimitSeconds = 60;     // then the line is cut and the run fails
};

struct NoisyRun {
  Judgement Verdict;                // Defect only for a wrong file reported complete
  double DataSeconds = 0;           // first ZDATA to last ZEOF on the sender's side of the line
  double WholeSeconds = 0;          // from start to the end of the line
  uint32_t Restarts = 0;            // ZDATA headers after the first
  uint32_t ResendRequests = 0;      // ZRPOS headers after the first
  uint64_t BitsFlipped = 0;
};

NoisyRun RunNoisyCase(const NoisyCase& C);
