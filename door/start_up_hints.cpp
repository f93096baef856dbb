// The sysop's hints, one line each on the operator's channel: standard error
// with "qvrz: " first, or the operator log when standard error is the line.
#include "door/start_up_hints.h"

#include <cstdlib>

#include "door/command_line.h"
#include "platform/lines/com_lines.h"
#include "platform/console/operator_channel.h"

void HintWhenQuiverUnset() {
  const char* Quiver = std::getenv("QUIVER");
  if (Quiver && *Quiver) return;
  WriteOperatorNote("QUIVER is not set, so CONFIG.<node> is looked for in the root directory");
}

void HintWhenSpeedNotANumber(const std::string& SpeedText) {
  int32_t Speed;
  if (SpeedText.empty() || ReadNumber(SpeedText, Speed)) return;
  WriteOperatorNote("the baud rate \"" + SpeedText + "\" is not a number; 57600 is used");
}

void HintWhenComLineUnset(uint16_t Port) {
  std::string Variable = "QVRZ_COM" + std::to_string(Port);
  if (std::getenv(Variable.c_str())) return;
  WriteOperatorNote(Variable + " is not set, so COM" + std::to_string(Port) + " is " + ComLineName(Port));
}

void HintListMissing(const std::string& Path) {
  WriteOperatorNote("the download list " + Path + " does not exist; receiving into " + Path + " instead");
}
