// The sysop's hints, one line each on standard error, "qvrz: " first.
#include "door/start_up_hints.h"

#include <cstdio>
#include <cstdlib>

#include "door/command_line.h"
#include "platform/com_lines.h"

namespace {

void Hint(const std::string& Text) {
  std::string Line = "qvrz: " + Text + "\n";
  std::fwrite(Line.data(), 1, Line.size(), stderr);
}

}  // namespace

void HintWhenQuiverUnset() {
  const char* Quiver = std::getenv("QUIVER");
  if (Quiver && *Quiver) return;
  Hint("QUIVER is not set, so CONFIG.<node> is looked for in the root directory");
}

void HintWhenSpeedNotANumber(const std::string& SpeedText) {
  int32_t Speed;
  if (SpeedText.empty() || ReadNumber(SpeedText, Speed)) return;
  Hint("the baud rate \"" + SpeedText + "\" is not a number; 57600 is used");
}

void HintWhenComLineUnset(uint16_t Port) {
  std::string Variable = "QVRZ_COM" + std::to_string(Port);
  if (std::getenv(Variable.c_str())) return;
  Hint(Variable + " is not set, so COM" + std::to_string(Port) + " is " + ComLineName(Port));
}

void HintListMissing(const std::string& Path) {
  Hint("the download list " + Path + " does not exist; receiving into " + Path + " instead");
}
