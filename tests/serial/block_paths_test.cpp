// The driver's block paths against its byte-at-a-time ones: the receive
// handler's run form must leave the ring, its indices, the pause and what the
// UART still holds exactly as one interrupt per byte does, also where the ring
// wraps and fills up; ComReadUntil must take what ComReadChar would, up to its
// stop byte.
#include <random>

#include "serial/receive_interrupt.h"
#include "tests/serial/com_fixture.h"

namespace {

// Where the ring stands before the input arrives: Filled bytes went in and
// Read of them were taken out again, so head and tail sit where a test wants.
struct RunCase {
  const char* Name;
  uint16_t Filled, Read;
  std::string Input;
};

// Random bytes, one in Every of them XON or XOFF (with or without bit 7).
std::string FlowDense(size_t Size, int Every, uint32_t Seed) {
  std::mt19937 Random(Seed);
  const char Flow[] = {'\x11', '\x13', '\x91', '\x93'};
  std::string Bytes;
  for (size_t I = 0; I < Size; ++I)
    Bytes += Random() % Every == 0 ? Flow[Random() % 4] : char(Random());
  return Bytes;
}

const RunCase Runs[] = {
    {"plain bytes into an empty ring", 0, 0, std::string(3000, 'p')},
    {"flow bytes among data", 0, 0, FlowDense(3000, 5, 1)},
    {"only flow bytes, XOFF last", 0, 0, "\x11\x13\x11\x13\x13"},
    {"XOFF then data", 0, 0, "\x13" "abc"},
    {"XOFF then XON", 0, 0, "ab\x13\x11"},
    {"more than the ring holds", 0, 0, FlowDense(9000, 40, 2)},
    {"head wraps past slot 4096", 4090, 4090, FlowDense(200, 7, 3)},
    {"head lands on slot 4096", 4000, 4000, std::string(96, 'w') + "\x13" + std::string(5, 'v')},
    {"head runs exactly to the end", 4000, 4000, std::string(97, 'e') + "\x13"},
    {"ring fills at an XOFF", 4000, 0, std::string(96, 'f') + "\x13" "after"},
    {"ring fills while wrapped", 4095, 2000, FlowDense(5000, 30, 4)},
    {"ring already full", 4096, 0, "\x13" "xyz"},
};

// The ring and everything around it after the input was offered twice.
struct Outcome {
  std::string Held;  // the ring from tail to head
  uint16_t Head, Tail, Count;
  uint8_t Paused;
  bool RbrFull;
  std::string Rest;  // everything received after emptying the ring
};

struct BlockPaths : ComFixture {
  Outcome Receive(const RunCase& C, bool RunForm) {
    Serial = {};
    Machine = {};
    ResetMemoryLine();
    AttachMemoryLine(1);
    ComInit();
    OpenCom1();
    if (!RunForm) SetInterruptRunForm(nullptr, nullptr);
    FeedMemoryLine(std::string(C.Filled, 'o'));
    LetBytesArrive();
    for (int I = 0; I < C.Read; ++I) ComReadChar();
    FeedMemoryLine(C.Input);
    LetBytesArrive();
    LetBytesArrive();
    Outcome O{{}, Serial.RingHead, Serial.RingTail, Serial.RingCount, Serial.XoffPaused,
              Machine.Uarts[0].RbrFull, {}};
    for (uint16_t I = 0, At = Serial.RingTail; I < Serial.RingCount; ++I, At = At < RingLimit ? At + 1 : 0)
      O.Held += char(Serial.ReceiveRing[At]);
    for (int Round = 0; Round < 10; ++Round) {
      O.Rest += ReadRing();
      LetBytesArrive();
    }
    return O;
  }
};

TEST_F(BlockPaths, RunFormDoesWhatOneInterruptPerByteDoes) {
  for (const RunCase& C : Runs) {
    Outcome ByByte = Receive(C, false), ByRun = Receive(C, true);
    EXPECT_EQ(ByRun.Held, ByByte.Held) << C.Name;
    EXPECT_EQ(ByRun.Head, ByByte.Head) << C.Name;
    EXPECT_EQ(ByRun.Tail, ByByte.Tail) << C.Name;
    EXPECT_EQ(ByRun.Count, ByByte.Count) << C.Name;
    EXPECT_EQ(ByRun.Paused, ByByte.Paused) << C.Name;
    EXPECT_EQ(ByRun.RbrFull, ByByte.RbrFull) << C.Name;
    EXPECT_EQ(ByRun.Rest, ByByte.Rest) << C.Name;
  }
}

TEST_F(BlockPaths, RunFormStopsWhereTheRingIsFull) {
  OpenCom1();
  std::string Block = std::string(4095, 'a') + "b\x13" "c";
  EXPECT_EQ(ComReceiveRun(reinterpret_cast<const uint8_t*>(Block.data()), uint32_t(Block.size())), 4096u);
  EXPECT_EQ(Serial.RingCount, 4096);
  EXPECT_EQ(Serial.XoffPaused, 0) << "the XOFF behind the full ring was not taken";
  EXPECT_EQ(ComReceiveRun(reinterpret_cast<const uint8_t*>("\x11"), 1), 0u);
}

struct ReadCase {
  const char* Name;
  uint16_t Filled, Read;  // as in RunCase
  std::string Held;
  uint16_t Limit;
  std::string Taken;
  std::string Left;
};

const ReadCase Reads[] = {
    {"up to the stop byte", 0, 0, "abc\x18" "def", 100, "abc", "\x18" "def"},
    {"stop byte first", 0, 0, "\x18" "x", 100, "", "\x18" "x"},
    {"no stop byte", 0, 0, "abcdef", 100, "abcdef", ""},
    {"up to the limit", 0, 0, "abcdef", 4, "abcd", "ef"},
    {"empty ring", 0, 0, "", 100, "", ""},
    {"across the wrap", 4094, 4094, "abcdefg\x18" "h", 100, "abcdefg", "\x18" "h"},
    {"stop byte after the wrap, limit first", 4094, 4094, "abcdefg\x18", 5, "abcde", "fg\x18"},
};

TEST_F(BlockPaths, ReadUntilTakesWhatReadCharWouldUpToTheStopByte) {
  for (const ReadCase& C : Reads) {
    Serial = {};
    ComInit();
    OpenCom1();
    FeedMemoryLine(std::string(C.Filled, 'o'));
    LetBytesArrive();
    for (int I = 0; I < C.Read; ++I) ComReadChar();
    FeedMemoryLine(C.Held);
    LetBytesArrive();
    uint8_t Buffer[128] = {};
    uint16_t Count = ComReadUntil(Buffer, C.Limit, 0x18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), Count), C.Taken) << C.Name;
    EXPECT_EQ(ReadRing(), C.Left) << C.Name;
  }
}

}  // namespace
