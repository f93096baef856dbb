// Opening the line that QVRZ_COM<n> names: any line kind, or one behind
// "telnet:" to speak telnet on it.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/host.h"

// Opens the line that Value names: a device path, "stdio", "fd:N" or
// "tcp:HOST:PORT", or one of these behind "telnet:" to speak telnet on it.
// Null with a one-line Reason when it cannot be opened.
std::unique_ptr<HostLine> OpenHostLine(std::string_view Value, std::string& Reason);
