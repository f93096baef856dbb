// The operator's abort: ESC on the local keyboard. Any other key is read and dropped.
#pragma once
#include "platform/console.h"

inline bool EscapePressed() { return ConsoleKeyPressed() && ConsoleReadKey() == 27; }
