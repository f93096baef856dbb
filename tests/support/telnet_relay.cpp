// The telnet relay's thread: poll both sides, translate, pass on.
#include "support/telnet_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0;

void WriteAll(int Fd, const uint8_t* Data, size_t Size) {
  while (Size) {
    // write may take only part of Data, so the loop goes on from the first byte not yet taken.
    ssize_t Done = write(Fd, Data, Size);
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) return;  // the other side is gone
    Data += Done;
    Size -= size_t(Done);
  }
}

const char* VerbName(uint8_t Verb) {
  switch (Verb) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    default: return "DONT";
  }
}

}  // namespace

// The window size holds IAC IAC, a doubled FFh, before the IAC SE that ends it, so a reader must
// not stop at the first IAC.
const std::vector<uint8_t>& TelnetRelay::Burst() {
  static const std::vector<uint8_t> Bytes = {
      IAC, 241,                                      // NOP
      IAC, WILL, 1,                                  // WILL ECHO
      IAC, DO, 31,                                   // DO NAWS
      IAC, SB, 31, 0, 80, 0, IAC, IAC, IAC, SE,      // window size, an IAC inside
      IAC, DO, BINARY, IAC, WILL, BINARY,            // already agreed
      IAC, WILL, 3,                                  // WILL SUPPRESS-GO-AHEAD
      IAC, 246, IAC, 249,                            // AYT, GA
      IAC, WONT, 24,                                 // WONT TERMINAL-TYPE
  };
  return Bytes;
}

const std::vector<std::string>& TelnetRelay::FirstBurstAnswers() {
  static const std::vector<std::string> Answers = {"DONT 1", "WONT 31", "DO 3"};
  return Answers;
}

TelnetRelay::TelnetRelay(int TelnetFd, int RawFd, size_t InjectEvery)
    : TelnetFd(TelnetFd), RawFd(RawFd), InjectEvery(InjectEvery), NextInjection(InjectEvery) {
  Worker = std::thread([this] { Run(); });
}

TelnetRelay::~TelnetRelay() {
  // Run must have returned before the descriptors are closed, because it polls, reads and writes
  // them until then.
  Join();
  close(TelnetFd);
  close(RawFd);
}

void TelnetRelay::Join() {
  if (Worker.joinable()) Worker.join();
}

std::vector<std::string> TelnetRelay::DoorNegotiations() {
  std::lock_guard<std::mutex> Guard(Lock);
  return Negotiations;
}

void TelnetRelay::Run() {
  bool DoorOpen = true, PeerOpen = true;
  uint8_t Buffer[16384];  // small reads give the bursts many places to land
  while (DoorOpen || PeerOpen) {
    // poll skips a negative descriptor and leaves its revents 0, so a side that has ended is not
    // read again.
    pollfd Sides[2] = {{DoorOpen ? TelnetFd : -1, POLLIN, 0}, {PeerOpen ? RawFd : -1, POLLIN, 0}};
    if (poll(Sides, 2, 60000) <= 0) return;  // nothing for a minute: the test's limit has passed
    // Passes on what From holds; at its end, To is told there is no more.
    auto Relay = [&](const pollfd& Side, int From, int To, bool& Open,
                     void (TelnetRelay::*Pass)(const uint8_t*, size_t)) {
      if (!Side.revents) return;
      ssize_t Got = read(From, Buffer, sizeof Buffer);
      if (Got > 0) {
        (this->*Pass)(Buffer, size_t(Got));
        return;
      }
      // Only the writing half of To is shut, so bytes still coming the other way are passed on.
      Open = false;
      shutdown(To, SHUT_WR);
    };
    Relay(Sides[0], TelnetFd, RawFd, DoorOpen, &TelnetRelay::FromDoor);
    Relay(Sides[1], RawFd, TelnetFd, PeerOpen, &TelnetRelay::ToDoor);
  }
}

void TelnetRelay::FromDoor(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> Plain;
  Plain.reserve(Size);
  for (size_t At = 0; At < Size; ++At) {
    uint8_t Byte = Data[At];
    // State outlives the call, so a command split between two reads is still recognised.
    switch (State) {
      case 0:
        if (Byte == IAC) State = 1;
        else Plain.push_back(Byte);
        break;
      case 1:
        // A two-byte command such as IAC 241 is complete here and drops out with State back at 0.
        State = 0;
        if (Byte == IAC) {
          Plain.push_back(IAC);
        } else if (Byte == SB) {
          State = 3;
        } else if (Byte >= WILL) {
          Verb = Byte;
          State = 2;
        }
        break;
      case 2:
        State = 0;
        Negotiation(Verb, Byte);
        break;
      case 3:
        if (Byte == IAC) State = 4;
        break;
      case 4:
        // IAC IAC inside a subnegotiation is data and returns to 3; only IAC SE ends it.
        State = Byte == SE ? 0 : 3;
        break;
    }
  }
  WriteAll(RawFd, Plain.data(), Plain.size());
  Relayed += Size;
  InjectWhenDue();
}

void TelnetRelay::Negotiation(uint8_t Request, uint8_t Option) {
  {
    std::lock_guard<std::mutex> Guard(Lock);
    Negotiations.push_back(std::string(VerbName(Request)) + " " + std::to_string(Option));
  }
  if (Option != BINARY) return;
  const uint8_t* Answer = nullptr;
  static const uint8_t AnswerDo[] = {IAC, DO, BINARY}, AnswerWill[] = {IAC, WILL, BINARY};
  // A repeated WILL or DO is recorded but gets no second answer, so the two sides cannot go on
  // acknowledging each other.
  if (Request == WILL && !AnsweredWill) {
    AnsweredWill = true;
    Answer = AnswerDo;
  } else if (Request == DO && !AnsweredDo) {
    AnsweredDo = true;
    Answer = AnswerWill;
  }
  if (Answer) WriteAll(TelnetFd, Answer, 3);
}

void TelnetRelay::ToDoor(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> Encoded;
  Encoded.reserve(Size + Size / 64);
  for (size_t At = 0; At < Size; ++At) {
    Encoded.push_back(Data[At]);
    if (Data[At] == IAC) Encoded.push_back(IAC);
  }
  WriteAll(TelnetFd, Encoded.data(), Encoded.size());
  Relayed += Size;
  InjectWhenDue();
}

void TelnetRelay::InjectWhenDue() {
  if (!InjectEvery || Relayed < NextInjection) return;
  // Counting from Relayed, not from the old mark, allows at most one burst per chunk: with
  // InjectEvery 1000, a first chunk of 16384 bytes sets the next mark to 17384.
  NextInjection = Relayed + InjectEvery;
  WriteAll(TelnetFd, Burst().data(), Burst().size());
  ++InjectionCount;
}
