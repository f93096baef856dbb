// The UART's receive interrupt handler, installed by ComOpen.
#pragma once

void ComReceiveInterrupt();
