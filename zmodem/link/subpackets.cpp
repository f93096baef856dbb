// Data subpackets: receiving one into a buffer, sending one from a buffer.
//
// The receive loop decodes the bytes already held in the ring into the buffer
// many at a time (UnescapeRun: plain runs and data escapes), and what that
// leaves one value at a time; the first value that is not data ends the data
// (a frame end, a failure or a cancel). The sender escapes a subpacket into a
// buffer and hands it to the driver in one call.
// The CRC of the data is taken over the whole buffer at once, before sending
// and after receiving, which is cheaper than a step per byte in the loops.
// Both directions pick CRC-16 or CRC-32 once per subpacket and run code
// compiled for that kind.
#include "zmodem/link/subpackets.h"

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "serial/com_transmit.h"
#include "zmodem/link/crc.h"
#include "zmodem/link/escape.h"
#include "zmodem/link/input.h"
#include "zmodem/link/pauses.h"
#include "zmodem/link/state.h"
#include "zmodem/link/unescape.h"

namespace {

bool IsFrameEnd(int16_t C) { return C >= FrameEndFlag + ZCRCE && C <= FrameEndFlag + ZCRCW; }

// A value that ended the subpacket without a good end.
int16_t Failure(int16_t C) {
  switch (C) {
    case LinkCancelled: PostStatus("Transfer Cancelled"); return ZCAN;
    case LinkTimeout: PostStatus("Timeout"); return LinkTimeout;
    case LinkCarrierLost: PostStatus("Lost carrier"); return LinkCarrierLost;
  }
  PostStatus("Incorrect Data");
  ComPurge();
  return C;
}

// From the first value that is not data: the end, its CRC bytes and the check.
// A non-data value among the CRC bytes is dealt with in its turn, the register
// running on.
template <bool Crc32>
int16_t FinishSubpacket(int16_t C, uint32_t Crc) {
  using Form = CrcForm<Crc32>;
  while (IsFrameEnd(C)) {
    int16_t End = C;
    Crc = Form::Feed(uint8_t(End & 0xFF), Crc);
    int Read = 0;
    for (; Read < Form::Bytes; ++Read) {
      C = ReadZdleByte();
      if (!IsDataByte(C)) break;
      Crc = Form::Feed(uint8_t(C), Crc);
    }
    if (Read < Form::Bytes) continue;
    if (Form::Good(Crc)) return End;
    ++Transfer.ErrorCount;
    return LinkError;
  }
  return Failure(C);
}

template <bool Crc32>
int16_t ReceiveSubpacket(uint8_t* Buffer, int16_t Limit) {
  using Form = CrcForm<Crc32>;
  uint16_t Count = 0;
  int16_t C;
  for (;;) {
    const uint8_t* Held;
    uint16_t Length = ComHeldRun(Held);
    UnescapedRun Run = UnescapeRun(Held, Length, Buffer + Count, size_t(Limit - Count));
    ComTakeHeld(uint16_t(Run.Taken));
    Count = uint16_t(Count + Run.Made);
    C = ReadZdleByte();
    if (!IsDataByte(C)) break;
    if (Count >= Limit) {
      Engine.RxCount = Count;
      PostStatus("Long packet");
      return LinkError;
    }
    Buffer[Count++] = uint8_t(C);
  }
  Engine.RxCount = Count;
  if (EscapeKeyPressed()) {
    SendCancel();
    Transfer.StatusText = "Cancelled from keyboard";
    Transfer.Reason = FileReason::KeyboardAbort;
    DelayMs(500);
    return ZCAN;
  }
  return FinishSubpacket<Crc32>(C, Form::FeedBlock(Buffer, Count, Form::Start));
}

// Data escaped into the transmit buffer per step: a sender's whole subpacket.
constexpr size_t EscapeChunk = 1024;

// Escapes the data into a buffer, the end and the CRC behind the last chunk,
// and hands each chunk to the driver in one call. The CRC's first byte follows
// the last data byte in the escape rule: the ZDLE and end before it do not
// count.
template <bool Crc32>
void SendSubpacket(const uint8_t* Buffer, int16_t Length, uint8_t End) {
  using Form = CrcForm<Crc32>;
  const size_t Count = size_t(Length > 0 ? Length : 0);
  const uint32_t Crc = Form::Feed(End, Form::FeedBlock(Buffer, Count, Form::Start));
  const bool Controls = Engine.TxEscapeControls;
  uint8_t Last = Engine.LastSentByte;
  uint8_t Out[2 * EscapeChunk + 2 + 2 * Form::Bytes];
  size_t Done = 0;
  for (;;) {
    size_t Take = std::min(Count - Done, EscapeChunk);
    size_t Made = EscapeInto(Out, Buffer + Done, Take, Last, Controls);
    Done += Take;
    if (Done == Count) {
      Out[Made++] = ZDLE;
      Out[Made++] = End;
      const auto CrcBytes = Form::WireOrder(Form::Finish(Crc));
      Made += EscapeInto(Out + Made, CrcBytes.data(), CrcBytes.size(), Last, Controls);
      ComWriteBlock(Out, uint32_t(Made));
      break;
    }
    ComWriteBlock(Out, uint32_t(Made));
  }
  Engine.LastSentByte = Last;
}

}  // namespace

int16_t ReceiveData(uint8_t* Buffer, int16_t Limit) {
  Engine.RxCount = 0;
  if (Engine.RxHeaderFormat == ZBIN32) {
    Transfer.CrcKind = "CRC-32";
    return ReceiveSubpacket<true>(Buffer, Limit);
  }
  Transfer.CrcKind = "CRC-16";
  return ReceiveSubpacket<false>(Buffer, Limit);
}

void SendData(const uint8_t* Buffer, int16_t Length, uint8_t End, ZcrcwPause Pause) {
  if (Engine.TxCrc32)
    SendSubpacket<true>(Buffer, Length, End);
  else
    SendSubpacket<false>(Buffer, Length, End);
  if (End != ZCRCW) return;
  SendRawByte(XON);
  if (Pause == ZcrcwPause::Made) PauseBeforeListening(500);
}
