// Frame headers: the three forms on the wire and the search for the next header.
//
// The search skips line noise up to a limit that grows with the line speed,
// counts CAN bytes (six in a row cancel) and watches the local keyboard for ESC.
// A receiver that has just asked for a resend searches differently: what comes
// before the next header is the data that was already on its way, so it is
// skipped without limit or count until a deadline.
// It leaves Engine.TxCrc32 alone: that is what the receiver's last ZRINIT agreed,
// and it holds for every binary frame until the next ZRINIT.
#include "zmodem/link/headers.h"

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/escape.h"
#include "zmodem/link/input.h"
#include "zmodem/link/pauses.h"

namespace {

// The escaped frame type, header bytes and CRC of a binary header.
template <bool Crc32>
void SendBinBody(uint8_t Type, const ZHeader& Header) {
  using Form = CrcForm<Crc32>;
  SendEscapedByte(Type);
  uint32_t Crc = Form::Feed(Type, Form::Start);
  for (uint8_t Byte : Header) {
    SendEscapedByte(Byte);
    Crc = Form::Feed(Byte, Crc);
  }
  Engine.LastSentByte = SendEscapedCrc<Crc32>(Form::Finish(Crc), Engine.LastSentByte, EscapeKinds());
}

// The noise allowed before a header: two bytes per bit/s, at most 32767.
int32_t NoiseLimit() {
  if (Engine.LineSpeed > 16383) return 32767;
  if (Engine.LineSpeed < 0) return 0;
  return Engine.LineSpeed * 2;
}

int16_t ReceiveHexHeader(ZHeader& Header) {
  int16_t C = ReadHexByte();
  if (C < 0) return C;
  Engine.RxFrameType = C;
  uint16_t Crc = UpdateCrc16(uint8_t(C), Crc16Start);
  for (uint8_t& Byte : Header) {
    C = ReadHexByte();
    if (C < 0) return C;
    Byte = uint8_t(C);
    Crc = UpdateCrc16(Byte, Crc);
  }
  for (int I = 0; I < 2; ++I) {
    C = ReadHexByte();
    if (C < 0) return C;
    Crc = UpdateCrc16(uint8_t(C), Crc);
  }
  if (!Crc16Good(Crc)) {
    ++Transfer.ErrorCount;
    return LinkError;
  }
  if (ReadByteTimed(2) == CR) ReadByteTimed(2);  // the LF with bit 7 set
  return Engine.RxFrameType;
}

// Binary header body, CRC-16 or CRC-32. A frame-end code or LinkCancelled in
// the frame type's place is taken as the type (its low byte enters the CRC).
template <bool Crc32>
int16_t ReceiveBinHeader(ZHeader& Header) {
  using Form = CrcForm<Crc32>;
  int16_t C = ReadZdleByte();
  if (C < 0) return C;
  Engine.RxFrameType = C;
  uint32_t Crc = Form::Feed(uint8_t(C & 0xFF), Form::Start);
  for (uint8_t& Byte : Header) {
    C = ReadZdleByte();
    if (!IsDataByte(C)) return C;
    Byte = uint8_t(C);
    Crc = Form::Feed(Byte, Crc);
  }
  for (int I = 0; I < Form::Bytes; ++I) {
    C = ReadZdleByte();
    if (!IsDataByte(C)) return C;
    Crc = Form::Feed(uint8_t(C), Crc);
  }
  if (!Form::Good(Crc)) {
    ++Transfer.ErrorCount;
    return LinkError;
  }
  return Engine.RxFrameType;
}

int16_t CancelFromKeyboard() {
  SendCancel();
  Transfer.Reason = FileReason::KeyboardAbort;
  PostStatus("Cancelled from keyboard");
  DelayMs(500);
  return ZCAN;
}

// Where the search goes after each step.
enum class Step { Search, Can, Noise, AfterPad, Format, Done };

// One search for a header. CanCount starts at 5 and drops for every CAN seen
// while searching, so the sixth in a row reports a cancel; noise and ZPAD set it
// back. A CAN right after ZPAD is the header's ZDLE and is not counted.
struct Search {
  ZHeader& Header;
  int32_t Limit = NoiseLimit();
  int CanCount = 5;
  int16_t C = 0;
  int16_t Result = 0;
  bool Stale = false;        // skipping data sent before a resend request
  uint32_t StaleUntil = 0;   // tick count after which that ends in LinkTimeout
  uint32_t StaleBytes = 0;
};

// The clock is looked at once per this many stale bytes, as a time stamp: the
// bytes are coming, so the look neither takes in the line nor waits for it.
constexpr uint32_t StaleClockEvery = 256;

Step StaleStep(Search& S) {
  S.CanCount = 5;
  if (++S.StaleBytes % StaleClockEvery == 0 && int32_t(StampTickCount() - S.StaleUntil) > 0) {
    S.Result = LinkTimeout;
    return Step::Done;
  }
  return Step::Search;
}

Step Finish(Search& S, int16_t Result) {
  S.Result = Result;
  return Step::Done;
}

// After a body reader: the header buffer, complete or not, gives RxPosition.
Step FinishBody(Search& S, int16_t Result) {
  Engine.RxPosition = HeaderPosition(S.Header);
  return Finish(S, Result);
}

Step SearchStep(Search& S) {
  if (EscapeKeyPressed()) return Finish(S, CancelFromKeyboard());
  Engine.RxHeaderFormat = 0;
  Engine.RxFrameType = 0;
  S.C = ReadByte();
  if (S.C == ZPAD) return Step::AfterPad;
  if (S.C == LinkTimeout || S.C == LinkCarrierLost) return Finish(S, S.C);
  if (S.C == CAN) return Step::Can;
  return Step::Noise;
}

Step CanStep(Search& S) {
  if (--S.CanCount < 0) return Finish(S, ZCAN);
  S.C = ReadByteTimed(2);
  if (S.C == LinkTimeout) return Step::Search;
  if (S.C == ZCRCW) return S.Stale ? StaleStep(S) : Finish(S, LinkError);
  if (S.C == LinkCarrierLost) return Finish(S, S.C);
  if (S.C == CAN) return --S.CanCount < 0 ? Finish(S, ZCAN) : Step::Search;
  return Step::AfterPad;  // any other byte is dropped; go on as after a ZPAD
}

Step NoiseStep(Search& S) {
  if (S.Stale) return StaleStep(S);
  if (--S.Limit < 0) {
    ++Transfer.ErrorCount;
    PostStatus("Header is FUBAR");
    return Finish(S, LinkError);
  }
  S.CanCount = 5;
  return Step::Search;
}

Step AfterPadStep(Search& S) {
  S.CanCount = 5;
  do S.C = ReadByte(); while (S.C == ZPAD);
  if (S.C == ZDLE) return Step::Format;
  if (S.C == LinkTimeout || S.C == LinkCarrierLost) return Finish(S, S.C);
  return Step::Noise;
}

int16_t ReceiveBody(int16_t Format, ZHeader& Header) {
  if (Format == ZBIN32) return ReceiveBinHeader<true>(Header);
  if (Format == ZBIN) return ReceiveBinHeader<false>(Header);
  return ReceiveHexHeader(Header);
}

Step FormatStep(Search& S) {
  S.C = ReadByte();
  switch (S.C) {
    case ZBIN32: case ZBIN: case ZHEX:
      Engine.RxHeaderFormat = S.C;
      return FinishBody(S, ReceiveBody(S.C, S.Header));
    case CAN: return Step::Can;
    case LinkTimeout: case LinkCarrierLost: return Finish(S, S.C);
  }
  return Step::Noise;
}

Step RunStep(Step Current, Search& S) {
  switch (Current) {
    case Step::Search: return SearchStep(S);
    case Step::Can: return CanStep(S);
    case Step::Noise: return NoiseStep(S);
    case Step::AfterPad: return AfterPadStep(S);
    case Step::Format: return FormatStep(S);
    case Step::Done: break;
  }
  return Step::Done;
}

}  // namespace

void SendHexByte(uint8_t Byte) {
  static constexpr char Digits[] = "0123456789abcdef";
  SendRawByte(uint8_t(Digits[Byte >> 4]));
  SendRawByte(uint8_t(Digits[Byte & 0x0F]));
}

void SendHexHeader(uint8_t Type, const ZHeader& Header) {
  SendRawByte(ZPAD);
  SendRawByte(ZPAD);
  SendRawByte(ZDLE);
  SendRawByte(ZHEX);
  SendHexByte(Type);
  uint16_t Crc = UpdateCrc16(Type, Crc16Start);
  for (uint8_t Byte : Header) {
    SendHexByte(Byte);
    Crc = UpdateCrc16(Byte, Crc);
  }
  Crc = FinishCrc16(Crc);
  SendHexByte(uint8_t(Crc >> 8));
  SendHexByte(uint8_t(Crc));
  SendRawByte(CR);
  SendRawByte(LF | 0x80);
  if (Type != ZFIN && Type != ZACK) SendRawByte(XON);
}

void SendEscapedByte(uint8_t Byte) {
  Engine.LastSentByte = SendEscaped(Byte, Engine.LastSentByte, EscapeKinds());
}

void SendBinHeader(uint8_t Type, const ZHeader& Header) {
  SendRawByte(ZPAD);
  SendRawByte(ZDLE);
  if (Engine.TxCrc32) {
    SendRawByte(ZBIN32);
    SendBinBody<true>(Type, Header);
  } else {
    SendRawByte(ZBIN);
    SendBinBody<false>(Type, Header);
  }
  if (Type != ZDATA) PauseBeforeListening(500);
}

void StorePosition(uint32_t Value) {
  for (uint8_t& Byte : Engine.TxHeader) {
    Byte = uint8_t(Value);
    Value >>= 8;
  }
}

int32_t HeaderPosition(const ZHeader& Header) {
  uint32_t Value = Header[ZP0] | uint32_t(Header[ZP1]) << 8 | uint32_t(Header[ZP2]) << 16 |
                   uint32_t(Header[ZP3]) << 24;
  return int32_t(Value);
}

int16_t GetHeader(ZHeader& Header) {
  Search S{Header};
  for (Step Current = Step::Search; Current != Step::Done;) Current = RunStep(Current, S);
  return S.Result;
}

int16_t GetHeaderAfterStale(ZHeader& Header, uint32_t UntilTick) {
  Search S{Header};
  S.Stale = true;
  S.StaleUntil = UntilTick;
  for (Step Current = Step::Search; Current != Step::Done;) Current = RunStep(Current, S);
  return S.Result;
}
