// The host line kinds: a serial device or pty, standard input and output, an
// inherited descriptor and a TCP connection, all as non-blocking descriptors.
//
// A terminal is put in raw mode: no flow control or character translation of
// its own, no echo, no signals, 8 bits, and HUPCL off so that closing the line
// does not drop DTR on the caller. Where the terminal has modem lines, DCD and
// CTS come from them; otherwise carrier lasts until the other side hangs up
// (end of file, reset, hang-up) and CTS is always there. A write that fails
// counts as a hang-up (see open_line.cpp for SIGPIPE, SIGHUP and SIGTERM). A
// write that has to wait for room
// ends when the caller hangs up meanwhile, and after 60 s without a byte
// taken, as a stall (see line_watch.h).
#include "platform/lines/line.h"
#include "platform/pc/clock.h"
#include "platform/lines/line_watch.h"
#include "platform/lines/socket_line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <optional>

namespace {

constexpr long DrainPollNs = 200'000;  // between two looks at the output queue

struct BaudRate { uint32_t BitsPerSecond; speed_t Code; };
constexpr BaudRate BaudRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
};

// The standard rate nearest to what the divisor gives.
speed_t NearestBaudRate(uint32_t BitsPerSecond) {
  const BaudRate* Best = &BaudRates[0];
  for (const BaudRate& Rate : BaudRates) {
    auto Distance = [&](const BaudRate& R) {
      return R.BitsPerSecond > BitsPerSecond ? R.BitsPerSecond - BitsPerSecond
                                             : BitsPerSecond - R.BitsPerSecond;
    };
    if (Distance(Rate) < Distance(*Best)) Best = &Rate;
  }
  return Best->Code;
}

void MakeRaw(termios& Mode) {
  Mode.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK |
                    INPCK | IGNBRK);
  Mode.c_oflag &= ~OPOST;
  Mode.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  Mode.c_cflag &= ~(CSIZE | PARENB | HUPCL | CRTSCTS);
  Mode.c_cflag |= CS8 | CREAD | CLOCAL;
  Mode.c_cc[VMIN] = 1;
  Mode.c_cc[VTIME] = 0;
}

class DescriptorLine : public HostLine {
 public:
  // Owned descriptors are closed at the end; borrowed ones get their mode back.
  DescriptorLine(int InFd, int OutFd, bool Owned) : InFd(InFd), OutFd(OutFd), Owned(Owned) {
    SavedFlags[0] = fcntl(InFd, F_GETFL);
    SavedFlags[1] = fcntl(OutFd, F_GETFL);
    fcntl(InFd, F_SETFL, SavedFlags[0] | O_NONBLOCK);
    fcntl(OutFd, F_SETFL, SavedFlags[1] | O_NONBLOCK);
    termios Mode;
    if (tcgetattr(InFd, &Mode) == 0) {
      SavedMode = Mode;
      MakeRaw(Mode);
      tcsetattr(InFd, TCSANOW, &Mode);
      int Bits;
      ModemLines = ioctl(InFd, TIOCMGET, &Bits) == 0;
    }
    Tcp = PrepareTcpLine(OutFd);
  }

  ~DescriptorLine() override {
    if (Owned) {
      close(InFd);
      if (OutFd != InFd) close(OutFd);
      return;
    }
    RestoreTcpLine(OutFd, Tcp);
    if (SavedMode) tcsetattr(InFd, TCSADRAIN, &*SavedMode);
    fcntl(InFd, F_SETFL, SavedFlags[0]);
    fcntl(OutFd, F_SETFL, SavedFlags[1]);
  }

  long Read(uint8_t* Buffer, size_t Size) override {
    if (HungUp) return LineHungUp;
    ssize_t Count = read(InFd, Buffer, Size);
    if (Count > 0) return long(Count);
    if (Count < 0 && (errno == EAGAIN || errno == EINTR)) return LineNothing;
    HungUp = true;  // end of file, reset, or a pty whose other side closed (EIO)
    return LineHungUp;
  }

  bool Write(const uint8_t* Data, size_t Size) override {
    while (Size && !HungUp) {
      ssize_t Count = write(OutFd, Data, Size);
      if (Count > 0) {
        Data += Count;
        Size -= size_t(Count);
        StuckSince.reset();
      } else if (Count < 0 && errno == EAGAIN) {
        WaitForRoom();
      } else if (!(Count < 0 && errno == EINTR)) {
        HungUp = true;
      }
    }
    StuckSince.reset();
    return !HungUp;
  }

  bool WriteStalled() override { return Stalled; }

  void WaitForInput(uint32_t Ms) override {
    pollfd In{InFd, POLLIN, 0};
    poll(&In, 1, int(Ms));
  }

  int PollDescriptor() override { return InFd; }
  bool HasModemLines() override { return ModemLines; }

  // The output queue is asked for with TIOCOUTQ, which is SIOCOUTQ on a
  // socket; a pipe cannot tell. A kernel buffer of megabytes would otherwise
  // hold that much stale data ahead of the frame that answers a resend request.
  // A TCP socket counts only what it has not yet sent (socket_line.h).
  void DrainTo(size_t Limit, uint32_t Ms) override {
    if (Tcp.IsTcp) return DrainTcpTo(OutFd, Tcp, Limit, Ms, HungUp);
    int Queued = 0;
    for (long Left = long(Ms) * 1'000'000L; Left > 0 && !HungUp && !HangUpSignalled() &&
                                            ioctl(OutFd, TIOCOUTQ, &Queued) == 0 && size_t(Queued) > Limit;
         Left -= DrainPollNs) {
      pollfd Out{OutFd, 0, 0};
      if (poll(&Out, 1, 0) > 0 && (Out.revents & (POLLHUP | POLLERR))) HungUp = true;
      timespec Pause{0, DrainPollNs};
      nanosleep(&Pause, nullptr);
    }
  }

  void DiscardInput() override {
    if (SavedMode) tcflush(InFd, TCIFLUSH);
    uint8_t Scratch[16384];
    for (int Round = 0; Round < 64 && Read(Scratch, sizeof Scratch) > 0; ++Round) {
    }
  }

  void SetFormat(uint32_t BitsPerSecond, uint8_t LineControl) override {
    termios Mode;
    if (!SavedMode || tcgetattr(InFd, &Mode) != 0) return;
    constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    Mode.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    Mode.c_cflag |= Sizes[LineControl & 0x03];
    if (LineControl & 0x04) Mode.c_cflag |= CSTOPB;
    if (LineControl & 0x08) Mode.c_cflag |= (LineControl & 0x10) ? PARENB : PARENB | PARODD;
    cfsetispeed(&Mode, NearestBaudRate(BitsPerSecond));
    cfsetospeed(&Mode, NearestBaudRate(BitsPerSecond));
    tcsetattr(InFd, TCSANOW, &Mode);
  }

  void SetModemControl(bool Dtr, bool Rts) override {
    int Bits;
    if (!ModemLines || ioctl(InFd, TIOCMGET, &Bits) != 0) return;
    Bits = Dtr ? Bits | TIOCM_DTR : Bits & ~TIOCM_DTR;
    Bits = Rts ? Bits | TIOCM_RTS : Bits & ~TIOCM_RTS;
    ioctl(InFd, TIOCMSET, &Bits);
  }

  ModemSignals ReadModemSignals() override {
    int Bits;
    if (ModemLines && ioctl(InFd, TIOCMGET, &Bits) == 0)
      return {(Bits & TIOCM_CAR) != 0 && !HungUp, (Bits & TIOCM_CTS) != 0, HungUp || InputHungUp(InFd)};
    return {!HungUp, true, HungUp || InputHungUp(InFd)};
  }

 private:
  // A write that the host cannot take: waits a slice, and ends the line when
  // the caller has hung up meanwhile or nothing was taken for 60 s.
  void WaitForRoom() {
    if (!StuckSince) StuckSince = ClockNanoseconds();
    switch (AwaitRoom(InFd, OutFd, *StuckSince)) {
      case WriteWait::Room: return;
      case WriteWait::Stalled: Stalled = true; [[fallthrough]];
      case WriteWait::HungUp: HungUp = true; return;
    }
  }

  int InFd, OutFd;
  bool Owned;
  bool HungUp = false;
  bool Stalled = false;
  std::optional<uint64_t> StuckSince;  // when the write under way last found no room
  bool ModemLines = false;
  int SavedFlags[2];
  std::optional<termios> SavedMode;
  TcpLine Tcp;
};

std::string ErrorText(std::string_view What) {
  return std::string(What) + ": " + strerror(errno);
}

std::unique_ptr<HostLine> OpenDevice(std::string_view Path, std::string& Reason) {
  int Fd = open(std::string(Path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) {
    Reason = ErrorText(Path);
    return nullptr;
  }
  return std::make_unique<DescriptorLine>(Fd, Fd, true);
}

std::unique_ptr<HostLine> OpenInheritedDescriptor(std::string_view Value, std::string& Reason) {
  std::string_view Number = Value.substr(3);
  int Fd = -1;
  auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Fd);
  if (Error != std::errc() || End != Number.data() + Number.size() || Fd < 0) {
    Reason = std::string(Value) + ": not a descriptor number";
    return nullptr;
  }
  if (fcntl(Fd, F_GETFD) < 0) {
    Reason = ErrorText(Value);
    return nullptr;
  }
  return std::make_unique<DescriptorLine>(Fd, Fd, false);
}

int ConnectTcp(const std::string& Host, const std::string& Port, std::string& Reason) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (int Error = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found); Error != 0) {
    Reason = Host + ":" + Port + ": " + gai_strerror(Error);
    return -1;
  }
  int Fd = -1;
  for (addrinfo* Address = Found; Address && Fd < 0; Address = Address->ai_next) {
    Fd = socket(Address->ai_family, Address->ai_socktype, Address->ai_protocol);
    if (Fd >= 0 && connect(Fd, Address->ai_addr, Address->ai_addrlen) != 0) {
      Reason = ErrorText(Host + ":" + Port);
      close(Fd);
      Fd = -1;
    }
  }
  freeaddrinfo(Found);
  return Fd;
}

std::unique_ptr<HostLine> OpenTcp(std::string_view Value, std::string& Reason) {
  std::string_view Address = Value.substr(4);
  size_t Colon = Address.rfind(':');
  if (Colon == std::string_view::npos || Colon == 0 || Colon + 1 == Address.size()) {
    Reason = std::string(Value) + ": expected tcp:HOST:PORT";
    return nullptr;
  }
  std::string Host(Address.substr(0, Colon));
  if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
  int Fd = ConnectTcp(Host, std::string(Address.substr(Colon + 1)), Reason);
  if (Fd < 0) return nullptr;
  return std::make_unique<DescriptorLine>(Fd, Fd, true);
}

}  // namespace

std::unique_ptr<HostLine> OpenDescriptorLine(std::string_view Value, std::string& Reason) {
  if (Value == "stdio") return std::make_unique<DescriptorLine>(0, 1, false);
  if (Value.starts_with("fd:")) return OpenInheritedDescriptor(Value, Reason);
  if (Value.starts_with("tcp:")) return OpenTcp(Value, Reason);
  return OpenDevice(Value, Reason);
}
