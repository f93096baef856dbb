// The door's transfer run: from opening the caller's line to closing it.
#pragma once
#include <cstdint>
#include <string>

// What the start-up checks hand to the transfer run.
struct TransferRequest {
  bool SendMode = false;  // true: send the files of the list at Path; false: receive into Path
  uint16_t Port = 0;      // COM port, 1 to 8
  int32_t Speed = 0;      // line speed in bit/s, never 0
  std::string Path;       // fifth parameter as typed
  std::string ListBase;   // where a download list's relative paths start; empty: as they stand
};

// Opens the port, draws the status window, runs the download list or the
// upload, then releases the window and closes the port. Returns how it went
// as an exit code of door/exit_status.h.
int RunTransfer(const TransferRequest& Request);
