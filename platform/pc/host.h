// What the emulated PC needs of the host under it: the line behind each UART,
// sleeping in real time, and the hang-up signals.
//
// A HostLine carries a COM port's bytes. The UART is its only user; it calls
// the line only when it moves bytes in bulk, so the virtual calls stay off the
// per-byte path. The line kinds (a serial device or pty, standard input and
// output, an inherited descriptor, a TCP connection, telnet on any of them,
// the in-memory line of the tests) are the host lines' room, platform/lines.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>

// What Read says besides a byte count.
constexpr long LineNothing = 0;   // no byte waiting now
constexpr long LineHungUp = -1;   // the other side is gone

struct ModemSignals {
  bool Dcd = true;
  bool Cts = true;
  bool HangingUp = false;  // the other side has hung up; bytes it sent before may still wait
};

class HostLine {
 public:
  virtual ~HostLine() = default;
  // Takes up to Size waiting bytes without blocking: a count, LineNothing or LineHungUp.
  virtual long Read(uint8_t* Buffer, size_t Size) = 0;
  // Writes all of Data, waiting as needed; false when the other side has hung
  // up, or when the line took nothing for 60 s (then WriteStalled is true).
  virtual bool Write(const uint8_t* Data, size_t Size) = 0;
  virtual bool WriteStalled() { return false; }
  // Returns when input may be waiting or after Ms milliseconds.
  virtual void WaitForInput(uint32_t Ms) = 0;
  // The descriptor that poll() finds readable when input or a hang-up may be
  // waiting, so that a wait can sleep on it together with others; -1 when the
  // line has none (a wait then uses WaitForInput).
  virtual int PollDescriptor() { return -1; }
  // True when carrier and CTS come from modem lines, which change without the
  // descriptor telling: a wait then looks at them at least once a tick.
  virtual bool HasModemLines() { return false; }
  // Returns once the host holds at most Limit bytes written and not yet sent
  // (the kernel's output queue), the line has hung up, or Ms milliseconds
  // have passed. A line that cannot tell returns at once.
  virtual void DrainTo(size_t /*Limit*/, uint32_t /*Ms*/) {}
  // Drops everything received and not yet read.
  virtual void DiscardInput() = 0;
  // Line speed in bit/s and the UART's line control byte (data, stop and parity bits).
  virtual void SetFormat(uint32_t /*BitsPerSecond*/, uint8_t /*LineControl*/) {}
  virtual void SetModemControl(bool /*Dtr*/, bool /*Rts*/) {}
  // The modem lines; a line without them reports carrier until the other side
  // hangs up and CTS always.
  virtual ModemSignals ReadModemSignals() = 0;
};

// Sleeps Ms milliseconds, or Us microseconds, of real time.
void SleepMs(uint32_t Ms);
void SleepUs(uint32_t Us);

// From now on SIGHUP and SIGTERM end the transfer as a hang-up of the caller
// does: the handler only notes the signal, and the UART then reports every line
// as hung up (no carrier), so the door closes, dates and logs the current file
// and shuts down in order. A signal the door was started to ignore stays ignored.
void CatchHangUpSignals();

// True once SIGHUP or SIGTERM has arrived after CatchHangUpSignals.
bool HangUpSignalled();

// Waits as ppoll() does, up to Ns nanoseconds; a hang-up signal ends the wait
// even when it came just before it (the signals are let through only inside
// the wait), and no wait starts once one has come.
void PollOrHangUpSignal(pollfd* Fds, nfds_t Count, uint64_t Ns);
