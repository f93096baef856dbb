// ZModem wire constants, frame types, header flags, the link layer's result codes and
// what the byte after a ZDLE stands for.
//
// Every link-layer read returns one signed 16-bit integer: a data byte (0 to 255),
// a frame type (0 to 19), a negative failure, LinkCancelled, or FrameEndFlag plus
// a subpacket-end character. A result whose high byte is not 0 is never data.
#pragma once
#include <cstdint>

// Bytes on the wire.
constexpr uint8_t ZPAD = 0x2A;    // "*": two start a hex header, one a binary header
constexpr uint8_t ZDLE = 0x18;    // escape prefix, the same byte as CAN
constexpr uint8_t ZDLEE = 0x58;   // ZDLE escaped (18h XOR 40h)
constexpr uint8_t ZBIN = 0x41;    // "A": binary header, CRC-16
constexpr uint8_t ZHEX = 0x42;    // "B": hex header, CRC-16
constexpr uint8_t ZBIN32 = 0x43;  // "C": binary header, CRC-32
constexpr uint8_t ZCRCE = 0x68;   // subpacket end: frame ends, no answer
constexpr uint8_t ZCRCG = 0x69;   // subpacket end: frame continues, no answer
constexpr uint8_t ZCRCQ = 0x6A;   // subpacket end: frame continues, ZACK expected
constexpr uint8_t ZCRCW = 0x6B;   // subpacket end: frame ends, ZACK expected
constexpr uint8_t ZRUB0 = 0x6C;   // after ZDLE: 7Fh
constexpr uint8_t ZRUB1 = 0x6D;   // after ZDLE: FFh
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t BS = 0x08;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t OverAndOut = 0x4F;      // "O", twice after the final ZFIN
constexpr uint8_t AttentionPause = 0xDE;  // in an attention string: wait 2 seconds

// Frame types.
constexpr uint8_t ZRQINIT = 0;
constexpr uint8_t ZRINIT = 1;
constexpr uint8_t ZSINIT = 2;
constexpr uint8_t ZACK = 3;
constexpr uint8_t ZFILE = 4;
constexpr uint8_t ZSKIP = 5;
constexpr uint8_t ZNAK = 6;
constexpr uint8_t ZABORT = 7;
constexpr uint8_t ZFIN = 8;
constexpr uint8_t ZRPOS = 9;
constexpr uint8_t ZDATA = 10;
constexpr uint8_t ZEOF = 11;
constexpr uint8_t ZFERR = 12;
constexpr uint8_t ZCRC = 13;
constexpr uint8_t ZCHALLENGE = 14;
constexpr uint8_t ZCOMPL = 15;
constexpr uint8_t ZCAN = 16;  // also the result for any cancel (remote CAN bytes or ESC)
constexpr uint8_t ZFREECNT = 17;
constexpr uint8_t ZCOMMAND = 18;
constexpr uint8_t ZSTDERR = 19;

// Index of each header byte, as a position and as flags.
constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
constexpr int ZF3 = 0, ZF2 = 1, ZF1 = 2, ZF0 = 3;

// ZRINIT flags (ZF0), the ZFILE option the sender puts in ZF0, and the
// management option it puts in ZF1 (the low five bits; ZMPROT: keep a copy the
// receiver already holds).
constexpr uint8_t CANFDX = 0x01;
constexpr uint8_t CANOVIO = 0x02;
constexpr uint8_t CANBRK = 0x04;
constexpr uint8_t CANFC32 = 0x20;
constexpr uint8_t ESCCTL = 0x40;
constexpr uint8_t ZCRESUM = 3;
constexpr uint8_t ZMMASK = 0x1F;
constexpr uint8_t ZMPROT = 7;

// Result codes.
constexpr int16_t LinkError = -1;
constexpr int16_t LinkTimeout = -2;
constexpr int16_t LinkCarrierLost = -3;
constexpr int16_t LinkCancelled = 0x110;
constexpr int16_t FrameEndFlag = 0x100;  // plus ZCRCE to ZCRCW: 168h to 16Bh

// True for a data byte, false for a failure or a code of 100h and above.
constexpr bool IsDataByte(int16_t Result) { return (Result & 0xFF00) == 0; }

// What the byte C after a ZDLE stands for, CAN aside (its run of up to four
// is counted by the reader): a data byte, FrameEndFlag + ZCRCE..ZCRCW, or
// LinkError.
constexpr int16_t EscapedValue(uint8_t C) {
  switch (C) {
    case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW: return int16_t(C + FrameEndFlag);
    case ZRUB0: return 0x7F;
    case ZRUB1: return 0xFF;
  }
  if ((C & 0x60) == 0x40) return int16_t(C ^ 0x40);
  return LinkError;
}
