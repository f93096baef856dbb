// The driver's block paths against its byte-at-a-time ones: the receive
// handler's run form must leave the ring, its indices, the pause and what the
// UART still holds exactly as one interrupt per byte does, also where the ring
// wraps and fills up; ComHeldRun must show, and ComTakeHeld take, what
// ComReadChar would, up to where the ring wraps; ComWriteBlock must put out what ComWriteChar would, byte for byte,
// with the same waits for CTS and the pause, before and within a block.
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/pc/host.h"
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
  uint16_t Take;
  std::string Shown;  // what ComHeldRun shows before the take
  std::string Left;   // what the ring holds after it
};

const ReadCase Reads[] = {
    {"all held in one piece", 0, 0, "abc\x18" "def", 3, "abc\x18" "def", "\x18" "def"},
    {"nothing taken", 0, 0, "\x18" "x", 0, "\x18" "x", "\x18" "x"},
    {"all taken", 0, 0, "abcdef", 6, "abcdef", ""},
    {"empty ring", 0, 0, "", 0, "", ""},
    {"up to the wrap", 4094, 4094, "abcdefg\x18" "h", 3, "abc", "defg\x18" "h"},
    {"the last slot", 4096, 4096, "abcdefg", 1, "a", "bcdefg"},
    {"two before the wrap", 4095, 4095, "abcdefg", 2, "ab", "cdefg"},
};

TEST_F(BlockPaths, HeldRunShowsAndTakeHeldTakesWhatReadCharWould) {
  for (const ReadCase& C : Reads) {
    Serial = {};
    ComInit();
    OpenCom1();
    FeedMemoryLine(std::string(C.Filled, 'o'));
    LetBytesArrive();
    for (int I = 0; I < C.Read; ++I) ComReadChar();
    FeedMemoryLine(C.Held);
    LetBytesArrive();
    const uint8_t* Held = nullptr;
    uint16_t Count = ComHeldRun(Held);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Held), Count), C.Shown) << C.Name;
    ComTakeHeld(C.Take);
    EXPECT_EQ(ReadRing(), C.Left) << C.Name;
  }
}

// A line that drops CTS or sends XOFF after one of the door's writes, and
// takes each write 5 ms (so the UART reads the modem lines again at the next
// service). What happens is written into Log, in order.
struct ScriptedLineState {
  int DropCtsAfterWrite = 0, XoffAfterWrite = 0;  // 0: never
  int Writes = 0;
  bool Cts = true;
  std::string Pending, Output, Log;
};
ScriptedLineState Script;

class ScriptedLine : public HostLine {
 public:
  long Read(uint8_t* Buffer, size_t Size) override {
    size_t Count = std::min(Size, Script.Pending.size());
    std::memcpy(Buffer, Script.Pending.data(), Count);
    Script.Pending.erase(0, Count);
    return long(Count);
  }
  bool Write(const uint8_t* Data, size_t Size) override {
    Script.Output.append(reinterpret_cast<const char*>(Data), Size);
    Script.Log += "write " + std::to_string(Size) + (Script.Cts ? "" : " without CTS") + "; ";
    AdvanceSimulatedClock(5);
    if (++Script.Writes == Script.DropCtsAfterWrite) {
      Script.Cts = false;
      Script.Log += "CTS drops; ";
    }
    if (Script.Writes == Script.XoffAfterWrite) {
      Script.Pending += '\x13';
      Script.Log += "XOFF; ";
    }
    return true;
  }
  void WaitForInput(uint32_t) override {
    Script.Log += "wait; ";
    if (!Script.Cts) {
      Script.Cts = true;
      Script.Log += "CTS back; ";
    } else if (Script.Pending.empty() && Serial.XoffPaused) {
      Script.Pending += '\x11';
      Script.Log += "XON; ";
    }
  }
  void DiscardInput() override { Script.Pending.clear(); }
  ModemSignals ReadModemSignals() override { return {true, Script.Cts}; }
};

struct WriteCase {
  const char* Name;
  std::function<void()> Before;  // on the open port, before the bytes are written
  int DropCtsAfterWrite, XoffAfterWrite;
  const char* Shows;  // in the log of both ways
};

const WriteCase Writes[] = {
    {"nothing in the way", [] {}, 0, 0, "write 65536; write 65536; write 65536; write 65536; write 37856; MCR 11"},
    {"RTS dropped before", [] { ComLowerRts(1); }, 0, 0, "MCR 11"},
    {"paused before", [] { Script.Pending += '\x13'; ReadTickCount(); }, 0, 0, "wait; XON; write 65536"},
    {"CTS low before", [] { Script.Cts = false; RefreshModemSignals(Machine.Uarts[0]); }, 0, 0,
     "wait; CTS back; write 65536"},
    // the byte that made the UART write out its buffer had passed its look at CTS
    {"CTS drops within", [] {}, 1, 0, "write 65536; CTS drops; write 1 without CTS; wait; CTS back; write 65536"},
    // the XOFF is read while THR is written with interrupts disabled; it is
    // taken when they are enabled again, so only the byte that made the UART
    // write out its buffer goes before the pause, as with CTS
    {"XOFF arrives within", [] {}, 0, 2, "write 65536; XOFF; write 1; wait; XON; write 65536; write 65536; write 37855"},
    {"divisor latch open", [] { outb(Com1 + UartLineControl, 0x83); }, 0, 0, "DLL 57, paused 0, out: 0"},
};

struct BlockWrites : ComFixture {
  // The log, MCR, DLL and the pause after writing Bytes one by one or as a
  // block and a tick read, and whether all of it went out.
  std::string Write(const WriteCase& C, const std::string& Bytes, bool AsBlock) {
    Machine = {};
    Serial = {};
    ResetMemoryLine();
    UseSimulatedClock();
    Script = {};
    Script.DropCtsAfterWrite = C.DropCtsAfterWrite;
    Script.XoffAfterWrite = C.XoffAfterWrite;
    AttachUartLine(Machine.Uarts[0], std::make_unique<ScriptedLine>());
    ComInit();
    OpenCom1();
    C.Before();
    const uint8_t* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    if (AsBlock)
      ComWriteBlock(Data, uint32_t(Bytes.size()));
    else
      for (size_t I = 0; I < Bytes.size(); ++I) ComWriteChar(Data[I]);
    FlushUart(Machine.Uarts[0]);
    ReadTickCount();
    std::string Outcome = Script.Log + "MCR " + std::to_string(Machine.Uarts[0].Mcr) + ", DLL " +
                          std::to_string(Machine.Uarts[0].Dll) + ", paused " + std::to_string(Serial.XoffPaused);
    DetachUartLine(Machine.Uarts[0]);
    return Outcome + (Script.Output == Bytes ? ", all out" : ", out: " + std::to_string(Script.Output.size()));
  }
};

TEST_F(BlockWrites, BlockGoesOutAsByteByByteWouldWithTheSameWaits) {
  std::mt19937 Random(9);
  std::string Bytes(300000, '\0');
  for (char& B : Bytes) B = char(Random());
  for (const WriteCase& C : Writes) {
    std::string ByByte = Write(C, Bytes, false), AsBlock = Write(C, Bytes, true);
    EXPECT_EQ(AsBlock, ByByte) << C.Name;
    EXPECT_NE(ByByte.find(C.Shows), std::string::npos) << C.Name << ": " << ByByte;
  }
}

}  // namespace
