// The door's entry: the start-up checks with their messages, the transfer
// run, and the ending.
#pragma once
#include <string>
#include <vector>

#include "door/transfer.h"

// Runs the start-up checks on the command-line parameters: finds and loads the
// board's records, deletes the node's old transfer log, sets the protocol's
// options and fills Request. False when the door is to end now, with a
// message on the console and ExitCode to end with: 0 after the usage and port
// messages, the host error number when a record cannot be read or the old
// log cannot be deleted.
bool CheckStartUp(const std::vector<std::string>& Parameters, TransferRequest& Request, int& ExitCode);

// The whole door, from module start-up to the final pause; returns the exit code.
int RunDoor(const std::vector<std::string>& Parameters);
