// Telling the caller's line by what the kernel says of it.
//
// Two descriptors reach the same line when they name the same thing: for a
// character device (a terminal) its device number, and for a pty's master side
// also the pty's number, since every master has the same device number; for a
// socket, pipe or file its inode. An open /dev/tty reports the number of
// /dev/tty itself, not of the terminal it reaches, so it stands for the
// controlling terminal, whose number /proc/self/stat gives. A terminal whose
// session is the door's own is the controlling terminal, whatever node it was
// opened by; that holds even where /proc is not mounted.
#include "platform/lines/caller_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/lines/com_lines.h"
#include "platform/pc/ports.h"

CallerLineState CallerLine;

namespace {

const dev_t AnyControllingTerminal = makedev(5, 0);
const dev_t PtyMultiplexer = makedev(5, 2);

struct FileIdentity {
  bool Known = false;
  bool Device = false;  // a character device: Number is its device number
  dev_t Number = 0;     // the device number, or the file system's
  uint64_t Item = 0;    // the inode, or a pty master's pty number + 1
};

// The controlling terminal's device number from /proc/self/stat, 0 when the
// door has none or it cannot be told.
dev_t ControllingTerminalDevice() {
  FILE* Stat = fopen("/proc/self/stat", "re");
  if (!Stat) return 0;
  char Text[1024];
  size_t Length = fread(Text, 1, sizeof Text - 1, Stat);
  fclose(Stat);
  Text[Length] = 0;
  std::string_view Fields(Text, Length);
  size_t NameEnd = Fields.rfind(')');  // the program's name may hold blanks and parentheses
  int TerminalNumber = 0;
  if (NameEnd == std::string_view::npos ||
      sscanf(Text + NameEnd + 1, " %*c %*d %*d %*d %d", &TerminalNumber) != 1 || TerminalNumber == 0)
    return 0;
  unsigned Number = unsigned(TerminalNumber);
  return makedev((Number >> 8) & 0xFFF, (Number & 0xFF) | ((Number >> 12) & 0xFFF00));
}

FileIdentity IdentityOf(const struct stat& Info, int Fd) {
  FileIdentity Identity;
  if (!S_ISCHR(Info.st_mode)) {
    Identity = {true, false, Info.st_dev, uint64_t(Info.st_ino)};
    return Identity;
  }
  Identity.Device = true;
  Identity.Number = Info.st_rdev == AnyControllingTerminal ? ControllingTerminalDevice() : Info.st_rdev;
  Identity.Known = Identity.Number != 0;
  unsigned PtyNumber = 0;
  if (Identity.Number == PtyMultiplexer && Fd >= 0 && ioctl(Fd, TIOCGPTN, &PtyNumber) == 0)
    Identity.Item = uint64_t(PtyNumber) + 1;
  return Identity;
}

FileIdentity IdentityOfDescriptor(int Fd) {
  struct stat Info {};
  if (fstat(Fd, &Info) != 0) return {};
  return IdentityOf(Info, Fd);
}

bool Same(const FileIdentity& A, const FileIdentity& B) {
  return A.Known && B.Known && A.Device == B.Device && A.Number == B.Number && A.Item == B.Item;
}

bool IsControllingTerminal(int Fd) {
  pid_t Session = getsid(0);
  return Session > 0 && isatty(Fd) && tcgetsid(Fd) == Session;
}

// The line as its binding names it: up to two descriptors, or a device path
// (empty for a connection the door makes itself).
struct LineBinding {
  int Fds[2] = {-1, -1};
  std::string Path;
};

LineBinding BindingOfPort() {
  LineBinding Binding;
  if (CallerLine.Port == 0) return Binding;
  std::string Name = ComLineName(CallerLine.Port);
  std::string_view Value = Name;
  if (Value.starts_with("telnet:")) Value.remove_prefix(7);
  if (Value == "stdio") {
    Binding.Fds[0] = STDIN_FILENO;
    Binding.Fds[1] = STDOUT_FILENO;
  } else if (Value.starts_with("fd:")) {
    int Fd = -1;
    std::string_view Number = Value.substr(3);
    auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Fd);
    if (Error == std::errc() && End == Number.data() + Number.size()) Binding.Fds[0] = Fd;
  } else if (!Value.starts_with("tcp:")) {
    Binding.Path = std::string(Value);
  }
  return Binding;
}

// What the line is, one identity per descriptor or path it is reached by.
int LineIdentities(const LineBinding& Binding, FileIdentity (&Identities)[2]) {
  int Count = 0;
  for (int Fd : Binding.Fds)
    if (Fd >= 0) Identities[Count++] = IdentityOfDescriptor(Fd);
  struct stat Info {};
  if (!Binding.Path.empty() && stat(Binding.Path.c_str(), &Info) == 0) Identities[Count++] = IdentityOf(Info, -1);
  return Count;
}

bool BindingIsControllingTerminal(const LineBinding& Binding) {
  for (int Fd : Binding.Fds)
    if (Fd >= 0 && IsControllingTerminal(Fd)) return true;
  FileIdentity Terminal{true, true, ControllingTerminalDevice(), 0};
  Terminal.Known = Terminal.Number != 0;
  FileIdentity Identities[2];
  int Count = LineIdentities(Binding, Identities);
  for (int Index = 0; Index < Count; ++Index)
    if (Same(Identities[Index], Terminal)) return true;
  return false;
}

}  // namespace

void ChooseCallerLine(uint16_t Port) { CallerLine.Port = Port >= 1 && Port <= UartCount ? Port : 0; }

bool IsCallerLine(int Fd) {
  if (CallerLine.Port == 0 || Fd < 0) return false;
  LineBinding Binding = BindingOfPort();
  if (Fd == Binding.Fds[0] || Fd == Binding.Fds[1]) return true;
  if (IsControllingTerminal(Fd) && BindingIsControllingTerminal(Binding)) return true;
  FileIdentity Identity = IdentityOfDescriptor(Fd);
  FileIdentity Identities[2];
  int Count = LineIdentities(Binding, Identities);
  for (int Index = 0; Index < Count; ++Index)
    if (Same(Identities[Index], Identity)) return true;
  return false;
}

bool CallerLineIsControllingTerminal() { return BindingIsControllingTerminal(BindingOfPort()); }
