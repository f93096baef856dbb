// The receiver's handshake between files and the closing ZFIN exchange.
#pragma once
#include <cstdint>

// Answers the sender with ZRINIT (ZSKIP first after a skipped file) until it
// offers a file or ends. Returns ZFILE (the block is in Engine.RxBuffer),
// ZCOMPL (the sender has finished), ZCAN, LinkCarrierLost, or -1 after ten
// tries without a usable header ("Timeout") or without carrier ("Lost carrier").
int16_t ReceiverHandshake();

// Answers the sender's ZFIN with ZFIN and waits briefly for its "O".
void FinishExchange();
