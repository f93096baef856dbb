// The program's entry: answers --help and --version, else hands the command
// line to the door.
#include "door/command_line.h"
#include "door/entry.h"
#include "door/help.h"

int main(int ArgumentCount, char** Arguments) {
  if (AnswerHelpOrVersion(ArgumentCount, Arguments)) return 0;
  return RunDoor(CommandWords(ArgumentCount, Arguments));
}
