// The door's settings files, read at start-up before anything reads the
// environment, and put into the environment where it holds no value yet: so
// the environment always overrides a file, and the code that reads a setting
// reads it as it always has.
//
// Files, the first found naming a setting winning: the file named by
// QVRZ_CONF, or else qvrz.conf in the door home (the QUIVER directory, as the
// environment or the system-wide file gives it); then the system-wide
// /etc/qvrz.conf. A file that is not there changes nothing; QVRZ_CONF naming
// one that is not there, a file that cannot be read, an unknown name and a
// bad value are each one line for the operator, and the door goes on with
// what the environment and the other lines say.
#pragma once
#include <string>
#include <vector>

#include "door/settings_file.h"

struct SettingsState {
  std::vector<SettingValue> Taken;     // the values put into the environment, with their sources
  std::vector<std::string> Files;      // the files looked at, each with what became of it
  std::vector<std::string> Problems;   // lines for the operator, written by ReportSettingProblems
};
extern SettingsState Settings;

// The system-wide settings file.
extern const char* const SystemSettingsPath;

// The value of the setting Name as the door uses it: the environment's, which
// LoadSettings has filled from the files; empty when it has none.
std::string Environment(const char* Name);

// Reads the settings files for node NodeText (the first parameter, as the
// board gave it) and puts their values into the environment.
void LoadSettings(const std::string& NodeText);

// Writes each problem found as one note on the operator's channel; called once
// the door knows which descriptors are the caller's line.
void ReportSettingProblems();

// Where the value of Name comes from: "environment", a file's line, or empty
// when it has none.
std::string SettingSource(const std::string& Name);
