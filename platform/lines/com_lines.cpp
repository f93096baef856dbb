// COM n to host line, by QVRZ_COM<n>.
#include "platform/lines/com_lines.h"

#include <cstdlib>

#include "platform/lines/open_line.h"
#include "platform/pc/ports.h"

std::string ComLineName(uint16_t Port) {
  std::string Variable = "QVRZ_COM" + std::to_string(Port);
  // A variable set to nothing still counts as set: the empty name is returned, not the default.
  if (const char* Value = std::getenv(Variable.c_str())) return Value;
  return "/dev/ttyS" + std::to_string(Port - 1);
}

bool AttachComLine(uint16_t Port, std::string& Reason) {
  if (Port < 1 || Port > UartCount) {
    Reason = "only COM1 to COM8 exist on this host";
    return false;
  }
  // Opened before the UART is touched, so a failure leaves the port as it was.
  std::unique_ptr<HostLine> Line = OpenHostLine(ComLineName(Port), Reason);
  if (!Line) return false;
  AttachUartLine(Machine.Uarts[Port - 1], std::move(Line));
  return true;
}

void DetachComLine(uint16_t Port) {
  // Port 0 would index before the array, so it is ignored.
  if (Port >= 1 && Port <= UartCount) DetachUartLine(Machine.Uarts[Port - 1]);
}
