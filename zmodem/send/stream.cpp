// Streaming a file's data and resynchronising with the receiver.
//
// The subpacket length starts at what the line speed allows (128 bytes below
// 300 bit/s, 256 per 300 bit/s, at most 1024, and never more than the
// receiver's buffer). A ZRPOS cuts it to a quarter and doubles the run of good
// subpackets needed before it grows again, so a bad line settles on short
// subpackets and a good one returns to long ones.
//
// With a receiver buffer of 0 the sender never waits: ZCRCG follows ZCRCG until
// the end of the file, and the reverse channel is looked at between subpackets
// only for bytes already received. With a buffer, the subpacket that fills it
// ends in ZCRCW and the sender waits for the receiver's ZACK, in either mode
// without the pause that other ZCRCW subpackets get: the receiver answers as
// soon as the buffer is in, and the pause would idle the line half a second a
// buffer (an 8 KB buffer would allow 16 KB/s whatever the line).
#include "zmodem/send/stream.h"

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"
#include "zmodem/send/file_reader.h"
#include "zmodem/send/resync.h"
#include "zmodem/send/sender_state.h"

namespace {

// Where the data phase goes next.
enum class Step { Restart, Frame, Sync, EndOfFile, Complete, Skipped, Failed };

bool IsInterruption(int16_t Byte) { return Byte == CAN || Byte == ZPAD; }

// Drops what the receiver sent between subpackets; true when an interruption
// (CAN or "*") was among it.
bool InterruptionWaiting() {
  while (ComCharReady())
    if (IsInterruption(ReadByteTimed(2))) return true;
  return false;
}

uint8_t ChooseEnd(uint16_t Got) {
  if (Got < Sender.BlockLength) return ZCRCE;
  if (Engine.ReceiverBufferLength == 0) return ZCRCG;
  Sender.WindowLeft -= Got;
  return Sender.WindowLeft <= 0 ? ZCRCW : ZCRCG;
}

void CountGoodBlock() {
  ++Sender.GoodBlocks;
  if (Sender.BlockLength >= Sender.MaxBlockLength || Sender.GoodBlocks <= Sender.GrowThreshold)
    return;
  uint32_t Doubled = 2u * Sender.BlockLength;
  Sender.BlockLength = uint16_t(Doubled < Sender.MaxBlockLength ? Doubled : Sender.MaxBlockLength);
  Sender.GoodBlocks = 0;
}

// Counts a ZRPOS (TxPosition is already its offset); false when the receiver
// has asked more than ResendBudget times in a row for nothing beyond the
// furthest offset it had asked for: it sends the file back and forth without
// progress.
bool ResendMovesOn() {
  if (Engine.TxPosition > Sender.FurthestResend) {
    Sender.FurthestResend = Engine.TxPosition;
    Sender.ResendsInPlace = 0;
    return true;
  }
  if (++Sender.ResendsInPlace <= ResendBudget) return true;
  Transfer.StatusText = "Resends make no progress";
  Transfer.Reason = FileReason::ProtocolFailed;
  return false;
}

void ShrinkAfterResend() {
  ++Transfer.ErrorCount;
  Sender.BlockLength = ShrunkBlockLength(Sender.BlockLength, Sender.MaxBlockLength);
  Sender.GoodBlocks = 0;
  Sender.GrowThreshold = uint16_t(2 * Sender.GrowThreshold + 1);
  Transfer.BlockSize = Sender.BlockLength;
}

void ShowProgress() {
  Transfer.BlockSize = Sender.BlockLength;
  Transfer.BytesDone = Engine.TxPosition - Transfer.StartOffset;
  CallProgress();
}

// A ZDATA header at TxPosition and subpackets until one ends the frame.
Step SendFrame() {
  Sender.WindowLeft = uint16_t(Engine.ReceiverBufferLength);
  StorePosition(Engine.TxPosition);
  SendBinHeader(ZDATA, Engine.TxHeader);
  for (;;) {
    if (EscapeKeyPressed()) {
      Transfer.StatusText = "Aborted from keyboard";
      Transfer.Reason = FileReason::KeyboardAbort;
      return Step::Failed;
    }
    if (!ComCarrier()) {
      Transfer.Reason = FileReason::LostCarrier;
      PostStatus("Carrier lost");
      DelayMs(600);
      return Step::Failed;
    }
    const uint8_t* Data = nullptr;
    uint16_t Got = 0;
    if (!ReadSentBlock(Sender.BlockLength, Data, Got)) {
      Transfer.StatusText = "Error reading disk";
      Transfer.Reason = FileReason::ReadFailed;
      DelayMs(600);
      return Step::Failed;
    }
    uint8_t End = ChooseEnd(Got);
    SendData(Data, int16_t(Got), End, ZcrcwPause::LeftOut);
    Engine.TxPosition += Got;
    CountGoodBlock();
    ShowProgress();
    if (End == ZCRCW) return Step::Sync;
    if (InterruptionWaiting()) {
      Transfer.StatusText = "Trouble";
      SendData(Data, 0, ZCRCE);
      return Step::Sync;
    }
    if (End == ZCRCE) return Step::EndOfFile;
  }
}

// Before a frame starts at the offset asked for, one byte waiting is dropped.
// When that byte is a ZPAD or CAN with more bytes behind it, it began another
// header (a second ZRPOS that came with the first): true, and the sender
// listens first; the header has lost its first ZPAD, but a hex header needs
// only the second. A lone stray byte is just dropped.
bool DropOneStrayByte() {
  return ComCharReady() && IsInterruption(ComReadChar()) && ComCharReady();
}

// Listens after ZCRCW or "Trouble"; on ZACK, ZRPOS or an echoed ZRPOS clears
// the line and starts a new frame.
Step Synchronise() {
  for (;;) {
    switch (AwaitResync()) {
      case ZSKIP: return Step::Skipped;
      case ZRINIT: return Step::Complete;
      case ZRPOS:
        if (!ResendMovesOn()) return Step::Failed;
        ShrinkAfterResend();
        break;
      case EchoedZrpos:
      case ZACK: break;
      default: return Step::Failed;
    }
    if (!InterruptionWaiting()) return Step::Frame;
  }
}

// ZEOF until the receiver takes it.
Step EndFile() {
  for (int Acks = 0;; ++Acks) {
    StorePosition(Engine.TxPosition);
    SendBinHeader(ZEOF, Engine.TxHeader);
    int16_t Answer = AwaitResync(true);
    while (Answer == EchoedZrpos) Answer = AwaitResync(true);
    if (Answer == ZACK && Acks < RepeatLimit) {
      CallProgress();
      continue;
    }
    switch (Answer) {
      case ZRPOS:
        if (ResendMovesOn()) return Step::Restart;
        break;
      case ZRINIT:
        Transfer.StatusText = "Transfer complete";
        CallProgress();
        return Step::Complete;
      case ZSKIP:
        Transfer.StatusText = "Skip file";
        CallProgress();
        return Step::Skipped;
      case ZACK:  // the receiver acknowledges ZEOF again and again, never taking the file
        Transfer.StatusText = "Timeout";
        Transfer.Reason = FileReason::ProtocolFailed;
        break;
    }
    CallProgress();
    return Step::Failed;
  }
}

}  // namespace

uint16_t StartingBlockLength(int32_t LineSpeed, uint16_t ReceiverBufferLength) {
  uint16_t Length = 128;
  if (LineSpeed >= 300) Length = LineSpeed / 300 >= 4 ? 1024 : uint16_t(LineSpeed / 300 * 256);
  if (ReceiverBufferLength > 0 && ReceiverBufferLength < Length) Length = ReceiverBufferLength;
  return Length;
}

uint16_t ShrunkBlockLength(uint16_t BlockLength, uint16_t MaxBlockLength) {
  uint16_t Quarter = BlockLength / 4;
  uint16_t Shrunk = Quarter > 32 ? Quarter : 32;
  return Shrunk < MaxBlockLength ? Shrunk : MaxBlockLength;
}

int16_t StreamData() {
  Sender.MaxBlockLength = StartingBlockLength(Engine.LineSpeed, uint16_t(Engine.ReceiverBufferLength));
  Sender.BlockLength = Sender.MaxBlockLength;
  Transfer.BlockSize = Sender.BlockLength;
  Sender.GoodBlocks = 0;
  Sender.GrowThreshold = 1;
  Sender.FurthestResend = Engine.TxPosition;
  Sender.ResendsInPlace = 0;
  Sender.WentBack = false;
  Sender.EchoPassedOver = false;
  Step Next = Step::Restart;
  for (;;) {
    switch (Next) {
      case Step::Restart:
        Next = DropOneStrayByte() ? Step::Sync : SendFrame();
        break;
      case Step::Frame: Next = SendFrame(); break;
      case Step::Sync: Next = Synchronise(); break;
      case Step::EndOfFile: Next = EndFile(); break;
      case Step::Complete: return 0;
      case Step::Skipped: return 5;
      case Step::Failed: return -1;
    }
  }
}
