// A simulated modem line between two programs, for fault tests and line-rate benchmarks.
//
// The relay copies bytes between two descriptors, A and B, and in each direction on its own
// can flip bits (at random or one chosen bit), drop bytes, insert bursts of garbage, pace the
// bytes at a modem's rate, hold every byte back for a fixed latency and cut the whole line
// after a number of bytes. Faults are drawn from the seed by position in
// the byte stream, so the same seed and the same bytes give the same faults however the
// programs chunk their writes. A time limit bounds every run: when it passes the line is cut.
//
// Cutting the line shuts both descriptors down, so each side sees end of file on reading
// and a broken line on writing, as after a hang-up. When one side merely closes its sending
// half, the other side sees end of file after the last byte and the reverse direction goes
// on; when a side can no longer be written to, its partner's sending half is shut as well.
//
// RunRelayedPair starts the two programs itself, each with one end of its own socketpair as
// its line (standard input and output, descriptor 3, or both), relays between them, and
// ends only those two processes when they outlive the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What happens to the bytes of one direction.
struct DirectionFaults {
  uint32_t RateBitsPerSecond = 0;  // 0: as fast as the programs go; else 10 bits per byte
  double FlipRate = 0;             // chance that a bit is inverted
  double DropRate = 0;             // chance that a byte is lost
  double GarbageRate = 0;          // chance that a burst of random bytes is put before a byte
  uint32_t GarbageBurstMax = 16;   // a burst is 1 to this many bytes long
  int64_t CutAfter = -1;           // cut the line once this many bytes were delivered; <0: never
  int64_t FlipBitAt = -1;          // invert this one bit of the stream (byte x 8 + bit); <0: none
  double LatencyMs = 0;            // every byte arrives this long after the relay took it
};

struct RelayOptions {
  DirectionFaults AtoB, BtoA;
  uint64_t Seed = 1;
  double TimeLimitSeconds = 60;  // then the line is cut; 0 or less: no limit
  int StopFd = -1;               // when this descriptor becomes readable the line is cut
};

// Faults are counted as they are made; times are seconds since the relay started, of the
// first and the last byte delivered (0 when none was), and of the first binary ZDATA header
// and the last binary ZEOF header delivered: a sender's data phase. The ZDATA headers and the
// hex ZRPOS headers that passed are counted: a sender's restarts and a receiver's requests.
struct DirectionStats {
  uint64_t BytesCarried = 0;     // bytes delivered to the destination, garbage included
  uint64_t BitsFlipped = 0;
  uint64_t BytesDropped = 0;
  uint64_t GarbageInserted = 0;
  double FirstByteSeconds = 0;
  double LastByteSeconds = 0;
  double FirstDataSeconds = 0;   // 0: no ZDATA header came through
  double LastEofSeconds = 0;     // 0: no ZEOF header came through
  uint32_t DataHeaders = 0;      // binary ZDATA headers
  uint32_t ResendRequests = 0;   // hex ZRPOS headers
  bool CutHere = false;          // this direction reached its CutAfter
};

struct RelayStats {
  DirectionStats AtoB, BtoA;
  bool TimedOut = false;
  bool Cut = false;  // by CutAfter, the time limit or StopFd
  double ElapsedSeconds = 0;
};

// Relays between two bidirectional descriptors (sockets, pty masters) until both directions
// have ended or the line is cut. Takes over both descriptors and closes them on return.
RelayStats RunLineRelay(int FdA, int FdB, const RelayOptions& Options);

// One program on the line.
struct LineProgram {
  std::vector<std::string> Argv;  // Argv[0] is looked up in PATH unless it holds a '/'
  std::vector<std::string> Env;   // "NAME=value" entries over the inherited environment
  bool LineOnStdio = true;        // the line is standard input and output
  bool LineOnFd3 = false;         // the line is descriptor 3 (the door's QVRZ_COM1=fd:3)
  std::string Directory;          // working directory; empty: the caller's
};

struct ProgramOutcome {
  bool Started = false;   // false when the program could not be run (see Errors)
  bool Exited = false;    // ended by exit(), with ExitCode
  int ExitCode = -1;
  int Signal = 0;         // the signal that ended it, when not Exited
  bool Killed = false;    // still running after the line was gone, so ended with SIGKILL
  long PeakRssKb = 0;     // its largest resident set, from wait4
  std::string Output;     // its standard output, when that is not the line
  std::string Errors;     // its standard error
};

struct RelayedRun {
  ProgramOutcome A, B;
  RelayStats Stats;
};

// Runs A and B joined by the relay (which uses Options.StopFd for itself, to end the line
// when both programs are gone but a descendant still holds it). When the line has ended, each program gets GraceSeconds
// to exit before it is killed. A direction that is paced also gets a small socket buffer on
// the sending program's end, so the program cannot run far ahead of the line.
RelayedRun RunRelayedPair(const LineProgram& A, const LineProgram& B, const RelayOptions& Options,
                          double GraceSeconds = 5);
