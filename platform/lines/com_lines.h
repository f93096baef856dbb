// Binding COM ports to host lines.
//
// The environment variable QVRZ_COM<n> names what COM n is on this host: a
// device path, "stdio", "fd:N" or "tcp:HOST:PORT", any of them behind
// "telnet:" for a telnet connection; unset means /dev/ttyS<n-1>.
// Only COM1 to COM8 exist.
#pragma once
#include <cstdint>
#include <string>

// What COM Port is bound to: the variable's value, or /dev/ttyS<Port-1>.
std::string ComLineName(uint16_t Port);

// Opens the host line for COM Port and connects it to the port's UART; false
// with a one-line Reason when it cannot be opened, such as
// "/dev/ttyS0: No such file or directory" (the caller names the port).
bool AttachComLine(uint16_t Port, std::string& Reason);

// Sends what the UART still holds and closes the line.
void DetachComLine(uint16_t Port);
