// The program's entry: hands the command line to the door.
#include "door/command_line.h"
#include "door/entry.h"

int main(int ArgumentCount, char** Arguments) {
  return RunDoor(CommandWords(ArgumentCount, Arguments));
}
