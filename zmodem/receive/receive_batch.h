// The receiver's session: one upload batch, from the first ZRINIT to the
// closing ZFIN exchange, with every offered file admitted, received and logged.
#pragma once
#include <cstdint>
#include <string_view>

// Receives the caller's files into Directory (a trailing backslash is added
// when missing; empty means the current directory) over Port at Speed bit/s.
// FileStart and Progress are the display callbacks; either may be null.
// True when the batch ended in good order (skipped files included); false when
// a file or a handshake failed, in which case the cancel sequence was sent.
bool ReceiveBatch(std::string_view Directory, int32_t Speed, uint16_t Port,
                  void (*FileStart)(), void (*Progress)());
