// The latency lab from a program: two network namespaces of this machine joined only through
// a delayed link (tests/support/latency_lab.sh), and TCP connections across it.
//
// A connection's two sockets are made by this process itself, each in its namespace (a socket
// stays in the namespace it was made in), so the programs of a transfer get an ordinary
// connected TCP socket each, as a board hands a caller's connection to a door, and the
// process that made them can look at either socket while the transfer runs. Only the lab's
// own addresses are ever used.
#pragma once
#include <string>

struct LatencyLab {
  std::string Name;  // unique per lab: this process's id and a counter
  int DelayMs = 0;   // each way; the round trip is twice this
  bool Up = false;
};

// Why no lab can be made on this machine (not root, no vde2), or empty when it can.
std::string LatencyLabUnavailable();

// Makes a lab with DelayMs each way; false with Reason (the script's words) when it failed.
// First removes the labs of processes that are gone without removing theirs.
bool OpenLatencyLab(LatencyLab& Lab, int DelayMs, std::string& Reason);
// Ends the lab's processes and removes it; safe to repeat.
void CloseLatencyLab(LatencyLab& Lab);

// A new TCP connection across the lab: Near in the first namespace, Far (accepted) in the
// second. Both are blocking and close-on-exec. False when it could not be made.
bool ConnectAcrossLab(const LatencyLab& Lab, int& Near, int& Far);

// Bytes the socket has sent and not yet seen acknowledged.
long BytesInFlight(int Fd);
// The least round trip the socket's connection has seen, in milliseconds (TCP_INFO).
double LeastRoundTripMs(int Fd);
