// The relay loop: one thread, both directions, non-blocking descriptors and ppoll().
//
// Each direction reads its source into a queue and writes the queue to its destination.
// Faults are applied as bytes enter the queue. Every kind of fault has its own random
// stream that yields the gap to the next fault (a geometric draw), so faults are found by
// position in the stream: cheap when they are rare, and the same whatever the read sizes.
//
// Pacing is a token bucket kept as the time at which the line becomes free: every byte
// costs 10 bits of line time, and an idle line stores at most PacingWindowNs of credit, so
// bytes leave in small, even bursts. A paced direction reads only a little ahead of the
// line, so the programs' own buffers, not the relay, hold what is waiting to be sent.
//
// Latency is kept as marks on the queue: each read notes how far the queue then reached and
// when those bytes may leave. The line carries, besides what it delays, as much as it would
// without the delay: a paced line reads ahead by its rate times the latency as well.
#include "tests/support/line_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t UnpacedQueueBytes = 1 << 20;
constexpr size_t LeastPacedQueueBytes = 16;
constexpr double PacingWindowNs = 10e6;
constexpr double PacingBatchNs = 1e6;  // a waiting line wakes for this much line time at least
constexpr uint64_t Never = UINT64_MAX;

// Bytes waiting in one direction: Data[Start, End).
struct ByteQueue {
  std::unique_ptr<uint8_t[]> Data;
  size_t Capacity = 0, Start = 0, End = 0;
};

size_t Pending(const ByteQueue& Q) { return Q.End - Q.Start; }

// Room for Want more bytes at Q.End; the caller commits what it wrote by moving Q.End.
uint8_t* MakeRoom(ByteQueue& Q, size_t Want) {
  if (Q.Capacity - Q.End >= Want) return Q.Data.get() + Q.End;
  size_t Held = Pending(Q);
  if (Held + Want > Q.Capacity) {
    size_t NewCapacity = std::max(Q.Capacity * 2, Held + Want);
    auto Bigger = std::make_unique<uint8_t[]>(NewCapacity);
    std::memcpy(Bigger.get(), Q.Data.get() + Q.Start, Held);
    Q.Data = std::move(Bigger);
    Q.Capacity = NewCapacity;
  } else {
    std::memmove(Q.Data.get(), Q.Data.get() + Q.Start, Held);
  }
  Q.Start = 0;
  Q.End = Held;
  return Q.Data.get() + Q.End;
}

void Append(ByteQueue& Q, const uint8_t* Bytes, size_t Count) {
  std::memcpy(MakeRoom(Q, Count), Bytes, Count);
  Q.End += Count;
}

void Consume(ByteQueue& Q, size_t Count) {
  Q.Start += Count;
  if (Q.Start == Q.End) Q.Start = Q.End = 0;
}

// Positions of one kind of fault in a stream of bytes or bits.
struct FaultStream {
  std::mt19937_64 Random;
  std::geometric_distribution<uint64_t> Gap{0.5};
  double Rate = 0;
  uint64_t Next = Never;
};

// Moves S.Next to the first fault at or after position From.
void DrawNextFault(FaultStream& S, uint64_t From) {
  if (S.Rate <= 0) S.Next = Never;
  else if (S.Rate >= 1) S.Next = From;
  else S.Next = From + S.Gap(S.Random);
}

uint64_t MixSeed(uint64_t Seed, uint64_t Stream) {
  uint64_t Z = Seed + 0x9E3779B97F4A7C15ULL * (Stream + 1);
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
  return Z ^ (Z >> 31);
}

void StartFaultStream(FaultStream& S, double Rate, uint64_t Seed) {
  S.Random.seed(Seed);
  S.Rate = Rate;
  if (Rate > 0 && Rate < 1) S.Gap = std::geometric_distribution<uint64_t>(Rate);
  DrawNextFault(S, 0);
}

// The bytes of the queue up to stream position UpTo may leave at ReadyNs.
struct LatencyMark {
  uint64_t UpTo;
  double ReadyNs;
};

struct Direction {
  int From = -1, To = -1;
  DirectionFaults Faults;
  DirectionStats* Stats = nullptr;
  FaultStream Flips, Drops, Bursts;  // flips count bits, the others bytes of the source
  std::mt19937_64 GarbageBytes;
  uint64_t FlipOnce = Never;      // the one bit to invert, as a bit position
  bool Faulty = false;
  uint64_t SourceBytes = 0;
  ByteQueue Queue;
  std::vector<uint8_t> Incoming;  // what was read, before the faults
  size_t QueueLimit = UnpacedQueueBytes;
  double ByteCostNs = 0;          // 0: unpaced
  double LineFreeNs = 0;
  double LatencyNs = 0;
  uint64_t LeftQueue = 0;         // bytes taken from the queue so far (sent or dropped)
  std::deque<LatencyMark> Marks;  // only with a latency
  uint32_t LastFour = 0;          // the last four bytes delivered, the latest lowest
  bool SourceEnded = false;
  bool Ended = false;
};

void SetUpDirection(Direction& D, int From, int To, const DirectionFaults& Faults,
                    DirectionStats& Stats, uint64_t Seed) {
  D.From = From;
  D.To = To;
  D.Faults = Faults;
  D.Stats = &Stats;
  StartFaultStream(D.Flips, Faults.FlipRate, MixSeed(Seed, 0));
  StartFaultStream(D.Drops, Faults.DropRate, MixSeed(Seed, 1));
  StartFaultStream(D.Bursts, Faults.GarbageRate, MixSeed(Seed, 2));
  D.GarbageBytes.seed(MixSeed(Seed, 3));
  if (Faults.FlipBitAt >= 0) D.FlipOnce = uint64_t(Faults.FlipBitAt);
  D.Faulty = Faults.FlipRate > 0 || Faults.DropRate > 0 || Faults.GarbageRate > 0 ||
             Faults.FlipBitAt >= 0;
  D.LatencyNs = std::max(0.0, Faults.LatencyMs * 1e6);
  if (Faults.RateBitsPerSecond > 0) {
    D.ByteCostNs = 1e10 / Faults.RateBitsPerSecond;
    D.QueueLimit = std::max<size_t>(LeastPacedQueueBytes,
                                    size_t((PacingWindowNs + D.LatencyNs) / D.ByteCostNs));
  }
  D.Queue.Capacity = D.QueueLimit + Faults.GarbageBurstMax + 1;
  D.Queue.Data = std::make_unique<uint8_t[]>(D.Queue.Capacity);
  if (D.Faulty) D.Incoming.resize(D.QueueLimit);
}

void InsertGarbage(Direction& D) {
  uint32_t Length = 1 + uint32_t(D.GarbageBytes() % std::max<uint32_t>(1, D.Faults.GarbageBurstMax));
  uint8_t* Room = MakeRoom(D.Queue, Length);
  for (uint32_t I = 0; I < Length; ++I) Room[I] = uint8_t(D.GarbageBytes());
  D.Queue.End += Length;
  D.Stats->GarbageInserted += Length;
}

// The byte at stream position Position, after the faults that fall on it.
void PassFaultyByte(Direction& D, uint64_t Position, uint8_t Byte) {
  if (D.Bursts.Next == Position) {
    InsertGarbage(D);
    DrawNextFault(D.Bursts, Position + 1);
  }
  bool Dropped = D.Drops.Next == Position;
  if (Dropped) {
    ++D.Stats->BytesDropped;
    DrawNextFault(D.Drops, Position + 1);
  }
  if (D.FlipOnce / 8 == Position) {
    if (!Dropped) {
      Byte ^= uint8_t(1u << (D.FlipOnce % 8));
      ++D.Stats->BitsFlipped;
    }
    D.FlipOnce = Never;
  }
  while (D.Flips.Next / 8 == Position) {
    if (!Dropped) {
      Byte ^= uint8_t(1u << (D.Flips.Next % 8));
      ++D.Stats->BitsFlipped;
    }
    DrawNextFault(D.Flips, D.Flips.Next + 1);
  }
  if (!Dropped) Append(D.Queue, &Byte, 1);
}

void PassWithFaults(Direction& D, const uint8_t* Bytes, size_t Count) {
  uint64_t Base = D.SourceBytes;
  size_t Done = 0;
  while (Done < Count) {
    uint64_t Fault = std::min({D.Flips.Next / 8, D.FlipOnce / 8, D.Drops.Next, D.Bursts.Next});
    size_t Clean = size_t(std::min<uint64_t>(Fault - Base - Done, Count - Done));
    Append(D.Queue, Bytes + Done, Clean);
    Done += Clean;
    if (Done == Count) break;
    PassFaultyByte(D, Base + Done, Bytes[Done]);
    ++Done;
  }
  D.SourceBytes = Base + Count;
}

// A send that never raises SIGPIPE; descriptors that are not sockets get a plain write.
ssize_t SendSome(int Fd, const uint8_t* Bytes, size_t Count) {
  ssize_t Sent = send(Fd, Bytes, Count, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (Sent < 0 && errno == ENOTSOCK) Sent = write(Fd, Bytes, Count);
  return Sent;
}

bool WouldBlock(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR; }

// Bytes of the queue whose latency has passed by NowNs.
size_t Ripe(const Direction& D, double NowNs) {
  if (D.LatencyNs == 0) return Pending(D.Queue);
  uint64_t UpTo = D.LeftQueue;
  for (const LatencyMark& M : D.Marks) {
    if (M.ReadyNs > NowNs) break;
    UpTo = M.UpTo;
  }
  return size_t(UpTo - D.LeftQueue);
}

void TakeFromQueue(Direction& D, size_t Count) {
  Consume(D.Queue, Count);
  D.LeftQueue += Count;
  while (!D.Marks.empty() && D.Marks.front().UpTo <= D.LeftQueue) D.Marks.pop_front();
}

// Reads what the source has, up to the queue's limit. True when anything changed.
bool ReadSource(Direction& D, double NowNs) {
  if (D.SourceEnded || Pending(D.Queue) >= D.QueueLimit) return false;
  size_t Want = D.QueueLimit - Pending(D.Queue);
  uint8_t* Into = D.Faulty ? D.Incoming.data() : MakeRoom(D.Queue, Want);
  ssize_t Got = read(D.From, Into, Want);
  if (Got < 0 && WouldBlock(errno)) return false;
  if (Got <= 0) {  // end of file, reset or hang-up
    D.SourceEnded = true;
    return true;
  }
  if (D.Faulty) {
    PassWithFaults(D, Into, size_t(Got));
  } else {
    D.Queue.End += size_t(Got);
    D.SourceBytes += size_t(Got);
  }
  if (D.LatencyNs > 0) D.Marks.push_back({D.LeftQueue + Pending(D.Queue), NowNs + D.LatencyNs});
  return true;
}

// How many bytes the line can start by NowNs.
size_t LineCredit(Direction& D, double NowNs) {
  if (D.ByteCostNs == 0) return SIZE_MAX;
  D.LineFreeNs = std::max(D.LineFreeNs, NowNs - PacingWindowNs);
  if (D.LineFreeNs > NowNs) return 0;
  return size_t((NowNs - D.LineFreeNs) / D.ByteCostNs) + 1;
}

// Binary headers: ZPAD, ZDLE, 'A' (CRC-16) or 'C' (CRC-32), the frame type.
constexpr uint32_t BinaryHeader(char Crc, uint8_t Type) {
  return uint32_t('*') << 24 | 0x18u << 16 | uint32_t(uint8_t(Crc)) << 8 | Type;
}
constexpr uint8_t FrameZdata = 10, FrameZeof = 11;
constexpr uint32_t HexZrpos = 0x18u << 24 | uint32_t('B') << 16 | uint32_t('0') << 8 | '9';

// Notes when ZDATA and ZEOF headers pass, also across the boundaries of writes.
void WatchHeaders(Direction& D, const uint8_t* Bytes, size_t Count, double NowNs) {
  DirectionStats& S = *D.Stats;
  uint32_t Window = D.LastFour;
  for (size_t I = 0; I < Count; ++I) {
    Window = Window << 8 | Bytes[I];
    if (Window == BinaryHeader('A', FrameZdata) || Window == BinaryHeader('C', FrameZdata)) {
      if (S.FirstDataSeconds == 0) S.FirstDataSeconds = NowNs / 1e9;
      ++S.DataHeaders;
    } else if (Window == HexZrpos) {
      ++S.ResendRequests;
    } else if (Window == BinaryHeader('A', FrameZeof) || Window == BinaryHeader('C', FrameZeof)) {
      S.LastEofSeconds = NowNs / 1e9;
    }
  }
  D.LastFour = Window;
}

void NoteDelivery(Direction& D, size_t Count, double NowNs) {
  DirectionStats& S = *D.Stats;
  if (S.BytesCarried == 0) S.FirstByteSeconds = NowNs / 1e9;
  S.LastByteSeconds = NowNs / 1e9;
  S.BytesCarried += Count;
  D.LineFreeNs += double(Count) * D.ByteCostNs;
}

bool ReachedCut(Direction& D) {
  if (D.Faults.CutAfter >= 0 && D.Stats->BytesCarried >= uint64_t(D.Faults.CutAfter))
    D.Stats->CutHere = true;
  return D.Stats->CutHere;
}

// The destination is gone: nothing more can reach it, so its partner may not send either.
void BreakDirection(Direction& D) {
  TakeFromQueue(D, Pending(D.Queue));
  D.SourceEnded = true;
  shutdown(D.From, SHUT_RD);
}

// Writes what the line allows now. True when anything changed.
bool WriteDestination(Direction& D, double NowNs) {
  size_t Count = std::min(Ripe(D, NowNs), LineCredit(D, NowNs));
  if (D.Faults.CutAfter >= 0)
    Count = std::min<uint64_t>(Count, uint64_t(D.Faults.CutAfter) - D.Stats->BytesCarried);
  if (Count == 0) return false;
  ssize_t Sent = SendSome(D.To, D.Queue.Data.get() + D.Queue.Start, Count);
  if (Sent < 0 && WouldBlock(errno)) return false;
  if (Sent <= 0) {
    BreakDirection(D);
    return true;
  }
  WatchHeaders(D, D.Queue.Data.get() + D.Queue.Start, size_t(Sent), NowNs);
  TakeFromQueue(D, size_t(Sent));
  NoteDelivery(D, size_t(Sent), NowNs);
  return true;
}

// Passes on the source's end of file once the queue is empty.
bool FinishIfDrained(Direction& D) {
  if (D.Ended || !D.SourceEnded || Pending(D.Queue) > 0) return false;
  shutdown(D.To, SHUT_WR);
  D.Ended = true;
  return true;
}

bool Pump(Direction& D, double NowNs) {
  bool Moved = ReadSource(D, NowNs);
  Moved |= WriteDestination(D, NowNs);
  Moved |= FinishIfDrained(D);
  return Moved;
}

bool WantsRead(const Direction& D) { return !D.SourceEnded && Pending(D.Queue) < D.QueueLimit; }

// Nanoseconds until the oldest held bytes' latency has passed, or -1 when D holds none back.
double LatencyWait(const Direction& D, double NowNs) {
  if (D.Ended || D.Marks.empty() || Ripe(D, NowNs) > 0) return -1;
  return std::max(0.0, D.Marks.front().ReadyNs - NowNs);
}

// Nanoseconds until the line lets D send again, or -1 when D is not waiting for the line.
double PacingWait(Direction& D, double NowNs) {
  if (D.Ended || Ripe(D, NowNs) == 0 || LineCredit(D, NowNs) > 0) return -1;
  double Batch = std::min(double(Ripe(D, NowNs)) * D.ByteCostNs, PacingBatchNs);
  return D.LineFreeNs - NowNs + std::max(0.0, Batch - D.ByteCostNs);
}

short EventsFor(int Fd, Direction& Reading, Direction& Writing, double NowNs) {
  short Events = 0;
  if (Reading.From == Fd && WantsRead(Reading)) Events |= POLLIN;
  if (Writing.To == Fd && Ripe(Writing, NowNs) > 0 && LineCredit(Writing, NowNs) > 0)
    Events |= POLLOUT;
  return Events;
}

struct Relay {
  Direction AtoB, BtoA;
  int FdA = -1, FdB = -1;
  int StopFd = -1;
  Clock::time_point Started;
  double LimitNs = 0;  // 0: none
};

double ElapsedNs(const Relay& R) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - R.Started).count());
}

// Blocks until a descriptor is ready, the line is free again, or the time limit; only looks
// when Busy. False when the stop descriptor fired.
bool WaitForWork(Relay& R, double NowNs, bool Busy) {
  pollfd Fds[3] = {
      {R.FdA, EventsFor(R.FdA, R.AtoB, R.BtoA, NowNs), 0},
      {R.FdB, EventsFor(R.FdB, R.BtoA, R.AtoB, NowNs), 0},
      {R.StopFd, POLLIN, 0},
  };
  for (pollfd& P : Fds)
    if (P.events == 0) P.fd = -1;  // a hung-up descriptor would wake every poll
  double WaitNs = -1;
  for (double Line : {PacingWait(R.AtoB, NowNs), PacingWait(R.BtoA, NowNs),
                      LatencyWait(R.AtoB, NowNs), LatencyWait(R.BtoA, NowNs)})
    if (Line >= 0 && (WaitNs < 0 || Line < WaitNs)) WaitNs = Line;
  if (R.LimitNs > 0) WaitNs = WaitNs < 0 ? R.LimitNs - NowNs : std::min(WaitNs, R.LimitNs - NowNs);
  if (Busy) WaitNs = 0;
  timespec Timeout{};
  if (WaitNs >= 0) {
    Timeout.tv_sec = time_t(WaitNs / 1e9);
    Timeout.tv_nsec = long(std::fmod(WaitNs, 1e9));
  }
  int Ready = ppoll(Fds, 3, WaitNs < 0 ? nullptr : &Timeout, nullptr);
  return !(Ready > 0 && (Fds[2].revents & (POLLIN | POLLHUP | POLLERR)));
}

void SetNonBlocking(int Fd) { fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK); }

void CutLine(Relay& R, RelayStats& Stats) {
  shutdown(R.FdA, SHUT_RDWR);
  shutdown(R.FdB, SHUT_RDWR);
  Stats.Cut = true;
}

}  // namespace

RelayStats RunLineRelay(int FdA, int FdB, const RelayOptions& Options) {
  RelayStats Stats;
  Relay R;
  R.FdA = FdA;
  R.FdB = FdB;
  R.StopFd = Options.StopFd;
  R.LimitNs = Options.TimeLimitSeconds > 0 ? Options.TimeLimitSeconds * 1e9 : 0;
  SetUpDirection(R.AtoB, FdA, FdB, Options.AtoB, Stats.AtoB, MixSeed(Options.Seed, 10));
  SetUpDirection(R.BtoA, FdB, FdA, Options.BtoA, Stats.BtoA, MixSeed(Options.Seed, 20));
  SetNonBlocking(FdA);
  SetNonBlocking(FdB);
  R.Started = Clock::now();
  while (!(R.AtoB.Ended && R.BtoA.Ended)) {
    double NowNs = ElapsedNs(R);
    if (R.LimitNs > 0 && NowNs >= R.LimitNs) {
      Stats.TimedOut = true;
      CutLine(R, Stats);
      break;
    }
    bool Moved = Pump(R.AtoB, NowNs);
    Moved |= Pump(R.BtoA, NowNs);
    if (ReachedCut(R.AtoB) | ReachedCut(R.BtoA)) {
      CutLine(R, Stats);
      break;
    }
    if (!WaitForWork(R, NowNs, Moved)) {
      CutLine(R, Stats);
      break;
    }
  }
  Stats.ElapsedSeconds = ElapsedNs(R) / 1e9;
  close(FdA);
  close(FdB);
  return Stats;
}
