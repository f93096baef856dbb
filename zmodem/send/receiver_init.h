// Waiting for the receiver's ZRINIT at the start of each file's session.
#pragma once
#include <cstdint>

// Reads up to 10 headers; 0 when a ZRINIT arrived (its buffer length and CRC
// choice taken), -1 otherwise.
int16_t AwaitReceiverInit();

// Shows the CRC that the session's ZRINIT agreed again, for the next file of
// the same session.
void ShowAgreedCrc();
