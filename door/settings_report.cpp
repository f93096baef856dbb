// Printing the settings the door would use, each with its source.
#include "door/settings_report.h"

#include <cstdio>
#include <cstdlib>

#include "door/command_line.h"
#include "door/settings.h"
#include "platform/lines/com_lines.h"

namespace {

// Prints what a board's command line and settings amount to. ShowSettings loads the settings files
// into the environment first, and the lines after that read the environment, so a value shows the
// same way whether a file or the board set it; SettingSource tells the two apart. Problems come
// last, on the operator's channel.
struct Shown {
  std::string Name;
  std::string Unset;  // what the door does when it has no value
};

void PrintSetting(const Shown& Setting) {
  // A variable that is set but empty is not null, so it prints as an empty value with its source,
  // not as unset.
  const char* Value = getenv(Setting.Name.c_str());
  std::string Source = SettingSource(Setting.Name);
  std::string Text = Value ? std::string(Value) + "  (" + Source + ")" : "unset: " + Setting.Unset;
  std::printf("%-18s %s\n", Setting.Name.c_str(), Text.c_str());
}

// main passes the words from "--settings" on, which puts that word in the program name's place and
// leaves the node at index 1.
void PrintCommandLine(const std::vector<std::string>& Parameters, uint16_t Port) {
  int32_t Speed = TextToNumber(Parameter(Parameters, 3));
  std::string Direction = Parameter(Parameters, 4);
  // Anything but U or u, a missing word included, is shown as a download.
  bool Upload = Direction == "U" || Direction == "u";
  std::printf("node %s, COM%u, %d bit/s, %s %s\n", Parameter(Parameters, 1).c_str(), unsigned(Port),
              int(Speed == 0 ? 57600 : Speed), Upload ? "upload into" : "download the list",
              Parameter(Parameters, 5).c_str());
}

}  // namespace

int ShowSettings(const std::vector<std::string>& Parameters) {
  // Must run before anything is printed, as it fills both Settings and the environment.
  LoadSettings(Parameter(Parameters, 1));
  uint16_t Port = uint8_t(TextToNumber(Parameter(Parameters, 2)));
  PrintCommandLine(Parameters, Port);
  std::string Files;
  for (const std::string& File : Settings.Files) Files += (Files.empty() ? "" : ", ") + File;
  std::printf("settings files: %s\n", Files.c_str());
  std::string Com = "QVRZ_COM" + std::to_string(Port);
  // ComLineName is asked only for ports 1 to 8.
  std::vector<Shown> Shows = {
      {"QUIVER", "CONFIG.<node> is looked for in the root directory"},
      {Com, Port >= 1 && Port <= 8 ? ComLineName(Port) : "no such port"},
      {"QVRZ_FAST", "classic pauses, a session per file"},
      {"QVRZ_EXIT_STATUS", "exit code 0 whenever the door ran"},
      {"QVRZ_PARTIAL", "a partial upload is kept"},
      {"QVRZ_LOG", "no operator log"},
      {"QVRZ_CONSOLE", "the controlling terminal, unless it is the line"},
      {"QVRZ_SCREEN_DUMP", "none"},
      {"QVRZ_NAME_CASE", "received names in upper case"},
      {"QVRZ_LIST_BASE", "relative list paths from the working directory"},
      {"DSZLOG", "none"},
  };
  for (const Shown& Setting : Shows) PrintSetting(Setting);
  // Drives and other COM ports are listed only when a file set them. The command line's own port
  // is left out, as it is printed above.
  for (const SettingValue& Value : Settings.Taken)
    if (Value.Name.starts_with("QVRZ_DRIVE_") || (Value.Name.starts_with("QVRZ_COM") && Value.Name != Com))
      PrintSetting({Value.Name, ""});
  ReportSettingProblems();
  return 0;
}
