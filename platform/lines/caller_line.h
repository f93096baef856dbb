// The caller's line among the door's descriptors and terminals.
//
// The line may be reached as standard input and output, as an inherited
// descriptor or by a device path, and the very same terminal, socket or pipe
// may also be the door's standard output, its standard error or its
// controlling terminal (boards that run the door on a pty make the pty all of
// these at once). Nothing but the line's own bytes may reach it, so the
// console and the operator's messages ask here first.
#pragma once
#include <cstdint>

struct CallerLineState {
  uint16_t Port = 0;  // the COM port the caller is on; 0 while none is named
};
extern CallerLineState CallerLine;

// Names COM Port as the caller's line from now on (the binding is read from
// QVRZ_COM<Port> at every question, before the line is open and after).
void ChooseCallerLine(uint16_t Port);

// True when descriptor Fd reaches the caller's line: the binding names it, it
// is the same terminal (however it was opened, /dev/tty included), or the
// same socket, pipe or file.
bool IsCallerLine(int Fd);

// True when the caller's line is the door's controlling terminal.
bool CallerLineIsControllingTerminal();
