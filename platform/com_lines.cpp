// COM n to host line, by QVRZ_COM<n>.
#include "platform/com_lines.h"

#include <cstdlib>
#include <string_view>

#include "platform/line.h"
#include "platform/ports.h"

// Looks up a port's binding in the environment on every call and attaches the host line it names
// to that port's UART; an unset variable makes COM1 /dev/ttyS0.
std::string ComLineName(uint16_t Port) {
  std::string Variable = "QVRZ_COM" + std::to_string(Port);
  if (const char* Value = std::getenv(Variable.c_str())) return Value;
  return "/dev/ttyS" + std::to_string(Port - 1);
}

bool ComLineUsesDescriptor(uint16_t Port, int Fd) {
  const char* Value = std::getenv(("QVRZ_COM" + std::to_string(Port)).c_str());
  if (!Value) return false;
  std::string_view Binding = Value;
  // The prefix is 7 characters long, so telnet:fd:1 is compared as fd:1 and matches descriptor 1.
  if (Binding.starts_with("telnet:")) Binding.remove_prefix(7);
  return (Binding == "stdio" && (Fd == 0 || Fd == 1)) || Binding == "fd:" + std::to_string(Fd);
}

bool AttachComLine(uint16_t Port, std::string& Reason) {
  // Uarts is indexed by Port - 1, so 0 must be stopped here.
  if (Port < 1 || Port > UartCount) {
    Reason = "only COM1 to COM8 exist on this host";
    return false;
  }
  std::unique_ptr<HostLine> Line = OpenHostLine(ComLineName(Port), Reason);
  if (!Line) return false;
  AttachUartLine(Machine.Uarts[Port - 1], std::move(Line));
  return true;
}

void DetachComLine(uint16_t Port) {
  if (Port >= 1 && Port <= UartCount) DetachUartLine(Machine.Uarts[Port - 1]);
}
