// Standard input and output as the line of a scripted peer.
#include "support/peer_stdio.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// Lets a peer talk and listen at once over descriptors 0 and 1. OpenPeerStdio has to run first:
// TakeInput reads until the descriptor would block, and on a blocking one it would wait there
// instead of returning. PutWhileTaking polls both directions and drains input through TakeInput
// before it writes. With SIGPIPE ignored, writing to a broken line gives an error and does not end
// the process.
void OpenPeerStdio() {
  signal(SIGPIPE, SIG_IGN);
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
}

bool TakeInput(std::string* Heard) {
  char Buffer[65536];
  for (;;) {
    ssize_t Got = read(0, Buffer, sizeof Buffer);
    if (Got > 0) {
      if (Heard) Heard->append(Buffer, size_t(Got));
      continue;
    }
    // Zero bytes means end of file, so the line is gone; EAGAIN only means that everything waiting
    // has been taken.
    return Got < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

bool PutWhileTaking(const std::string& Bytes, std::string* Heard) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    pollfd Fds[2] = {{0, POLLIN, 0}, {1, POLLOUT, 0}};
    // A timeout leaves both revents at zero, so the loop just polls again.
    poll(Fds, 2, 1000);
    if ((Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !TakeInput(Heard)) return false;
    if (Fds[1].revents & (POLLERR | POLLHUP)) return false;
    if (!(Fds[1].revents & POLLOUT)) continue;
    ssize_t Wrote = write(1, Bytes.data() + Done, Bytes.size() - Done);
    if (Wrote < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Wrote > 0) Done += size_t(Wrote);
  }
  return true;
}
