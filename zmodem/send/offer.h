// Offering the open file to the receiver: ZFILE with the information block.
#pragma once
#include <cstdint>

// Offers the file whose information block is in TxBuffer, answers ZCRC, and on
// ZRPOS streams the data from there. Returns 0 (sent, or the receiver ended it
// with ZRINIT), 5 (skipped) or -1 (failure).
int16_t OfferFile();
