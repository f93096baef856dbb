// The door and a real peer on the two ends of one line, a socketpair unless given.
#include "support/lrzsz_peer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

// Joins the door and a peer program by one line, runs both to their end and gathers both results.
// The line is a fresh socketpair or the caller's two descriptors; when no socketpair can be made,
// a default outcome comes back and nothing is started. Both programs are started before this
// process closes its copies of the ends, and only then are they waited for.
PeerOutcome RunDoorWithPeer(const PeerSession& Session) {
  int Line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Line) != 0) return {};
  return RunDoorWithPeerOn(Session, Line[0], Line[1]);
}

PeerOutcome RunDoorWithPeerOn(const PeerSession& Session, int DoorEnd, int PeerEnd) {
  PeerOutcome Outcome;
  ProcessOptions Door;
  Door.Environment = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=fd:" + std::to_string(DoorEnd)};
  Door.Environment.insert(Door.Environment.end(), Session.DoorEnvironment.begin(),
                          Session.DoorEnvironment.end());
  // The same number that QVRZ_COM1 names above, so the two must change together.
  Door.InheritedFds = {DoorEnd};
  Door.TimeLimitMs = Session.TimeLimitMs;

  ProcessOptions Peer;
  Peer.Environment = {"TZ=UTC"};
  Peer.StdinFd = PeerEnd;
  Peer.StdoutFd = PeerEnd;
  Peer.Directory = Session.PeerDirectory;
  Peer.TimeLimitMs = Session.TimeLimitMs;

  RunningProcess DoorProcess = StartProcess(QVRZ_BINARY, Session.DoorArguments, Door);
  // PeerArgv must not be empty: its first entry is the program, so {"sz", "-q", File} passes on
  // {"-q", File}.
  std::vector<std::string> PeerArguments(Session.PeerArgv.begin() + 1, Session.PeerArgv.end());
  RunningProcess PeerProcess = StartProcess(Session.PeerArgv.front(), PeerArguments, Peer);
  close(DoorEnd);  // each end now lives only in its program, so either sees the other hang up
  close(PeerEnd);

  // Each wait fills its own member of Outcome, so the two need no lock; the join makes Peer
  // complete before the return.
  std::thread PeerWaiter([&] { Outcome.Peer = FinishProcess(PeerProcess); });
  Outcome.Door = FinishProcess(DoorProcess);
  PeerWaiter.join();
  return Outcome;
}

void ExpectBothEndedWell(const PeerOutcome& Outcome) {
  EXPECT_TRUE(Outcome.Door.Exited && Outcome.Door.ExitCode == 0) << Outcome.Door.Stderr;
  EXPECT_FALSE(Outcome.Door.TimedOut);
  EXPECT_FALSE(Outcome.Peer.TimedOut) << Outcome.Peer.Stderr;
  EXPECT_EQ(Outcome.Peer.ExitCode, 0) << Outcome.Peer.Stderr;
}
