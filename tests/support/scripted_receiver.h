// A scripted ZModem receiver for testing the door's sender byte by byte.
//
// SentFrameParser splits what the sender put on the line into events: runs of
// raw bytes (the start string, "OO", the cancel sequence), hex and binary
// headers, and the data subpackets that follow a binary ZFILE or ZDATA header,
// each with its CRC checked by an independent bitwise CRC. It parses
// incrementally and leaves an incomplete frame at the end for the next call.
//
// ScriptedReceiver feeds on those events: Answer() is called for each new one
// and returns the bytes the receiver sends back. By default it behaves as a
// plain receiver (ZRINIT, ZRPOS at StartOffset, ZRINIT after ZEOF, ZFIN after
// ZFIN) and rebuilds the file it was sent; a test replaces Answer for the cases
// it wants to script and calls DefaultAnswer for the rest.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zmodem/link/constants.h"  // frame types and flags: the standard values

namespace zwire {

uint16_t Crc16(const std::string& Bytes);  // CRC-16/XMODEM
uint32_t Crc32(const std::string& Bytes);  // standard CRC-32

// A hex header as a receiver sends it: four header bytes ZP0..ZP3 (ZF3..ZF0).
std::string HexHeader(uint8_t Type, uint8_t B0, uint8_t B1, uint8_t B2, uint8_t B3);
std::string HexHeaderAt(uint8_t Type, uint32_t Position);
// ZRINIT with the given ZF0 flags and receiver buffer length (ZP0, ZP1).
std::string ZrinitHeader(uint8_t Flags, uint16_t BufferLength);

struct Event {
  enum KindType { Raw, Header, Subpacket } Kind = Raw;
  std::string Data;        // Raw: the bytes; Subpacket: the decoded data
  uint8_t Type = 0;        // Header: frame type; Subpacket: type of the header it follows
  char Format = 0;         // Header: 'A', 'B' or 'C'
  uint8_t Bytes[4] = {};   // Header: ZP0..ZP3
  uint32_t Position = 0;   // Header: Bytes as a little-endian value
  uint8_t End = 0;         // Subpacket: ZCRCE..ZCRCW
  bool Crc32 = false;      // Header or subpacket: carried a 32-bit CRC
  bool CrcGood = false;    // Header or subpacket: its CRC checked out
  bool Cancelled = false;  // Subpacket: cut short by CAN inside the data
  uint64_t AtMs = 0;       // the clock when the receiver first saw it (ScriptedReceiver)
};

// The headers of Type among Events, and all their raw bytes in order.
std::vector<const Event*> HeadersOf(const std::vector<Event>& Events, uint8_t Type);
std::string RawTextOf(const std::vector<Event>& Events);

class SentFrameParser {
 public:
  // Parses what follows the bytes already consumed; returns the new events.
  std::vector<Event> Parse(const std::string& Sent);

 private:
  size_t Offset = 0;
  bool InData = false;     // inside the subpackets after a binary ZFILE or ZDATA
  bool DataCrc32 = false;
  uint8_t DataType = 0;
};

class ScriptedReceiver {
 public:
  // Takes everything the sender has sent so far, answers each new event and
  // returns the bytes to deliver to the sender.
  std::string Respond(const std::string& Sent);

  // The answer of a plain receiver.
  std::string DefaultAnswer(const Event& E);

  std::function<std::string(const Event&)> Answer;  // unset: DefaultAnswer
  uint8_t InitFlags = CANFC32;   // ZF0 of ZRINIT
  uint16_t BufferLength = 0;     // ZP0, ZP1 of ZRINIT
  uint32_t StartOffset = 0;      // ZRPOS answering ZFILE

  std::vector<Event> Events;     // everything the sender sent, in order
  std::string File;              // the file as rebuilt from ZDATA frames
  uint32_t WritePosition = 0;    // where the next data subpacket lands
  std::string FileInfo;          // the last ZFILE information block

  // Helpers for checks.
  std::vector<const Event*> Headers(uint8_t Type) const;
  std::vector<const Event*> DataSubpackets() const;  // those after ZDATA
  std::string RawText() const;                        // all raw bytes, in order

 private:
  SentFrameParser Parser;
};

}  // namespace zwire
