// A scripted ZModem sender for testing the door's receiver byte by byte.
//
// It parses what the receiver put on the line (hex headers and raw bytes, with
// the parser of scripted_receiver.h) and answers each event. By default it
// behaves as a plain batch sender: ZFILE for the next file on ZRINIT, a ZDATA
// frame from the asked offset on ZRPOS, then ZEOF; ZFIN when no file is left,
// "OO" on the receiver's ZFIN. A test replaces Answer for the cases it scripts
// and calls DefaultAnswer for the rest.
//
// Hook it to the in-memory line:
//   SetMemoryLineResponder([&] { FeedMemoryLine(Sender.Respond(MemoryLineOutput())); });
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/scripted_receiver.h"

namespace zwire {

// ZDLE-escaped bytes as a ZModem sender escapes them.
std::string Escape(const std::string& Bytes);

// A binary header (CRC-32 when Crc32, else CRC-16) with its four bytes ZP0..ZP3.
std::string BinHeader(uint8_t Type, uint32_t Position, bool Crc32);

// A data subpacket: escaped data, ZDLE, End and the escaped CRC.
std::string Subpacket(const std::string& Data, uint8_t End, bool Crc32);

// ZCRCG subpackets of Data from From up to To, 1024 bytes each (the last one
// may be shorter), with CRC-32: a stretch of a sender's stream.
std::string Subpackets(const std::string& Data, size_t From, size_t To);

// The same with its CRC spoiled.
std::string DamagedSubpacket(const std::string& Data, uint8_t End, bool Crc32);

struct OfferedFile {
  std::string Name;          // as the sender writes it in the block
  std::string Data;
  std::string OctalTime = "0";
  uint8_t Option = 0;        // ZF0 of ZFILE: ZCRESUM asks for crash recovery
  std::string SizeText{};    // the size field as written; empty: Data's size
};

// The information block: name, 00h, decimal size, blank, octal time.
std::string FileBlock(const OfferedFile& File);

class ScriptedSender {
 public:
  ScriptedSender();

  // Takes everything the receiver has sent so far and returns the answer to
  // what is new.
  std::string Respond(const std::string& Sent);

  // The answer of a plain sender.
  std::string DefaultAnswer(const Event& E);

  // ZFILE header and block of Files[Current].
  std::string Offer() const;
  // A ZDATA frame of the current file from Offset, ended by ZEOF.
  std::string DataFrom(uint32_t Offset) const;

  std::function<std::string(const Event&)> Answer;
  std::vector<OfferedFile> Files;
  size_t Current = 0;             // the file being offered or sent
  bool Crc32 = true;
  size_t SubpacketSize = 1024;
  uint8_t FrameEnd = ZCRCE;       // end of the last subpacket of a frame; the others are ZCRCG

  std::vector<Event> Events;      // everything the receiver sent, in order
  std::vector<const Event*> Headers(uint8_t Type) const;
  std::string RawText() const;

 private:
  SentFrameParser Parser;
  bool Offered = false;           // Files[Current] was offered and not yet ended
};

}  // namespace zwire
