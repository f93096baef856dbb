// Running the built door against a real ZModem peer (lrzsz's sz or rz).
//
// The two are joined by a socketpair: the peer has one end as its standard
// input and output, the door inherits the other and finds it as COM1 through
// QVRZ_COM1=fd:N. Both run with TZ=UTC and without a console, each under the
// time limit, and only these two processes are ever killed.
#pragma once
#include <string>
#include <vector>

#include "support/run_process.h"

struct PeerSession {
  std::vector<std::string> DoorArguments;  // the door's command line, e.g. {"1", "1", "57600", "U", Dir}
  std::vector<std::string> DoorEnvironment;  // "NAME=value" over the inherited one (QUIVER, ...)
  std::vector<std::string> PeerArgv;       // the peer's program and arguments, e.g. {"sz", "-q", File}
  std::string PeerDirectory;               // the peer's working directory; empty: the caller's
  int TimeLimitMs = 30000;
};

struct PeerOutcome {
  ProcessResult Door;
  ProcessResult Peer;
};

// Runs the door and the peer together until both have ended.
PeerOutcome RunDoorWithPeer(const PeerSession& Session);
// The same on a line of the caller's: the door gets DoorEnd (as fd:N), the peer PeerEnd as
// its standard input and output; both are closed here once the programs have them.
PeerOutcome RunDoorWithPeerOn(const PeerSession& Session, int DoorEnd, int PeerEnd);

// Checks, as a test's expectations, that both ended by themselves within the
// time limit, the door with exit code 0 and the peer with 0.
void ExpectBothEndedWell(const PeerOutcome& Outcome);
