// qvrz-board: the sysop's companion to the door. `init` writes a board home
// with the records the door reads; `show` prints a board file the door reads
// or writes, as text or as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "board/cli/init_command.h"
#include "board/cli/show_command.h"
#include "platform/version.h"

namespace {

constexpr const char* Usage =
    "usage: qvrz-board init DIR NODE [--home DIR] [--skip DIR] [--highest N] [--force]\n"
    "       qvrz-board show FILE [--json]\n"
    "       qvrz-board --version\n";

}  // namespace

int main(int Count, char** Values) {
  std::vector<std::string> Arguments(Values + 1, Values + Count);
  if (Arguments.empty() || Arguments[0] == "--help" || Arguments[0] == "-h") {
    std::fputs(Usage, Arguments.empty() ? stderr : stdout);
    return Arguments.empty() ? 2 : 0;
  }
  if (Arguments[0] == "--version") {
    std::printf("qvrz-board %s\n", QvrzVersion);
    return 0;
  }
  std::string Command = Arguments[0];
  Arguments.erase(Arguments.begin());
  if (Command == "init") return RunInit(Arguments);
  if (Command == "show") return RunShow(Arguments);
  std::fprintf(stderr, "qvrz-board: unknown command %s\n%s", Command.c_str(), Usage);
  return 2;
}
