// Listening to the receiver wherever the sender stops: after ZCRCW, after
// "Trouble" and after ZEOF.
#pragma once
#include <cstdint>

// Reads headers until one decides: ZRINIT, ZACK or ZSKIP (their frame types),
// ZRPOS with the file already positioned there and TxPosition set, or -1 after
// eight time-outs, a cancel, ZABORT, ZFIN, carrier loss or a failed seek.
int16_t AwaitResync();
