// `qvrz-board show FILE [--json]`: a board file in readable form.
#pragma once
#include <string>
#include <vector>

// Prints CONFIG.<node>, QVRDOOR.<n>, NODE.<n> or TRANSFER.<node> (known by its
// name) on standard output; the exit code: 0, 1 when the file cannot be read
// or is too short, 2 for a wrong command line.
int RunShow(const std::vector<std::string>& Arguments);
