// One flipped bit on a line with latency, the door against lrzsz: uploads from sz and
// downloads to rz of a 200 KB random file, the bit early and late in the file, at 10 and
// 50 ms one way. Each must end byte-exact and logged as moved, the receiving door asking
// once for the damaged data and the sending door going back once, however many requests
// rz sends while the old data is still arriving. (bench_noise_latency runs the full
// matrix beside sz -> rz.)
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "support/noisy_runs.h"

namespace {

struct FlipCase {
  Pairing Who;
  double LatencyMs;
  int64_t FlipByteAt;
};

std::string Describe(const FlipCase& C) {
  return std::string(PairingName(C.Who)) + ", " + std::to_string(int(C.LatencyMs)) + " ms, byte " +
         std::to_string(C.FlipByteAt);
}

}  // namespace

TEST(LatencyFlip, OneErrorCostsOneRequestAndOneResend) {
  std::vector<FlipCase> Cases;
  for (Pairing Who : {Pairing::UploadFromSz, Pairing::DownloadToRz})
    for (double Latency : {10.0, 50.0})
      for (int64_t At : {5000, 120000}) Cases.push_back({Who, Latency, At});
  std::vector<NoisyRun> Runs(Cases.size());
  std::vector<std::thread> Threads;
  for (size_t I = 0; I < Cases.size(); ++I)
    Threads.emplace_back([&, I] {
      NoisyCase C;
      C.Who = Cases[I].Who;
      C.LatencyMs = Cases[I].LatencyMs;
      C.FlipByteAt = Cases[I].FlipByteAt;
      C.TimeLimitSeconds = 60;
      Runs[I] = RunNoisyCase(C);
    });
  for (std::thread& T : Threads) T.join();
  for (size_t I = 0; I < Cases.size(); ++I) {
    const FlipCase& C = Cases[I];
    const NoisyRun& R = Runs[I];
    SCOPED_TRACE(Describe(C));
    std::printf("[ noise   ] %s: outcome %d, data phase %.3f s, %u requests, %u resends\n",
                Describe(C).c_str(), int(R.Verdict.Outcome), R.DataSeconds, R.ResendRequests,
                R.Restarts);
    EXPECT_EQ(R.BitsFlipped, 1u);
    EXPECT_EQ(R.Verdict.Outcome, FileOutcome::Complete) << R.Verdict.Why;
    if (C.Who == Pairing::UploadFromSz) {
      EXPECT_EQ(R.ResendRequests, 1u) << "one ZRPOS for the one error";
    } else {
      EXPECT_EQ(R.Restarts, 1u) << "one ZDATA going back for the one error";
    }
  }
}
