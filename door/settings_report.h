// qvrz --settings: what the door would use, for the sysop at the prompt.
#pragma once
#include <string>
#include <vector>

// Reads the settings files as the door would for the board's Parameters and
// prints, on standard output, what the command line means and every setting
// with its value and where it came from; problems go to the operator's
// channel as at start-up. Opens no line and no board file; returns 0.
int ShowSettings(const std::vector<std::string>& Parameters);
