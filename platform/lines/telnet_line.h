// Telnet on a host line, for callers who reach the board through a telnet
// server: QVRZ_COM<n>=telnet:<line>, where <line> is any other line kind.
//
// The telnet line sits under the UART and wraps the real line, so the door's
// code never sees telnet: the door's bytes go out as telnet binary data, and
// what comes in reaches the UART without the telnet commands. Nothing else is
// ever wrapped: raw TCP, SSH and serial lines carry all 8 bits as they are.
#pragma once
#include <memory>

#include "platform/pc/host.h"

// Wraps an open line in telnet; asks the other side for binary transmission in
// both directions at once.
std::unique_ptr<HostLine> WrapInTelnet(std::unique_ptr<HostLine> Inner);
