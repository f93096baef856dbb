// The door's entry.
//
// The checks run in a fixed order, each of which may end the door with a
// message for the board's operator: the configuration record must exist
// (before any parameter is read as a number), both records must load, a
// direction must be given, the old transfer log must go, and the port must be
// one of COM1 to COM8. Only then is the line opened and the transfer run.
// Every described end gives exit code 0; only I/O errors on the board's files
// give another, the host's error number, so the board can tell them apart.
// QVRZ_EXIT_STATUS asks instead for an exit code that says how the transfer
// went (door/exit_status.h), for boards that credit by it, for every run or
// for downloads only: then a door that ended before any transfer never ends
// with 0.
//
// QVRZ_PARTIAL=remove makes the receiver remove a new file that did not
// arrive whole, for boards that take every file left in the upload directory.
//
// Fast mode ("-FAST" or QVRZ_FAST) leaves out the pauses before listening for
// the peer, sends a download list in one session and ends without the final
// pause; the pauses after messages stay.
//
// QVRZ_NAME_CASE stores received files under their names in lower case or as
// offered, for boards that look for them so; QVRZ_LIST_BASE is the directory
// that a download list's relative paths start from. Settings files reach all
// of these through the environment (door/settings.h), read before anything
// else.
#include "door/entry.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "board/config_records.h"
#include "board/dsz_log.h"
#include "board/operator_log.h"
#include "board/transfer_log.h"
#include "door/command_line.h"
#include "door/exit_status.h"
#include "door/settings.h"
#include "door/start_up_hints.h"
#include "platform/pc/clock.h"
#include "platform/lines/caller_line.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/operator_channel.h"
#include "platform/pc/wait.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/text_words.h"

namespace {

constexpr std::string_view FirstBanner = "tORQUe qUIvER zMODEM Version 2.1 /beta";
constexpr std::string_view SecondBanner = "tORQUe qUIvER zMODEM Version 2.1/Beta";
constexpr std::string_view Usage =
    "\xFE Usage: QVRZ <node> <comport> <baudrate> <D/U> [<ul-path>|<path to dlfiles>]";
constexpr char RuleCharacter = '\xC4';
constexpr size_t RuleLength = 79;
constexpr int32_t DefaultSpeed = 57600;
constexpr uint8_t HighestPort = 8;
constexpr uint32_t EndingPauseMs = 600;

void WriteUsage(std::string_view Banner) {
  ConsoleWriteLine(Banner);
  ConsoleWriteLine(std::string(RuleLength, RuleCharacter));
}

void ReportMissingConfig(const std::string& NodeText) {
  WriteUsage(FirstBanner);
  ConsoleWriteLine("\xFE " + UpperStr(Environment("QUIVER")) + "\\CONFIG." + NodeText +
                   " does not exist!");
  ConsoleWriteLine(Usage);
}

int ReportFileError(std::string_view What, const std::string& Path, const std::string& Reason,
                    int Error) {
  ConsoleWriteLine(std::string(What) + " " + Path + ": " + Reason);
  return Error;
}

// Loads both records; 0, or the exit code after a message.
int LoadRecords(const std::string& ConfigPath, uint8_t NodeNumber) {
  if (int Error = LoadDoorConfig(ConfigPath))
    return ReportFileError("Cannot read the configuration record", ConfigPath,
                           RecordErrorText(Error), Error);
  std::string InfoPath = CountedText(ConfigRecords.Config.HomeDirectory) + "\\QVRDOOR." +
                         std::to_string(NodeNumber);
  if (!FileExists(InfoPath)) {
    UseEmptyDoorInfo(NodeNumber);
    return 0;
  }
  if (int Error = LoadDoorInfo(InfoPath))
    return ReportFileError("Cannot read the door-information record", InfoPath,
                           RecordErrorText(Error), Error);
  return 0;
}

// Deletes the node's transfer log of an earlier run; 0, or the exit code after
// a message. The name is looked up as written, never as a pattern, so only
// this node's log can go.
int DeleteOldTransferLog() {
  std::string LogPath = TransferLogPath();
  DosFindEntry Entry;
  if (!DosFindName(LogPath, DosArchive, Entry) || DosDelete(LogPath)) return 0;
  return ReportFileError("Cannot delete the transfer log", LogPath, strerror(Dos.LastError),
                         Dos.LastError);
}

// A switch such as "-RTS", in any position and any case.
bool HasSwitch(const std::vector<std::string>& Parameters, std::string_view Switch) {
  for (const auto& Word : Parameters)
    if (UpperStr(Word) == Switch) return true;
  return false;
}

// A variable that turns something on: set to anything but empty or 0.
bool EnvironmentSwitch(const char* Name) {
  std::string Setting = Environment(Name);
  return !Setting.empty() && Setting != "0";
}

// Fast mode: "-FAST" on the command line, or QVRZ_FAST.
bool WantsFastMode(const std::vector<std::string>& Parameters) {
  return HasSwitch(Parameters, "-FAST") || EnvironmentSwitch("QVRZ_FAST");
}

// QVRZ_NAME_CASE: the case received files are stored in; upper unless asked.
NameCase NameCaseSetting() {
  std::string Setting = Environment("QVRZ_NAME_CASE");
  if (Setting == "lower") return NameCase::Lower;
  if (Setting == "offered") return NameCase::Offered;
  if (!Setting.empty() && Setting != "upper")
    WriteOperatorNote("QVRZ_NAME_CASE=" + Setting + " is not upper, lower or offered; upper is used");
  return NameCase::Upper;
}

// The port on the command line is the caller's line from the start, so that
// no message, hint or note reaches it: operator lines go to standard error
// when standard output is the line (the port is bound to standard input and
// output or to descriptor 1, or standard output is the same terminal, socket
// or pipe), and to the operator log when standard error is the line as well.
void KeepTheLineForZmodem(const std::vector<std::string>& Parameters) {
  ChooseCallerLine(uint8_t(TextToNumber(Parameter(Parameters, 2))));  // as CheckStartUp reads it
  StartOperatorNotes(Parameter(Parameters, 1));
  if (IsCallerLine(STDOUT_FILENO)) ConsoleUseStandardError(true);
}

}  // namespace

bool CheckStartUp(const std::vector<std::string>& Parameters, TransferRequest& Request, int& ExitCode) {
  ExitCode = 0;
  HintWhenQuiverUnset();
  std::string NodeText = Parameter(Parameters, 1);
  std::string ConfigPath = Environment("QUIVER") + "\\CONFIG." + NodeText;
  if (!FileExists(ConfigPath)) {
    ReportMissingConfig(NodeText);
    return false;
  }
  uint8_t NodeNumber = uint8_t(TextToNumber(NodeText));
  uint8_t Port = uint8_t(TextToNumber(Parameter(Parameters, 2)));
  int32_t Speed = TextToNumber(Parameter(Parameters, 3));
  HintWhenSpeedNotANumber(Parameter(Parameters, 3));
  ExitCode = LoadRecords(ConfigPath, NodeNumber);
  if (ExitCode != 0) return false;
  std::string Direction = Parameter(Parameters, 4);
  if (Direction.empty()) {
    WriteUsage(SecondBanner);
    ConsoleWriteLine(Usage);
    return false;
  }
  TransferLog.NodeParameter = NodeText;
  ExitCode = DeleteOldTransferLog();
  if (ExitCode != 0) return false;
  StartDszLog();
  Request.Speed = Speed == 0 ? DefaultSpeed : Speed;
  Request.SendMode = UpperStr(Direction) != "U";
  Engine.RtsFlowControl = HasSwitch(Parameters, "-RTS");
  Engine.FastMode = WantsFastMode(Parameters);
  Engine.RemovePartialUploads = Environment("QVRZ_PARTIAL") == "remove";
  Engine.StoredNameCase = NameCaseSetting();
  Engine.AllowCrc32 = true;
  if (Port == 0 || Port > HighestPort) {
    ConsoleWriteLine("Comport not found!");
    DelayMs(EndingPauseMs);
    return false;
  }
  Request.Port = Port;
  Request.Path = Parameter(Parameters, 5);
  Request.ListBase = Environment("QVRZ_LIST_BASE");
  return true;
}

int RunDoor(const std::vector<std::string>& Parameters) {
  LoadSettings(Parameter(Parameters, 1));  // before anything reads the environment
  KeepTheLineForZmodem(Parameters);
  ReportSettingProblems();
  ComInit();
  ProtocolInit();
  TransferRequest Request;
  int ExitCode = 0;
  ExitTelling Telling = ExitTellingOf(Environment("QVRZ_EXIT_STATUS"));
  if (!CheckStartUp(Parameters, Request, ExitCode))
    return Telling == ExitTelling::Never ? ExitCode : ExitNoTransfer;
  // The board's home cannot move while the door runs: it is resolved once, not
  // for every file's node status and log record.
  DosKeepDirectory(CountedText(ConfigRecords.Config.HomeDirectory));
  int Outcome = RunTransfer(Request);
  if (!Engine.FastMode) DelayMs(EndingPauseMs);  // the line is closed: fast mode has no one to wait for
  return ToldExitCode(Telling, Request.SendMode, Outcome);
}
