// Finding the settings files and putting their values into the environment.
#include "door/settings.h"

#include <cstdlib>

#include "door/command_line.h"
#include "platform/console/operator_channel.h"

SettingsState Settings;
const char* const SystemSettingsPath = "/etc/qvrz.conf";

namespace {

bool TakenFromFile(const std::string& Name) {
  for (const SettingValue& Value : Settings.Taken)
    if (Value.Name == Name) return true;
  return false;
}

// Reads Path; its values go over those of files read before it, never over
// the environment's. QUIVER from the door home's own file would name another
// home, so that file may not set it.
void ReadLayer(const std::string& Path, uint8_t Node, bool MustBeThere, bool InHome) {
  SettingsFileResult File = ReadSettingsFile(Path, Node);
  Settings.Problems.insert(Settings.Problems.end(), File.Problems.begin(), File.Problems.end());
  if (!File.Present && MustBeThere) Settings.Problems.push_back("the settings file " + Path + " is not there");
  Settings.Files.push_back(Path + (File.Read ? "" : File.Present ? " (not readable)" : " (not there)"));
  for (const SettingValue& Value : File.Values) {
    if (InHome && Value.Name == "QUIVER") {
      Settings.Problems.push_back(Value.Source + ": QUIVER cannot be set in the door home's own file; not used");
      continue;
    }
    bool FromFile = TakenFromFile(Value.Name);
    if (getenv(Value.Name.c_str()) && !FromFile) continue;
    setenv(Value.Name.c_str(), Value.Value.c_str(), 1);
    std::erase_if(Settings.Taken, [&](const SettingValue& Old) { return Old.Name == Value.Name; });
    Settings.Taken.push_back(Value);
  }
}

}  // namespace

std::string Environment(const char* Name) {
  const char* Value = getenv(Name);
  return Value ? Value : "";
}

void LoadSettings(const std::string& NodeText) {
  Settings = {};
  uint8_t Node = uint8_t(TextToNumber(NodeText));
  std::string Named = Environment("QVRZ_CONF");
  // The system-wide file is read first, so that the QUIVER it sets finds the
  // door home; the home's file then goes over it.
  ReadLayer(SystemSettingsPath, Node, false, false);
  if (!Named.empty()) {
    ReadLayer(Named, Node, true, false);
  } else if (std::string Home = Environment("QUIVER"); !Home.empty()) {
    bool DosHome = Home.find('\\') != std::string::npos;  // written as a DOS path
    ReadLayer(Home + (DosHome ? "\\" : "/") + "qvrz.conf", Node, false, true);
  }
}

void ReportSettingProblems() {
  for (const std::string& Problem : Settings.Problems) WriteOperatorNote(Problem);
}

std::string SettingSource(const std::string& Name) {
  for (const SettingValue& Value : Settings.Taken)
    if (Value.Name == Name) return Value.Source;
  return getenv(Name.c_str()) ? "environment" : "";
}
