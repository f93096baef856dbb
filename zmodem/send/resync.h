// Listening to the receiver wherever the sender stops: after ZCRCW, after
// "Trouble" and after ZEOF.
#pragma once
#include <cstdint>

// A ZRPOS for the offset the file has just gone back to, come before the data
// sent since then can have reached the receiver: an echo of the error already
// answered, so the file is neither repositioned nor restarted.
constexpr int16_t EchoedZrpos = 0x109;

// Reads headers until one decides: ZRINIT, ZACK or ZSKIP (their frame types),
// ZRPOS with the file already positioned there and TxPosition set, EchoedZrpos
// with nothing changed, or -1 after eight time-outs, a cancel, ZABORT, ZFIN,
// carrier loss or a failed seek (an offset beyond the end of the file too).
// With EchoMeantOnSilence, after an echo was passed over since the file last
// went back: when no header begins within EchoTicks, the file goes back to
// that offset after all and ZRPOS is returned.
int16_t AwaitResync(bool EchoMeantOnSilence = false);

// The longest a ZRPOS for the offset just gone back to counts as an echo, in
// ticks: a second (the round trip of a far line) and the line time of 2048
// bytes (what may still be queued towards a slow line ahead of the new frame).
uint32_t EchoTicks(int32_t LineSpeed);
