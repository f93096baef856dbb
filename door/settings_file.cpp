// Reading a settings file and checking each value.
#include "door/settings_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "door/command_line.h"
#include "platform/dos/dos.h"
#include "zmodem/receive/text_words.h"

namespace {

// Turns one settings file into checked values for one node and a list of problems.
// ReadSettingsFile passes each line to ReadLine, which tests the name, then the value, and lets
// Take store what passes. A Reading carries the current section from line to line, so lines must
// come in file order. A bad line costs only itself, or for a bad head the settings below it, while
// a failed read drops every value. The environment is not touched here; ReadLayer in
// door/settings.cpp does that with the result.
struct NameRule {
  const char* Name;
  const char* Values;  // the words it takes, blank-separated; empty: any text but empty
};

// The words are compared as written, so "Upper" is refused although names may be in any case.
// QVRZ_COM<n> and QVRZ_DRIVE_<X> have a variable part and are matched by ComNumber and IsDriveName
// instead.
const NameRule Rules[] = {
    {"QUIVER", ""},
    {"QVRZ_FAST", "0 1"},
    {"QVRZ_EXIT_STATUS", "0 1 downloads"},
    {"QVRZ_PARTIAL", "keep remove"},
    {"QVRZ_LOG", ""},
    {"QVRZ_CONSOLE", "tty stdout none"},
    {"QVRZ_SCREEN_DUMP", ""},
    {"QVRZ_NAME_CASE", "upper lower offered"},
    {"QVRZ_LIST_BASE", ""},
};

// The result is a view into Text and lives no longer than it does; Take makes the copy that is
// kept.
std::string_view Trimmed(std::string_view Text) {
  size_t First = Text.find_first_not_of(" \t");
  // Text of blanks only must end here, since substr throws when it starts past the end.
  if (First == std::string_view::npos) return {};
  size_t Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

// Empty text is not a number, which is what refuses "fd:" and "tcp:host:".
bool IsDigits(std::string_view Text) {
  return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
}

// QVRZ_COM1 to QVRZ_COM8: 1 to 8; else 0.
int ComNumber(const std::string& Name) {
  // The size test comes first so that Name[8] exists. "QVRZ_COM10" has ten characters and gives 0.
  if (Name.size() != 9 || Name.compare(0, 8, "QVRZ_COM") != 0) return 0;
  return Name[8] >= '1' && Name[8] <= '8' ? Name[8] - '0' : 0;
}

bool IsDriveName(const std::string& Name) {
  return Name.size() == 12 && Name.compare(0, 11, "QVRZ_DRIVE_") == 0 && Name[11] >= 'A' && Name[11] <= 'Z';
}

// A line's binding as QVRZ_COM<n> names it.
bool IsLineBinding(std::string_view Value) {
  // One prefix is dropped and the rest judged alone: "telnet:fd:3" is checked as "fd:3".
  if (Value.starts_with("telnet:")) Value.remove_prefix(7);
  if (Value == "stdio" || Value.starts_with("/")) return true;
  if (Value.starts_with("fd:")) return IsDigits(Value.substr(3));
  if (!Value.starts_with("tcp:")) return false;
  size_t Colon = Value.rfind(':');
  // The colon after "tcp" is at 3, so a last colon at 3 means no port part and at 4 an empty host.
  // "tcp:h:23" has it at 5 and passes.
  return Colon > 4 && IsDigits(Value.substr(Colon + 1));
}

// Null also for valid COM and drive names, so callers must test the result.
const NameRule* RuleOf(const std::string& Name) {
  for (const NameRule& Rule : Rules)
    if (Name == Rule.Name) return &Rule;
  return nullptr;
}

bool IsOneOf(std::string_view Words, std::string_view Value) {
  // Compares whole words: in "keep remove" At goes 0, 5, then 12, past the size of 11, and the
  // loop ends. "keep r" matches neither word.
  for (size_t At = 0; At <= Words.size();) {
    size_t End = Words.find(' ', At);
    if (End == std::string_view::npos) End = Words.size();
    if (Words.substr(At, End - At) == Value) return true;
    At = End + 1;
  }
  return false;
}

// "[node N]": true with Node set, or with Node -1 when the head is not one.
bool ReadSectionHead(std::string_view Line, int& Node) {
  if (!Line.starts_with("[") || !Line.ends_with("]")) return false;
  std::string_view Inside = Trimmed(Line.substr(1, Line.size() - 2));
  Node = -1;
  // The blank belongs to the match: "[Node 3]" is a head, "[node3]" comes back as a bad one with
  // Node -1.
  if (UpperStr(Inside.substr(0, 5)) != "NODE ") return true;
  std::string_view Number = Trimmed(Inside.substr(5));
  int32_t Value = 0;
  // The limit of 255 is what the uint8_t node number can hold; "[node 256]" is a bad head.
  if (IsDigits(Number) && ReadNumber(Number, Value) && Value <= 255) Node = Value;
  return true;
}

struct Reading {
  SettingsFileResult Result;
  std::string Path;
  uint8_t Node = 0;
  int Section = -2;  // -2: every node; -1: a bad head; else that node
};

// A later line goes over an earlier one of the same name; a node's own lines
// come after those for every node, so they go over them.
void Take(Reading& R, const std::string& Name, std::string_view Value, int LineNumber) {
  std::string Source = R.Path + " line " + std::to_string(LineNumber);
  if (R.Section >= 0) Source += ", [node " + std::to_string(R.Section) + "]";
  // Removing the old entry before adding the new one keeps one value per name, with the source of
  // the line that counts.
  std::erase_if(R.Result.Values, [&](const SettingValue& Old) { return Old.Name == Name; });
  R.Result.Values.push_back({Name, std::string(Value), Source});
}

bool IsSettingName(const std::string& Name) {
  return RuleOf(Name) || ComNumber(Name) > 0 || IsDriveName(Name);
}

// Why Value is not a value of Name; empty when it is one.
std::string SettingValueProblem(const std::string& Name, const std::string& Value) {
  if (Value.empty()) return "has no value";
  if (ComNumber(Name) > 0)
    return IsLineBinding(Value) ? "" : "\"" + Value + "\" is not a device path, stdio, fd:N or tcp:HOST:PORT";
  const NameRule* Rule = RuleOf(Name);
  // Drive names have no rule, so the null test must stay first; any text but empty is accepted for
  // them.
  if (!Rule || !*Rule->Values || IsOneOf(Rule->Values, Value)) return "";
  return "\"" + Value + "\" is not one of: " + Rule->Values;
}

void ReadLine(Reading& R, std::string_view Line, int LineNumber) {
  std::string Where = R.Path + " line " + std::to_string(LineNumber) + ": ";
  Line = Trimmed(Line);
  // "#" begins a comment only at the start of a line; later in a value it is part of the value.
  if (Line.empty() || Line.starts_with("#")) return;
  int Node = -1;
  if (ReadSectionHead(Line, Node)) {
    // Set for a bad head too, so that the lines below it are dropped and do not land in the
    // section before.
    R.Section = Node;
    if (Node < 0) R.Result.Problems.push_back(Where + "\"" + std::string(Line) +
                                              "\" is not a [node N] head; what follows it is not used");
    return;
  }
  // The first "=" divides the line, so a value may hold more of them.
  size_t Equals = Line.find('=');
  if (Equals == std::string_view::npos) {
    R.Result.Problems.push_back(Where + "\"" + std::string(Line) + "\" is not NAME = value; not used");
    return;
  }
  // Settings of other nodes are left before any check, so their unknown names and bad values are
  // not reported for this node.
  if (R.Section == -1 || (R.Section >= 0 && R.Section != R.Node)) return;
  std::string Name = UpperStr(Trimmed(Line.substr(0, Equals)));
  std::string_view Value = Trimmed(Line.substr(Equals + 1));
  if (!IsSettingName(Name)) {
    R.Result.Problems.push_back(Where + "unknown setting " + Name + "; not used");
    return;
  }
  // A refused value never reaches Take, so an earlier good line of the same name stays in force.
  std::string Problem = SettingValueProblem(Name, std::string(Value));
  if (!Problem.empty()) {
    R.Result.Problems.push_back(Where + Name + " " + Problem + "; not used");
    return;
  }
  Take(R, Name, Value, LineNumber);
}

std::string Unreadable(const std::string& Path, int Error) {
  return "cannot read " + Path + ": " + strerror(Error) + "; none of its settings are used";
}

}  // namespace

SettingsFileResult ReadSettingsFile(const std::string& Path, uint8_t Node) {
  Reading R;
  R.Path = Path;
  R.Node = Node;
  DosTextFile File;
  if (!DosTextOpen(File, Path)) {
    // A missing file or directory is no problem here; ReadLayer adds one when the file was named
    // by QVRZ_CONF. Any other error counts as a file that is there but cannot be read.
    R.Result.Present = Dos.LastError != ENOENT && Dos.LastError != ENOTDIR;
    if (R.Result.Present) R.Result.Problems.push_back(Unreadable(Path, Dos.LastError));
    return R.Result;
  }
  R.Result.Present = true;
  std::string Line;
  for (int LineNumber = 1; DosTextReadLine(File, Line); ++LineNumber) ReadLine(R, Line, LineNumber);
  // Both are saved before the close, so that closing cannot replace the read's own error.
  bool Failed = File.ReadFailed;
  int Error = Dos.LastError;
  DosTextClose(File);
  if (Failed) {
    // Values from before the failure go as well, so half a file never takes effect; the one
    // message replaces the problems found so far.
    R.Result.Values.clear();
    R.Result.Problems = {Unreadable(Path, Error)};
    return R.Result;
  }
  R.Result.Read = true;
  return R.Result;
}
