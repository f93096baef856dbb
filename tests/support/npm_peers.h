// The npm ZModem libraries (zmodem.js, zmodem2) as callers, through the
// project's own driver scripts in tests/peers, run with Node.js.
//
// .ci/run installs Node.js and the pinned modules into tests/peers/node_modules;
// elsewhere a test that needs them skips with the reason NpmPeersMissing gives.
#pragma once
#include <string>
#include <vector>

enum class NpmLibrary { ZmodemJs, Zmodem2 };

// Empty when node and both modules are there; otherwise what is missing.
std::string NpmPeersMissing();

// The command line of the driver script for Library with Arguments (the
// script's own: "send" FILE..., "receive" DIR, and its options).
std::vector<std::string> NpmPeerArgv(NpmLibrary Library, const std::vector<std::string>& Arguments);

const char* NpmLibraryName(NpmLibrary Library);
