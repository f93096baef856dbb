// Timed input, ZDLE and hex decoding, and the raw senders.
//
// Deadlines are tick counts compared by signed difference (now - deadline > 0),
// so they stay right however long the program runs and wherever the 32-bit
// count happens to be. Between its looks at the ring, the carrier and the
// clock a wait sleeps until the tick that passes its deadline, or until input
// or a hang-up comes first.
#include "zmodem/link/input.h"

#include "platform/pc/clock.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/pc/host.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/state.h"

namespace {

constexpr uint8_t EscKey = 27;

uint32_t DeadlineAfter(int16_t Ticks) { return ReadTickCount() + uint32_t(int32_t(Ticks)); }

bool Passed(uint32_t Deadline) { return int32_t(ReadTickCount() - Deadline) > 0; }

// The attention string's whole time, and the longest step of its pauses: a
// tick, so that a hang-up or ESC ends a pause within one, and a pause wakes
// the door no more than the clock ticks.
constexpr uint64_t AttentionNs = 10'000'000'000;
constexpr uint64_t PauseNs = 2'000'000'000;
constexpr uint64_t PauseStepMs = 55;

// True while ESC waits on the keyboard; the key stays there for the reader
// that acts on it.
bool EscapeKeyWaiting() {
  return ConsoleKeyPressed() && Keyboard.KeyCount != 0 && Keyboard.Keys[Keyboard.KeyHead] == EscKey;
}

// A hang-up signal is looked at by itself: the carrier stays up while the
// caller's bytes wait in the UART, and the door reads none while it pauses.
bool AttentionGoesOn(uint64_t EndNs) {
  return ClockNanoseconds() < EndNs && !HangUpSignalled() && ComCarrier() && !EscapeKeyWaiting();
}

// The two seconds of a DEh, waited in short steps and never past EndNs; false
// when the string has to end.
bool PauseAttention(uint64_t EndNs) {
  uint64_t PauseEndNs = ClockNanoseconds() + PauseNs;
  for (;;) {
    uint64_t Now = ClockNanoseconds();
    if (Now >= PauseEndNs) return true;
    if (!AttentionGoesOn(EndNs)) return false;
    uint64_t UntilNs = (PauseEndNs < EndNs ? PauseEndNs : EndNs) - Now;
    uint64_t StepMs = (UntilNs + 999'999) / 1'000'000;
    DelayMs(uint32_t(StepMs < PauseStepMs ? StepMs : PauseStepMs));
  }
}

// The digit's value, or LinkError: "0" to "9" and "a" to "f" (and, by the same
// arithmetic, 57h to 60h as 0 to 9).
int16_t HexDigitValue(int16_t C) {
  int16_t V = int16_t(C - 0x30);
  if (V > 9) V = int16_t(V - 0x27);
  if (V < 0 || V > 15) return LinkError;
  return V;
}

int16_t ReadHexDigit() {
  int16_t C = ReadByte();
  if (C < 0) return C;
  return HexDigitValue(C);
}

}  // namespace

int16_t ReadByteTimed(int16_t Ticks) {
  if (ComCharReady()) return ComReadChar();
  uint32_t Deadline = DeadlineAfter(Ticks);
  for (;;) {
    if (!ComCarrier()) return LinkCarrierLost;
    if (ComCharReady()) return ComReadChar();
    if (Passed(Deadline)) return LinkTimeout;
    AwaitTickOrInput(Deadline + 1);
  }
}

int16_t ReadByteWaiting() {
  uint32_t Deadline = DeadlineAfter(Engine.RxTimeout);
  for (;;) {
    if (ComCharReady()) break;
    if (Passed(Deadline)) return LinkTimeout;
    if (!ComCarrier()) return LinkCarrierLost;
    AwaitTickOrInput(Deadline + 1);
  }
  uint8_t Byte = ComReadChar();
  if (!ComCarrier()) return LinkCarrierLost;
  return Byte;
}

int16_t ReadEscapedByte() {
  int16_t C = ReadByte();
  for (int Read = 1; C == CAN && Read < 4; ++Read) C = ReadByte();
  if (C == CAN) return LinkCancelled;
  if (C < 0) return C;
  return EscapedValue(uint8_t(C));
}

int16_t ReadHexByte() {
  int16_t High = ReadHexDigit();
  if (High < 0) return High;
  int16_t Low = ReadHexDigit();
  if (Low < 0) return Low;
  return int16_t(High * 16 + Low);
}

bool EscapeKeyPressed() { return ConsoleKeyPressed() && ConsoleReadKey() == EscKey; }

// Without a carrier the pauses wait for no one: a door whose caller hung up
// goes on to its end at once.
void SendCancel() {
  ComPurge();
  for (int I = 0; I < 8; ++I) {
    SendRawByte(CAN);
    if (ComCarrier()) DelayMs(100);
  }
  for (int I = 0; I < 10; ++I) SendRawByte(BS);
}

void SendAttention(const uint8_t* Buffer) {
  uint64_t EndNs = ClockNanoseconds() + AttentionNs;
  for (int I = 0; I < 1024 && Buffer[I] != 0; ++I) {
    if (!AttentionGoesOn(EndNs)) return;
    if (Buffer[I] != AttentionPause)
      SendRawByte(Buffer[I]);
    else if (!PauseAttention(EndNs))
      return;
  }
}
