// The fuzz targets' line: COM1 open on the in-memory line with the simulated
// clock, fed from the fuzzer's input.
//
// The input is fed in pieces, one each time the door waits for input, so that a
// purge drops only what had arrived by then; once it is used up the remote side
// hangs up, so every run ends by carrier loss however the door reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Opens COM1 on a fresh memory line that will deliver Data in pieces of up to
// Piece bytes (at least 1) and then hang up.
void OpenFuzzLine(const uint8_t* Data, size_t Size, size_t Piece);

// Closes the port and detaches the line.
void CloseFuzzLine();

// A fresh directory for the whole fuzzing run (never removed: the fuzzer ends
// by exiting).
std::string FuzzDirectory();
