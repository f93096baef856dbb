// The door on a socketpair against the scripted sender.
#include "support/door_upload.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

zwire::OfferedFile OfferOf(const std::string& Name, const std::string& Data, time_t Time) {
  char Octal[24];
  // The largest 64-bit value takes 22 octal digits, so 24 characters hold it with its NUL. A Time
  // of 8 is offered as "10".
  std::snprintf(Octal, sizeof Octal, "%lo", static_cast<unsigned long>(Time));
  return {Name, Data, Octal};
}

DoorUpload::DoorUpload(const FaultBoard& Board, const std::string& Directory,
                       const std::vector<std::string>& Env) {
  int Ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0) return;
  Line = Ends[0];
  ProcessOptions Options;
  Options.Environment = {"TZ=UTC", "QVRZ_CONSOLE=none", "QVRZ_COM1=stdio",
                         "QUIVER=" + Board.Board.Directory(), "QVRZ_LOG=" + Board.Path("OPERATOR.LOG")};
  Options.Environment.insert(Options.Environment.end(), Env.begin(), Env.end());
  Options.Unset = {"QVRZ_FAST", "QVRZ_PARTIAL", "QVRZ_EXIT_STATUS"};
  Options.StdinFd = Options.StdoutFd = Ends[1];
  Options.TimeLimitMs = 60000;
  Door = StartProcess(QVRZ_BINARY, {"1", "1", "57600", "U", Directory}, Options);
  // The door has its own copy of this end. While this process kept one too, the door's exit would
  // not show as end of file on Line.
  close(Ends[1]);
}

DoorUpload::~DoorUpload() {
  // Hanging up first gives the door an end of input, so the wait below need not last until its
  // time limit.
  HangUp();
  if (Door.Pid > 0) FinishProcess(Door);
}

bool DoorUpload::Exchange(int Ms) {
  pollfd In{Line, POLLIN, 0};
  if (Line < 0 || Ended || poll(&In, 1, Ms) <= 0) return false;
  char Chunk[65536];
  ssize_t Got = read(Line, Chunk, sizeof Chunk);
  if (Got <= 0) {
    Ended = true;
    return false;
  }
  Heard.append(Chunk, size_t(Got));
  // Respond gets everything heard so far, not just this chunk, so a frame split over several reads
  // is whole by the time its last part arrives.
  Put(Sender.Respond(Heard));
  return true;
}

// Writes Bytes, taking in what the door sends meanwhile, so that neither side
// waits on the other.
void DoorUpload::Put(const std::string& Bytes) {
  for (size_t Done = 0; Done < Bytes.size() && Line >= 0;) {
    pollfd Both{Line, POLLIN | POLLOUT, 0};
    if (poll(&Both, 1, 10000) <= 0) return;
    if (Both.revents & POLLIN) {
      char Chunk[4096];
      ssize_t Got = read(Line, Chunk, sizeof Chunk);
      // Only collected here: the sender sees these bytes at the next Exchange that reads
      // something.
      if (Got > 0) Heard.append(Chunk, size_t(Got));
    }
    if (!(Both.revents & POLLOUT)) continue;
    ssize_t Sent = send(Line, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent < 0 && errno != EAGAIN) return;
    if (Sent > 0) Done += size_t(Sent);
  }
}

bool DoorUpload::ExchangeUntil(const std::function<bool()>& Done, int QuietMs) {
  // Quiet grows by 100 per silent poll. With QuietMs 300 and nothing arriving, the polls run at 0,
  // 100 and 200, and the call gives up at 300. Done() is tested before Ended, so a condition met
  // by the door's last bytes still counts.
  for (int Quiet = 0; !Done(); Quiet += 100) {
    if (Ended || Quiet >= QuietMs) return false;
    if (Exchange(100)) Quiet = 0;
  }
  return true;
}

void DoorUpload::HangUp() {
  if (Line < 0) return;
  shutdown(Line, SHUT_RDWR);
  close(Line);
  // Makes a second call, such as the destructor's after a test has hung up, return at once.
  Line = -1;
}

ProcessResult DoorUpload::Finish() { return FinishProcess(Door); }
