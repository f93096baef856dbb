// The UART's receive interrupt handler and its run form, installed by ComOpen.
#pragma once
#include <cstdint>

void ComReceiveInterrupt();
// What Count interrupts in a row do with the bytes of Data; returns how many
// were taken (all, unless the ring filled up).
uint32_t ComReceiveRun(const uint8_t* Data, uint32_t Count);
