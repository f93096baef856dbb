// Hints for the sysop on standard error: what the door assumed where the board
// left something out. They go beside the door's own messages, never into the
// console window or onto the caller's line (when standard error is the line,
// into the operator log or nowhere), and change nothing the door does.
#pragma once
#include <cstdint>
#include <string>

// QUIVER unset: the configuration record is looked for in the root directory.
void HintWhenQuiverUnset();

// A baud rate that is given but is not a number: 57600 is used.
void HintWhenSpeedNotANumber(const std::string& SpeedText);

// QVRZ_COM<Port> unset: names the device the port falls back to.
void HintWhenComLineUnset(uint16_t Port);

// A download whose list file does not exist: the door receives into Path.
void HintListMissing(const std::string& Path);
