// The program's entry: answers --help, --version and --settings, else hands
// the command line to the door.
#include <string_view>

#include "door/command_line.h"
#include "door/entry.h"
#include "door/help.h"
#include "door/settings_report.h"

int main(int ArgumentCount, char** Arguments) {
  if (AnswerHelpOrVersion(ArgumentCount, Arguments)) return 0;
  if (ArgumentCount >= 2 && std::string_view(Arguments[1]) == "--settings")
    return ShowSettings(CommandWords(ArgumentCount - 1, Arguments + 1));
  return RunDoor(CommandWords(ArgumentCount, Arguments));
}
