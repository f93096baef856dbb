// An in-memory line for tests, attached to a COM port in place of a host line.
//
// A test feeds the bytes "from the remote", takes what the door sent, sets DCD
// and CTS, and may script a peer with a responder: a function that the line
// calls whenever the door waits for input and nothing is queued. The responder
// sees what the door has sent so far (everything is flushed before a wait) and
// may feed bytes; with the simulated clock each call stands for a millisecond.
//
//   UseSimulatedClock();
//   AttachMemoryLine(1);
//   ComInit();
//   ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
//   FeedMemoryLine("\x18\x18");
//   ... ComWriteChar('A'); EXPECT_EQ(TakeMemoryLineOutput(), "A");
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct MemoryLineState {
  uint16_t Port = 0;           // the COM port it is attached to, 0 when none
  std::string Incoming;        // fed and not yet taken by the UART
  size_t IncomingPos = 0;
  std::string Output;          // sent by the door and not yet taken by the test
  bool Dcd = true;
  bool Cts = true;
  bool HungUp = false;
  std::function<void()> Responder;
};
extern MemoryLineState MemoryLine;

// Attaches a fresh memory line to COM Port (1 to 8), replacing its host line.
void AttachMemoryLine(uint16_t Port);
// Detaches it and forgets everything, the responder too.
void ResetMemoryLine();

void FeedMemoryLine(std::string_view Bytes);
// What the door has sent so far, after sending what the UART still holds.
const std::string& MemoryLineOutput();
// The same, and empties it.
std::string TakeMemoryLineOutput();

void SetMemoryLineCarrier(bool Dcd);
void SetMemoryLineCts(bool Cts);
// The remote side goes away: what it sent before still arrives, then carrier
// drops, and what the door sends is lost.
void HangUpMemoryLine();
void SetMemoryLineResponder(std::function<void()> Responder);
