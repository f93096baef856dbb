// One settings file: the door's environment settings written once for a board
// instead of on every command line.
//
// A line is "NAME = value" (blanks around both are dropped), a comment
// beginning with "#", or a section head "[node N]": the settings below a head
// are for node N only, those above the first head for every node (so a
// node's own value, coming later, goes over theirs); of a name given twice
// the later value counts. Names are the
// environment variables the door reads; each value is checked as the door
// would read it, so that a misspelt name or value is reported at once instead
// of quietly meaning something else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SettingValue {
  std::string Name;
  std::string Value;
  std::string Source;  // "FILE line N", and ", [node N]" for a node's own
};

struct SettingsFileResult {
  bool Present = false;                // the file is there (readable or not)
  bool Read = false;                   // read to its end
  std::vector<SettingValue> Values;    // for this node, at most one per name
  std::vector<std::string> Problems;   // one line each, naming the file and what is wrong
};

// Reads the file at Path (a DOS path) for node Node. A file that is there but
// cannot be read gives a problem and no values, never an empty file's none.
SettingsFileResult ReadSettingsFile(const std::string& Path, uint8_t Node);
