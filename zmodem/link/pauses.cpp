// The pauses before listening, left out in fast mode.
#include "zmodem/link/pauses.h"

#include "platform/pc/clock.h"
#include "platform/pc/wait.h"
#include "zmodem/link/state.h"

void PauseBeforeListening(uint32_t Ms) {
  if (!Engine.FastMode) DelayMs(Ms);
}
