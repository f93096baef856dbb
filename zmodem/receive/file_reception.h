// The data phase of one offered file: from admission to ZEOF.
#pragma once
#include <cstdint>

// Admits the offered file, then asks for its data with ZRPOS and writes every
// good subpacket to the receive file. Returns ZEOF when the file is complete,
// ZSKIP when admission skipped it, or -1 when it failed. The file is left open
// for the caller to close.
int16_t ReceiveFile();
