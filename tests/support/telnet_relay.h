// A telnet client in the middle, for tests of the door's telnet lines: it
// speaks telnet to the door on one descriptor and passes raw 8-bit bytes to a
// peer (sz, rz) on another.
//
// From the door it takes doubled IACs as FFh, answers the door's requests for
// binary transmission as a telnet client would, records every negotiation the
// door sends, and drops the door's commands. Towards the door it doubles every
// FFh and, every InjectEvery bytes relayed, slips in a burst of negotiation
// and other commands, which must never reach the transferred file. When one
// side hangs up, the other sees end of file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TelnetRelay {
 public:
  // Takes ownership of both descriptors; starts relaying at once.
  TelnetRelay(int TelnetFd, int RawFd, size_t InjectEvery);
  ~TelnetRelay();
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  // Waits until both directions have ended.
  void Join();

  // The negotiations the door sent, in order, as "WILL 0", "DONT 1", ...
  std::vector<std::string> DoorNegotiations();
  // How many bursts were slipped in.
  size_t Injections() const { return InjectionCount; }

  // The burst, and what a telnet line that wants binary and go-ahead
  // suppression (and nothing else) answers to its first arrival.
  static const std::vector<uint8_t>& Burst();
  static const std::vector<std::string>& FirstBurstAnswers();

 private:
  void Run();
  void FromDoor(const uint8_t* Data, size_t Size);
  void ToDoor(const uint8_t* Data, size_t Size);
  void Negotiation(uint8_t Verb, uint8_t Option);
  void InjectWhenDue();

  int TelnetFd, RawFd;
  size_t InjectEvery;
  size_t Relayed = 0, NextInjection;
  std::atomic<size_t> InjectionCount{0};
  // Where the scan of the door's bytes stands: 0 data, 1 after IAC, 2 awaiting
  // the option of Verb, 3 inside a subnegotiation, 4 after IAC in it.
  int State = 0;
  uint8_t Verb = 0;
  bool AnsweredWill = false, AnsweredDo = false;
  std::mutex Lock;
  std::vector<std::string> Negotiations;
  std::thread Worker;
};
