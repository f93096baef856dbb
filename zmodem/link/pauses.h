// The fixed pauses that come before the door listens for the peer.
//
// The door pauses after every binary header but ZDATA, after a ZCRCW
// subpacket (but the one that fills a windowed receiver's buffer), after a
// file offer and after the closing "OO", as a DOS program gave a slow receiver
// time to catch up. Fast mode leaves them out: the peer's answer is awaited
// with a time-out anyway. The pauses after an error message are not these:
// they give a person time to read it, and stay in every mode.
#pragma once
#include <cstdint>

// Waits Ms milliseconds, or not at all in fast mode.
void PauseBeforeListening(uint32_t Ms);
