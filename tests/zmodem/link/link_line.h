// The link layer's test bench: COM1 open on the in-memory line, the simulated
// clock, and the engine and status block reset for every test.
//
// Bytes "from the remote" are fed in before a call or at a point of simulated
// time (delivered when the door next waits for input); what the door sent is
// taken as one string. Wire images are written with Wire({0x2A, ...}).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

std::string Wire(std::initializer_list<int> Bytes);

// Bytes as a sender must put them on the line: ZDLE and the flow-control codes
// (with or without bit 7) as ZDLE and the byte XOR 40h.
std::string Escape(std::string_view Bytes);

class LinkLine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Queues Bytes as received from the remote.
  void Feed(std::string_view Bytes);
  // Queues Bytes and lets the driver take them into its receive ring (1 ms).
  void FeedHeld(std::string_view Bytes);
  // Delivers Bytes once the door waits for input at or after AtMs of simulated time.
  void FeedAt(uint64_t AtMs, std::string_view Bytes);
  // Everything the door sent since the last call.
  std::string TakeSent();
  void SetCarrier(bool Present);
  // Takes every byte still waiting for the door and counts them.
  size_t DrainUnread();
  // Simulated milliseconds since the test began.
  uint64_t NowMs();
  // Presses a key on the local keyboard.
  void PressKey(uint8_t Key);

  // Counts the progress callback and what StatusText held at each call.
  static std::vector<std::string> ProgressTexts;
  static void RecordProgress();

 private:
  struct TimedFeed {
    uint64_t AtMs;
    std::string Bytes;
  };
  std::vector<TimedFeed> Schedule;
  void DeliverDue();
};
