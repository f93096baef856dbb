// A scripted ZModem receiver: parses the sender's frames, answers them.
#include "support/scripted_receiver.h"

#include <cstdio>
#include <optional>

#include "platform/pc/clock.h"

namespace zwire {

namespace {

// Splits what the sender wrote into events and forms a receiver's replies to them. Parse resumes
// at its saved Offset and takes one raw byte, header or subpacket a pass; a binary ZFILE or ZDATA
// header switches it to subpacket decoding until an end code closes the frame. Respond updates
// WritePosition and File before it asks for the answer, since DefaultAnswer reports that position.
// Callers must pass the whole output so far each time, not just the new part.
bool IsFrameEnd(uint8_t C) { return C >= ZCRCE && C <= ZCRCW; }

// One escaped byte at Pos: a data byte (0..255), 0x100 + end character, or
// 0x200 for ZDLE followed by CAN; nullopt when the input ends first.
std::optional<int> DecodeEscaped(const std::string& S, size_t& Pos) {
  if (Pos >= S.size()) return std::nullopt;
  uint8_t C = S[Pos];
  if (C != ZDLE) {
    ++Pos;
    return C;
  }
  if (Pos + 1 >= S.size()) return std::nullopt;
  uint8_t Next = S[Pos + 1];
  // Pos stays on the first ZDLE, so the parser resumes there and the cancel bytes come out as raw
  // text.
  if (Next == ZDLE) return 0x200;
  Pos += 2;
  if (IsFrameEnd(Next)) return 0x100 + Next;
  if (Next == 'l') return 0x7f;
  if (Next == 'm') return 0xff;
  // The sender flipped bit 6, so flipping it again restores the byte: ZDLE 58h gives 18h.
  return Next ^ 0x40;
}

// Reads Count plain escaped bytes; false when the input ends or holds a non-data code.
bool DecodeBytes(const std::string& S, size_t& Pos, size_t Count, std::string& Out) {
  for (size_t I = 0; I < Count; ++I) {
    auto C = DecodeEscaped(S, Pos);
    if (!C || *C > 0xff) return false;
    Out.push_back(static_cast<char>(*C));
  }
  return true;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

void FillHeader(Event& E, const std::string& Body) {
  E.Kind = Event::Header;
  E.Type = Body[0];
  for (int I = 0; I < 4; ++I) E.Bytes[I] = Body[1 + I];
  // Bytes[0] is the lowest: 00 04 00 00 gives 1024. The top byte is widened to unsigned first,
  // because an int shifted by 24 could run into its sign bit.
  E.Position = E.Bytes[0] | E.Bytes[1] << 8 | E.Bytes[2] << 16 | uint32_t(E.Bytes[3]) << 24;
}

uint32_t LittleEndian(const std::string& S, size_t From) {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = V << 8 | uint8_t(S[From + I]);
  return V;
}

}  // namespace

uint16_t Crc16(const std::string& Bytes) {
  uint16_t Crc = 0;
  for (char Ch : Bytes) {
    Crc ^= uint16_t(uint8_t(Ch)) << 8;
    for (int I = 0; I < 8; ++I) Crc = Crc & 0x8000 ? uint16_t(Crc << 1 ^ 0x1021) : uint16_t(Crc << 1);
  }
  return Crc;
}

// Bits enter at the low end and shift right, the mirror image of Crc16. The start value and the
// final inversion cancel out for empty input, which gives 0.
uint32_t Crc32(const std::string& Bytes) {
  uint32_t Crc = 0xffffffff;
  for (char Ch : Bytes) {
    Crc ^= uint8_t(Ch);
    for (int I = 0; I < 8; ++I) Crc = Crc & 1 ? Crc >> 1 ^ 0xedb88320 : Crc >> 1;
  }
  return ~Crc;
}

std::string HexHeader(uint8_t Type, uint8_t B0, uint8_t B1, uint8_t B2, uint8_t B3) {
  std::string Body = {char(Type), char(B0), char(B1), char(B2), char(B3)};
  uint16_t Crc = Crc16(Body);
  Body += char(Crc >> 8);
  Body += char(Crc & 0xff);
  std::string Out = "**\x18" "B";
  char Digits[3];
  for (char Ch : Body) {
    // Without the cast a negative char would print as eight digits, and the cut to two would keep
    // "ff" for any of them.
    std::snprintf(Digits, sizeof Digits, "%02x", uint8_t(Ch));
    Out += Digits;
  }
  Out += "\r\x8a";
  // The protocol sends no XON after ZACK and ZFIN.
  if (Type != ZFIN && Type != ZACK) Out += char(XON);
  return Out;
}

std::string HexHeaderAt(uint8_t Type, uint32_t Position) {
  return HexHeader(Type, Position, Position >> 8, Position >> 16, Position >> 24);
}

std::string ZrinitHeader(uint8_t Flags, uint16_t BufferLength) {
  // The flags go last because ZF0 shares its place with ZP3.
  return HexHeader(ZRINIT, BufferLength & 0xff, BufferLength >> 8, 0, Flags);
}

// Offset moves only past complete items, so an early return makes the next call decode the
// unfinished one from its start. Merging looks only at this call's events: a raw run that arrives
// over two calls gives two Raw events.
std::vector<Event> SentFrameParser::Parse(const std::string& S) {
  std::vector<Event> Out;
  auto AddRaw = [&](uint8_t C) {
    // Drops the XON that trails a hex header, which would otherwise show up as a raw event of its
    // own.
    if (C == XON) return;
    if (Out.empty() || Out.back().Kind != Event::Raw) Out.push_back(Event{});
    Out.back().Data.push_back(char(C));
  };
  while (Offset < S.size()) {
    size_t Pos = Offset;
    if (InData) {
      Event E;
      E.Kind = Event::Subpacket;
      E.Type = DataType;
      E.Crc32 = DataCrc32;
      std::optional<int> C;
      while ((C = DecodeEscaped(S, Pos)) && *C <= 0xff) E.Data.push_back(char(*C));
      if (!C) return Out;
      if (*C == 0x200) {  // the cancel sequence cut the subpacket short
        E.Cancelled = true;
        Out.push_back(E);
        InData = false;
        Offset = Pos;
        continue;
      }
      E.End = uint8_t(*C - 0x100);
      std::string Crc;
      if (!DecodeBytes(S, Pos, DataCrc32 ? 4 : 2, Crc)) return Out;
      // The CRC covers the data and the end code, but not the ZDLE between them.
      std::string Covered = E.Data + char(E.End);
      E.CrcGood = DataCrc32 ? LittleEndian(Crc, 0) == Crc32(Covered)
                            : Crc16(Covered) == (uint8_t(Crc[0]) << 8 | uint8_t(Crc[1]));
      // After the other end codes another subpacket follows directly, with no header before it.
      if (E.End == ZCRCE || E.End == ZCRCW) InData = false;
      Out.push_back(E);
      Offset = Pos;
      continue;
    }
    uint8_t C = S[Pos];
    if (C != '*') {
      AddRaw(C);
      Offset = Pos + 1;
      continue;
    }
    while (Pos < S.size() && S[Pos] == '*') ++Pos;
    // Stars at the end of the input may open a header, so they wait until the two bytes that
    // decide it are there.
    if (Pos + 1 >= S.size()) return Out;
    if (S[Pos] != char(ZDLE) || (S[Pos + 1] != 'A' && S[Pos + 1] != 'B' && S[Pos + 1] != 'C')) {
      // The stars were plain text. The byte after them is left for the next pass.
      for (size_t I = Offset; I < Pos; ++I) AddRaw(S[I]);
      Offset = Pos;
      continue;
    }
    char Format = S[Pos + 1];
    Pos += 2;
    Event E;
    E.Format = Format;
    std::string Body;
    if (Format == 'B') {
      if (Pos + 16 > S.size()) return Out;
      for (int I = 0; I < 7; ++I) {
        int High = HexValue(S[Pos + 2 * I]), Low = HexValue(S[Pos + 2 * I + 1]);
        // A bad digit makes the whole byte 0 instead of stopping the parse; the CRC check then
        // judges the header.
        Body.push_back(char(High < 0 || Low < 0 ? 0 : High * 16 + Low));
      }
      Pos += 16;  // 14 digits, CR, 8Ah
      FillHeader(E, Body);
      E.CrcGood = Crc16(Body.substr(0, 5)) == (uint8_t(Body[5]) << 8 | uint8_t(Body[6]));
    } else {
      E.Crc32 = Format == 'C';
      // Counts decoded bytes: type, four header bytes and a CRC of four or two. Escapes can make
      // the stretch on the line longer.
      if (!DecodeBytes(S, Pos, E.Crc32 ? 9 : 7, Body)) return Out;
      FillHeader(E, Body);
      E.CrcGood = E.Crc32 ? LittleEndian(Body, 5) == Crc32(Body.substr(0, 5))
                          : Crc16(Body.substr(0, 5)) == (uint8_t(Body[5]) << 8 | uint8_t(Body[6]));
      if (E.Type == ZFILE || E.Type == ZDATA) {
        InData = true;
        DataCrc32 = E.Crc32;
        DataType = E.Type;
      }
    }
    Out.push_back(E);
    Offset = Pos;
  }
  return Out;
}

std::string ScriptedReceiver::Respond(const std::string& Sent) {
  std::string Reply;
  for (Event& E : Parser.Parse(Sent)) {
    E.AtMs = ClockNanoseconds() / 1'000'000u;
    if (E.Kind == Event::Header && E.Type == ZDATA) WritePosition = E.Position;
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) FileInfo = E.Data;
    if (E.Kind == Event::Subpacket && E.Type == ZDATA && E.CrcGood) {
      // replace throws when its position lies past the end, so a gap is filled with zeros first: a
      // transfer resumed at 1024 starts with 1024 zero bytes.
      if (File.size() < WritePosition) File.resize(WritePosition);
      File.replace(WritePosition, E.Data.size(), E.Data);
      WritePosition += E.Data.size();
    }
    Events.push_back(E);
    Reply += Answer ? Answer(Events.back()) : DefaultAnswer(Events.back());
  }
  return Reply;
}

std::string ScriptedReceiver::DefaultAnswer(const Event& E) {
  if (E.Kind == Event::Subpacket) {
    // Data with a bad CRC did not advance WritePosition, so this asks for the same bytes again. A
    // cancelled subpacket gets this answer too, as its CrcGood stays false.
    if (!E.CrcGood) return HexHeaderAt(ZRPOS, WritePosition);
    if (E.Type == ZFILE) return HexHeaderAt(ZRPOS, StartOffset);
    if (E.End == ZCRCW) return HexHeaderAt(ZACK, WritePosition);
    return "";
  }
  if (E.Kind != Event::Header) return "";
  switch (E.Type) {
    case ZRQINIT: return ZrinitHeader(InitFlags, BufferLength);
    case ZEOF: return ZrinitHeader(InitFlags, BufferLength);
    case ZFIN: return HexHeaderAt(ZFIN, 0);
    default: return "";
  }
}

// The pointers lead into Events and go stale once that vector grows, so collect them again after
// further traffic.
std::vector<const Event*> HeadersOf(const std::vector<Event>& Events, uint8_t Type) {
  std::vector<const Event*> Out;
  for (const Event& E : Events)
    if (E.Kind == Event::Header && E.Type == Type) Out.push_back(&E);
  return Out;
}

std::string RawTextOf(const std::vector<Event>& Events) {
  std::string Out;
  for (const Event& E : Events)
    if (E.Kind == Event::Raw) Out += E.Data;
  return Out;
}

std::vector<const Event*> ScriptedReceiver::Headers(uint8_t Type) const {
  return HeadersOf(Events, Type);
}

std::vector<const Event*> ScriptedReceiver::DataSubpackets() const {
  std::vector<const Event*> Out;
  for (const Event& E : Events)
    if (E.Kind == Event::Subpacket && E.Type == ZDATA) Out.push_back(&E);
  return Out;
}

std::string ScriptedReceiver::RawText() const { return RawTextOf(Events); }

}  // namespace zwire
