// The host line kinds on descriptors: a serial device or pty, standard input
// and output, an inherited descriptor and a TCP connection.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/host.h"

// Opens the line that Value names: a device path, "stdio", "fd:N" or
// "tcp:HOST:PORT". Null with a one-line Reason when it cannot be opened.
std::unique_ptr<HostLine> OpenDescriptorLine(std::string_view Value, std::string& Reason);
