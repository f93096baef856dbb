// The emulated 8250 UART: its registers and the host line behind it.
//
// The registers are plain fields read and written by inline code, so the
// driver's per-byte register accesses cost a few instructions. Bytes cross to
// the host line in bulk: transmitted bytes gather in TxData until it is full or
// the door waits (less on a line that is slower than the door, see FlushUart);
// received bytes are read into RxData and handed one at a time
// to the installed interrupt handler through RBR, or all at once to the
// handler's run form (see ports.h). A byte that the handler does
// not take (its ring is full) stays in RBR and is offered again at the next
// service, so reception resumes once the foreground has made room.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/pc/host.h"
#include "platform/pc/uart_state.h"

// Writes out what THR has gathered (out of line: it calls the host).
void FlushUart(UartState& Uart);

// The host side, for the line bindings and the waits.
void AttachUartLine(UartState& Uart, std::unique_ptr<HostLine> Line);
void DetachUartLine(UartState& Uart);
void RefreshModemSignals(UartState& Uart);
// The line of the UART at Base went because nothing could be written to it for 60 s.
bool UartLineStalled(uint16_t Base);
void FlushUarts();
// Takes what the lines have received and hands it to the interrupt handlers.
void ServiceUarts();
// Hands the handlers what the lines brought while interrupts were disabled.
[[gnu::cold]] void DeliverPendingInterrupts();
// Drops what the host line at Base has received and the UART has not delivered.
void DiscardLineInput(uint16_t Base);

// For the waits (wait.h): bytes sent or received so far (unchanged means the
// door has been waiting), the UART whose handler waits for bytes that its line
// has not brought yet (or nullptr), and the nanoseconds until that line is
// gathering no more (a read put off to let a stream of bytes gather), or 0.
uint64_t BytesMoved();
UartState* StarvedUart();
uint64_t GatheringLeft(const UartState& Uart);

// Every register, for the accesses that ports.h does not handle inline.
uint8_t ReadUartRegister(UartState& Uart, uint16_t Offset);
void WriteUartRegister(UartState& Uart, uint16_t Offset, uint8_t Value);
