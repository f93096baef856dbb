// The usage text for sysops and the version line.
#include "door/help.h"

#include <cstdio>
#include <string_view>

#include "platform/version.h"

namespace {

// Answers the two command lines that need no board, node or port: a lone --help prints the usage
// text, a lone --version prints the version. AnswerHelpOrVersion compares the single argument and
// tells its caller by the result whether it has printed the answer; main calls it first and goes
// on to --settings or the door on false. The text is one string joined from adjacent literals. It
// repeats defaults and accepted words that live in other code, such as 57600 and the words of
// QVRZ_NAME_CASE, so a change there needs one here.
constexpr const char* HelpText =
    "usage: qvrz <node> <comport> <baudrate> <D/U> <path> [-RTS] [-FAST]\n"
    "       qvrz --settings <node> <comport> <baudrate> <D/U> <path>\n"
    "       qvrz --help | --version\n"
    "\n"
    "A ZModem transfer door, started by the board for one caller on one node.\n"
    "\n"
    "  <node>      node number; CONFIG.<node> and TRANSFER.<node> use it as typed\n"
    "  <comport>   COM port 1 to 8; QVRZ_COM<n> says which line it is\n"
    "  <baudrate>  line speed in bit/s; 0, missing or not a number means 57600;\n"
    "              $<hex> is hexadecimal\n"
    "  <D/U>       U: receive the caller's files into <path> (upload);\n"
    "              anything else: send the files listed in <path> (download)\n"
    "  <path>      the upload directory, or the download list (one name per line);\n"
    "              a download list that does not exist makes the door receive into it\n"
    "  -RTS        anywhere, any case: drop RTS while received data go to disk\n"
    "  -FAST       anywhere, any case: fast mode, no fixed pauses before waiting\n"
    "              for the caller's program and a download list in one session\n"
    "\n"
    "Environment:\n"
    "  QUIVER            the directory that holds the board's CONFIG.<node>\n"
    "  QVRZ_FAST         anything but empty or 0: fast mode, as -FAST\n"
    "  QVRZ_EXIT_STATUS  anything but empty or 0: the exit code says how it went:\n"
    "                    0 all files complete or skipped, 1 a file failed,\n"
    "                    2 the line was lost first, 3 no transfer ran;\n"
    "                    downloads: so for downloads, 0 for an upload that ran\n"
    "  QVRZ_PARTIAL      remove: a new upload that did not arrive whole is removed\n"
    "  QVRZ_COM<n>       the line of COM n: a device path, stdio, fd:N or\n"
    "                    tcp:HOST:PORT, any of them after telnet: for a telnet line;\n"
    "                    unset: /dev/ttyS<n-1>\n"
    "  DSZLOG            a file that receives one result line per file\n"
    "  QVRZ_LOG          an operator log: a line per session and per file, with the\n"
    "                    reason a file did not get through; appended, many nodes at once\n"
    "  QVRZ_DRIVE_<X>    the host directory of DOS drive X: (default /)\n"
    "  QVRZ_CONSOLE      where the status window is shown: tty, stdout or none\n"
    "  QVRZ_SCREEN_DUMP  a file that receives the last 80x25 screen at the end\n"
    "  QVRZ_NAME_CASE    upper (unset), lower or offered: the case received files\n"
    "                    are stored in; a copy in another case is still found\n"
    "  QVRZ_LIST_BASE    the directory a download list's relative paths start from\n"
    "  QVRZ_CONF         the settings file to read instead of $QUIVER/qvrz.conf\n"
    "\n"
    "Settings files (NAME = value lines, [node N] sections) may hold any of these\n"
    "but DSZLOG and QVRZ_CONF: /etc/qvrz.conf, then QVRZ_CONF or qvrz.conf in the\n"
    "QUIVER directory over it; the environment goes over both. --settings with the\n"
    "board's arguments shows every value and where it came from, touching no line.\n"
    "\n"
    "Without QVRZ_EXIT_STATUS the exit code is 0 whenever the door ran;\n"
    "TRANSFER.<node> tells how each file ended. See qvrz(1) and qvrz-board(1).\n";

}  // namespace

// Keeps no state and reads neither the environment nor a settings file, so it works before
// LoadSettings has run.
bool AnswerHelpOrVersion(int ArgumentCount, const char* const* Arguments) {
  // The count includes the program's own name, so 2 means one argument. "qvrz --help 1" counts 3
  // and goes on to the door. The test also makes sure Arguments[1] is there to read.
  if (ArgumentCount != 2) return false;
  // The view makes == compare the characters; two plain char pointers would compare addresses.
  std::string_view Word = Arguments[1];
  // The match is exact and case-sensitive, so "--HELP" falls through to the false at the end.
  if (Word == "--help") {
    // fputs adds no newline and gives "%" no meaning, so the text carries its own last newline.
    std::fputs(HelpText, stdout);
    return true;
  }
  if (Word == "--version") {
    std::printf("qvrz %s\n", QvrzVersion);
    return true;
  }
  // A lone "--settings" ends here too; main tests for that word next.
  return false;
}
