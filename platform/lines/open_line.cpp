// Opening a host line: the line kinds on descriptors (line.h), each of them
// also wrapped in telnet (telnet_line.h).
//
// SIGPIPE is ignored from the first line on, so that a write to a line the
// caller closed cannot end the door, and SIGHUP and SIGTERM count as a hang-up.
#include "platform/lines/open_line.h"

#include <signal.h>

#include "platform/lines/line.h"
#include "platform/lines/telnet_line.h"

namespace {

std::unique_ptr<HostLine> OpenTelnetLine(std::string_view Inner, std::string& Reason) {
  if (Inner.empty()) {
    Reason = "telnet: names no line (telnet:stdio, telnet:fd:N, telnet:tcp:HOST:PORT or a device)";
    return nullptr;
  }
  std::unique_ptr<HostLine> Line = OpenHostLine(Inner, Reason);
  return Line ? WrapInTelnet(std::move(Line)) : nullptr;
}

}  // namespace

std::unique_ptr<HostLine> OpenHostLine(std::string_view Value, std::string& Reason) {
  signal(SIGPIPE, SIG_IGN);
  CatchHangUpSignals();
  if (Value.starts_with("telnet:")) return OpenTelnetLine(Value.substr(7), Reason);
  return OpenDescriptorLine(Value, Reason);
}
