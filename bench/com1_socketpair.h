// The serial benchmarks' line: COM1 on one end of a socketpair with roomy
// buffers, opened as the door opens it. The other end is the benchmark's peer.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lines/com_lines.h"
#include "serial/com.h"
#include "serial/com_transmit.h"

struct Com1Line {
  int Peer = -1;     // -1 when the line could not be set up
  int DoorEnd = -1;
};

inline Com1Line OpenCom1OnSocketpair() {
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return {};
  int Buffer = 4 << 20;  // room for bursts, so that neither side waits for the other's turn
  for (int Fd : Pair) {
    setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &Buffer, sizeof Buffer);
    setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
  }
  setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
  std::string Reason;
  if (!AttachComLine(1, Reason)) {
    std::fprintf(stderr, "%s\n", Reason.c_str());
    return {};
  }
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  return {Pair[1], Pair[0]};
}

// Closes the port and the door's end of the line, so the peer sees the end.
inline void CloseCom1(const Com1Line& Line) {
  ComClose(true);
  DetachComLine(1);
  close(Line.DoorEnd);
}
