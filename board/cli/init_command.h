// `qvrz-board init DIR NODE`: a new board home with the two records the door
// reads, for a first installation or a test board.
#pragma once
#include <string>
#include <vector>

// Writes DIR/CONFIG.<NODE> and <home>/QVRDOOR.<n>; the exit code: 0, 1 when a
// file cannot be written or already exists (without --force), 2 for a wrong
// command line.
int RunInit(const std::vector<std::string>& Arguments);
