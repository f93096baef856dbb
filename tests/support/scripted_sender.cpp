// A scripted ZModem sender: answers the receiver's headers with frames.
#include "support/scripted_sender.h"

#include <algorithm>

namespace zwire {

namespace {

// Builds the frames of a sending side and chooses them by what the receiver says. CRCs are taken
// over the plain bytes, and escaping comes after. Respond stores each new event and lets Answer
// pick the reply; DefaultAnswer walks through Files with Current and Offered, from offer to data
// to the next file, and closes with ZFIN and "OO".
constexpr char Zdle = 0x18;

std::string Crc16Bytes(const std::string& Covered) {
  uint16_t Crc = Crc16(Covered);
  return {char(Crc >> 8), char(Crc & 0xff)};
}

std::string Crc32Bytes(const std::string& Covered) {
  uint32_t Crc = Crc32(Covered);
  return {char(Crc), char(Crc >> 8), char(Crc >> 16), char(Crc >> 24)};
}

}  // namespace

std::string Escape(const std::string& Bytes) {
  std::string Out;
  char Last = 0;
  for (char Ch : Bytes) {
    uint8_t Low = uint8_t(Ch) & 0x7f;
    // The high bit is ignored, so 91h is escaped like 11h and goes out as 18h D1h. A carriage
    // return is escaped only after '@'.
    if (Low == 0x10 || Low == 0x11 || Low == 0x13 || Low == 0x18 || (Low == 0x0d && (Last & 0x7f) == '@')) {
      Out += Zdle;
      Ch = char(Ch ^ 0x40);
    }
    Out += Ch;
    Last = Ch;
  }
  return Out;
}

std::string BinHeader(uint8_t Type, uint32_t Position, bool Crc32) {
  std::string Body = {char(Type), char(Position), char(Position >> 8), char(Position >> 16),
                      char(Position >> 24)};
  std::string Out = std::string("*") + Zdle + (Crc32 ? 'C' : 'A');
  return Out + Escape(Body + (Crc32 ? Crc32Bytes(Body) : Crc16Bytes(Body)));
}

namespace {

std::string SubpacketWithCrcFlip(const std::string& Data, uint8_t End, bool Crc32, char Flip) {
  std::string Covered = Data + char(End);
  std::string Crc = Crc32 ? Crc32Bytes(Covered) : Crc16Bytes(Covered);
  // The flip comes before escaping, so a damaged subpacket still has a well-formed end and fails
  // only on its CRC. A Flip of 0 changes nothing.
  Crc[0] ^= Flip;
  return Escape(Data) + Zdle + char(End) + Escape(Crc) + (End == ZCRCW ? "\x11" : "");
}

}  // namespace

std::string Subpacket(const std::string& Data, uint8_t End, bool Crc32) {
  return SubpacketWithCrcFlip(Data, End, Crc32, 0);
}

std::string Subpackets(const std::string& Data, size_t From, size_t To) {
  std::string Out;
  for (size_t At = From; At < To; At += 1024)
    Out += Subpacket(Data.substr(At, std::min<size_t>(1024, To - At)), ZCRCG, true);
  return Out;
}

std::string DamagedSubpacket(const std::string& Data, uint8_t End, bool Crc32) {
  return SubpacketWithCrcFlip(Data, End, Crc32, 1);
}

std::string FileBlock(const OfferedFile& File) {
  std::string Size = File.SizeText.empty() ? std::to_string(File.Data.size()) : File.SizeText;
  // The zero is added as a char; as a string literal it would count as empty and vanish.
  return File.Name + '\0' + Size + ' ' + File.OctalTime;
}

ScriptedSender::ScriptedSender() {
  // The lambda keeps this pointer, so a copied or moved sender would still call the object it was
  // built in until Answer is set again.
  Answer = [this](const Event& E) { return DefaultAnswer(E); };
}

std::string ScriptedSender::Respond(const std::string& Sent) {
  std::string Reply;
  for (Event& E : Parser.Parse(Sent)) {
    Events.push_back(E);
    Reply += Answer(Events.back());
  }
  return Reply;
}

std::string ScriptedSender::Offer() const {
  const OfferedFile& File = Files[Current];
  // The shift puts Option in the last header byte, which is ZF0.
  return BinHeader(ZFILE, uint32_t(File.Option) << 24, Crc32) + Subpacket(FileBlock(File), ZCRCW, Crc32);
}

std::string ScriptedSender::DataFrom(uint32_t Offset) const {
  const std::string& Data = Files[Current].Data;
  std::string Out = BinHeader(ZDATA, Offset, Crc32);
  size_t Position = Offset;
  // The body runs at least once, so an empty file, or an offset at the end, still gets one empty
  // subpacket that closes the frame. With 2500 bytes asked from 1024, it sends 1024 ending in
  // ZCRCG, then 452 ending in FrameEnd.
  do {
    size_t Length = std::min(SubpacketSize, Data.size() - std::min(Position, Data.size()));
    bool Last = Position + Length >= Data.size();
    Out += Subpacket(Data.substr(std::min(Position, Data.size()), Length), Last ? FrameEnd : ZCRCG, Crc32);
    Position += Length;
  } while (Position < Data.size());
  return Out + BinHeader(ZEOF, uint32_t(Data.size()), Crc32);
}

std::string ScriptedSender::DefaultAnswer(const Event& E) {
  if (E.Kind != Event::Header) return "";
  switch (E.Type) {
    case ZRINIT:
    case ZSKIP:
      // ZRINIT or ZSKIP after an offer ends that file. The first ZRINIT finds Offered false and so
      // offers Files[0] without stepping past it.
      if (Offered) {
        Offered = false;
        ++Current;
      }
      if (Current >= Files.size()) return BinHeader(ZFIN, 0, Crc32);
      Offered = true;
      return Offer();
    case ZRPOS:
      return DataFrom(E.Position);
    case ZFIN:
      return "OO";
    default:
      return "";
  }
}

std::vector<const Event*> ScriptedSender::Headers(uint8_t Type) const {
  std::vector<const Event*> Out;
  for (const Event& E : Events)
    if (E.Kind == Event::Header && E.Type == Type) Out.push_back(&E);
  return Out;
}

std::string ScriptedSender::RawText() const {
  std::string Out;
  for (const Event& E : Events)
    if (E.Kind == Event::Raw) Out += E.Data;
  return Out;
}

}  // namespace zwire
