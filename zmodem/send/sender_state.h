// The state of the sender between its steps: the file being sent, its
// read-ahead, and the subpacket length of the data phase.
//
// The file is read in large blocks into ReadAhead and sent from there, so a
// subpacket costs no read of its own; a ZRPOS seeks the file and drops what was
// read ahead. The file is the only copy of the data: nothing is kept for
// retransmission.
#pragma once
#include <cstdint>

#include "zmodem/link/transfer_file.h"

constexpr uint32_t ReadAheadSize = 32768;

// Answers that keep the sender waiting without moving on (re-offers of a file,
// ZEOF repeated on ZACK, unexpected frames while listening, ZFIN repeated) end
// the file as a time-out would after this many.
constexpr int RepeatLimit = 20;

// ZRPOS in a row that ask for nothing beyond the furthest offset asked for in
// the file end it after this many, the receiver's own retry count: a receiver
// that sends the door back and forth without progress cannot hold the line.
constexpr uint16_t ResendBudget = 10;

struct SenderState {
  TransferFile File;              // open from lookup to the file's end
  uint8_t ReadAhead[ReadAheadSize] = {};
  uint32_t ReadAheadFill = 0;     // bytes of ReadAhead read from the file
  uint32_t ReadAheadNext = 0;     // next byte of ReadAhead to send
  bool ReadAheadAtEnd = false;    // the last read reached the end of the file
  uint16_t BlockLength = 0;       // length of the next data subpacket
  uint16_t MaxBlockLength = 0;    // its upper bound for this file
  uint16_t GoodBlocks = 0;        // subpackets sent since BlockLength last changed
  uint16_t GrowThreshold = 1;     // GoodBlocks must exceed this before BlockLength doubles
  int32_t WindowLeft = 0;         // bytes the receiver's buffer still takes in this frame
  int32_t FurthestResend = 0;     // furthest offset a ZRPOS of this file asked for
  uint16_t ResendsInPlace = 0;    // ZRPOS in a row that asked for nothing beyond it
  bool WentBack = false;          // a ZRPOS in the data phase sent the file to WentBackTo
  int32_t WentBackTo = 0;
  uint32_t WentBackAt = 0;        // tick count when it did
  bool EchoPassedOver = false;    // a ZRPOS for WentBackTo was taken for an echo since
  bool ReceiverWaiting = false;   // the last file ended well and no ZFIN followed: the
                                  // receiver waits for the next ZFILE or for ZFIN
  uint32_t BatchFilesLeft = 0;    // files of the download list still to go, as counted
  uint64_t BatchBytesLeft = 0;    // and their bytes
};
extern SenderState Sender;
