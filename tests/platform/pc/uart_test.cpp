// The emulated UART and 8259: when a received byte reaches the interrupt
// handler, and that a byte held back is not lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/ports.h"
#include "platform/pc/wait.h"

namespace {

constexpr uint16_t Base = 0x3F8;
// Interrupt handlers take no arguments, so they share state with the tests through globals, which
// SetUp resets.
std::string Handled;
bool SendEoi = true;

// Reading the data port empties RBR; the EOI then lets the 8259 raise the next interrupt.
void CountingHandler() {
  Handled += char(inb(Base));
  if (SendEoi) outb(PicCommandPort, PicNonSpecificEoi);
}

// Meets every condition for delivery: a handler on vector 12 (IRQ 4), IER bit 0, OUT2, and a mask
// of 0xEF, whose only clear bit is bit 4. The machine is reset first, since the later steps set it
// up.
struct UartInterrupts : testing::Test {
  void SetUp() override {
    Machine = {};
    UseSimulatedClock();
    AttachMemoryLine(1);
    Handled.clear();
    SendEoi = true;
    SetInterruptVector(12, CountingHandler);
    outb(Base + UartInterruptEnable, 0x01);
    outb(Base + UartModemControl, McrOut2 | McrDtr);
    outb(PicMaskPort, 0xEF);
  }
  void TearDown() override {
    ResetMemoryLine();
    Machine = {};
    UseRealClock();
  }
};

TEST_F(UartInterrupts, DeliversEachByteThroughTheInstalledHandler) {
  FeedMemoryLine("ab");
  // Feeding only queues the bytes; the tick read is where pending interrupts get to run.
  ReadTickCount();
  EXPECT_EQ(Handled, "ab");
}

struct BlockCase {
  const char* Name;
  std::function<void()> Block, Unblock;
};
// Each Block takes away one condition and its Unblock must restore delivery, because the cases
// share one SetUp and run on from each other's register state. With DLAB set the data address
// shows the divisor latch, so a handler run then would read that instead of the byte.
const BlockCase Blocks[] = {
    {"no handler", [] { SetInterruptVector(12, nullptr); },
     [] { SetInterruptVector(12, CountingHandler); }},
    {"IER bit 0 clear", [] { outb(Base + UartInterruptEnable, 0x02); },
     [] { outb(Base + UartInterruptEnable, 0x01); }},
    {"OUT2 clear", [] { outb(Base + UartModemControl, McrDtr | McrRts); },
     [] { outb(Base + UartModemControl, McrOut2); }},
    {"masked", [] { outb(PicMaskPort, 0xFF); }, [] { outb(PicMaskPort, 0x00); }},
    {"DLAB set", [] { outb(Base + UartLineControl, 0x83); },
     [] { outb(Base + UartLineControl, 0x03); }},
};

TEST_F(UartInterrupts, HoldsBytesBackWhileAnyConditionIsMissing) {
  for (const auto& C : Blocks) {
    Handled.clear();
    C.Block();
    FeedMemoryLine("xy");
    // Neither a tick read nor a delay may deliver the bytes.
    ReadTickCount();
    DelayMs(5);
    EXPECT_EQ(Handled, "") << C.Name;
    C.Unblock();
    ReadTickCount();
    EXPECT_EQ(Handled, "xy") << C.Name;
  }
}

TEST_F(UartInterrupts, HoldsBytesBackWhileInterruptsAreDisabled) {
  FeedMemoryLine("xy");
  DisableInterrupts();
  ReadTickCount();
  EXPECT_EQ(Handled, "");
  EnableInterrupts();
  ReadTickCount();
  EXPECT_EQ(Handled, "xy");
}

TEST_F(UartInterrupts, NoFurtherInterruptUntilTheEndOfInterrupt) {
  SendEoi = false;
  FeedMemoryLine("xyz");
  ReadTickCount();
  EXPECT_EQ(Handled, "x");
  // One EOI frees one interrupt: 'y' comes through, its handler again sends none, and 'z' stays
  // back.
  outb(PicCommandPort, PicNonSpecificEoi);
  ReadTickCount();
  EXPECT_EQ(Handled, "xy");
}

TEST_F(UartInterrupts, ByteLeftInRbrIsOfferedAgain) {
  int Offers = 0;
  // Static, so the lambda can reach the count without a capture.
  static int* OffersSeen;
  OffersSeen = &Offers;
  SetInterruptVector(12, [] {
    // The first two offers are acknowledged without reading RBR, so the byte must stay there and
    // interrupt again; the third takes it.
    if (++*OffersSeen >= 3) Handled += char(inb(Base));
    outb(PicCommandPort, PicNonSpecificEoi);
  });
  FeedMemoryLine("q");
  ReadTickCount();
  EXPECT_EQ(inb(Base + UartLineStatus) & LsrDataReady, LsrDataReady);
  ReadTickCount();
  ReadTickCount();
  EXPECT_EQ(Handled, "q");
  EXPECT_EQ(inb(Base + UartLineStatus) & LsrDataReady, 0);
}

TEST_F(UartInterrupts, InputDiscardedByAHandlerIsNotDeliveredAfterIt) {
  SetInterruptVector(12, [] {
    Handled += char(inb(Base));
    // Called with "cdef" still to come, which must vanish even if the UART has already fetched it
    // from the line.
    if (Handled.size() == 2) DiscardLineInput(Base);
    outb(PicCommandPort, PicNonSpecificEoi);
  });
  FeedMemoryLine("abcdef");
  ReadTickCount();
  ReadTickCount();
  EXPECT_EQ(Handled, "ab");
}

// A handler with room for RunRoom bytes, and its run form, which notes the blocks it gets.
std::vector<std::string> RunBlocks;
// Both forms draw on this count, so the room left is the same whichever one runs.
uint32_t RunRoom = 0;

// With no room the byte stays in RBR, but the EOI is still sent, so it can be offered again later.
void RoomHandler() {
  if (RunRoom > 0) {
    --RunRoom;
    Handled += char(inb(Base));
  }
  outb(PicCommandPort, PicNonSpecificEoi);
}

// Notes the whole block offered, then returns how many bytes it took from the front; the rest
// remains the UART's to deliver.
uint32_t RoomRun(const uint8_t* Data, uint32_t Count) {
  RunBlocks.emplace_back(reinterpret_cast<const char*>(Data), Count);
  uint32_t Took = std::min(Count, RunRoom);
  Handled.append(reinterpret_cast<const char*>(Data), Took);
  RunRoom -= Took;
  return Took;
}

TEST_F(UartInterrupts, RunFormTakesABlockAndLeavesTheByteItStopsAtInRbr) {
  RunBlocks.clear();
  // Room for four of the eight: "abcd" is taken, 'e' moves to RBR and "fgh" waits behind it. With
  // more room, 'e' has to go through the handler first or the order would break.
  RunRoom = 4;
  SetInterruptVector(12, RoomHandler);
  SetInterruptRunForm(RoomHandler, RoomRun);
  FeedMemoryLine("abcdefgh");
  ReadTickCount();
  EXPECT_EQ(Handled, "abcd");
  EXPECT_EQ(RunBlocks, std::vector<std::string>{"abcdefgh"}) << "one call for what the line brought";
  EXPECT_EQ(inb(Base + UartLineStatus) & LsrDataReady, LsrDataReady) << "e waits in RBR";
  RunRoom = 100;
  ReadTickCount();
  EXPECT_EQ(Handled, "abcdefgh") << "RBR through the handler, then the rest as a run";
  ASSERT_EQ(RunBlocks.size(), 2u);
  EXPECT_EQ(RunBlocks[1], "fgh");
}

TEST_F(UartInterrupts, RunFormServesOnlyItsOwnHandler) {
  RunBlocks.clear();
  RunRoom = 100;
  // SetUp's CountingHandler is still on the vector, so this pair does not match it.
  SetInterruptRunForm(RoomHandler, RoomRun);
  FeedMemoryLine("xy");
  ReadTickCount();
  EXPECT_EQ(Handled, "xy");
  EXPECT_TRUE(RunBlocks.empty()) << "another handler is installed: a byte per interrupt";
}

TEST_F(UartInterrupts, DivisorLatchSharesTheDataAndIerAddresses) {
  outb(Base + UartLineControl, 0x83);
  outb(Base + UartData, 0x0C);
  // This goes to the latch's high byte at the IER address; SetUp's 0x01 must show again once DLAB
  // is clear.
  outb(Base + UartInterruptEnable, 0x00);
  EXPECT_EQ(inb(Base + UartData), 0x0C);
  outb(Base + UartLineControl, 0x03);
  EXPECT_EQ(inb(Base + UartInterruptEnable), 0x01) << "IER kept behind the latch";
  EXPECT_EQ(TakeMemoryLineOutput(), "") << "a latch write is not a transmitted byte";
}

TEST_F(UartInterrupts, UnusedAddressesReadFF) {
  EXPECT_EQ(inb(0x0003), 0xFF);
  EXPECT_EQ(inb(0x0100), 0xFF);
  outb(0x0003, 0x12);
  // The write to an unused port must not end up in a UART register.
  EXPECT_EQ(inb(Base + UartScratch), 0x00);
}

}  // namespace
