// A terminal line is put in the raw mode that a transfer needs: no flow
// control, translation, stripping, echo, line editing or signals of the
// terminal's own, 8 data bits. A terminal the door was handed (stdio, fd:N)
// gets its mode back when the line closes.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/lines/open_line.h"

namespace {

struct FlagCase {
  const char* Name;
  tcflag_t termios::*Field;
  tcflag_t Bits;
};
const FlagCase CookedFlags[] = {
    {"IXON", &termios::c_iflag, IXON},     {"IXOFF", &termios::c_iflag, IXOFF},
    {"ICRNL", &termios::c_iflag, ICRNL},   {"ISTRIP", &termios::c_iflag, ISTRIP},
    {"INLCR", &termios::c_iflag, INLCR},   {"IGNCR", &termios::c_iflag, IGNCR},
    {"OPOST", &termios::c_oflag, OPOST},   {"ECHO", &termios::c_lflag, ECHO},
    {"ICANON", &termios::c_lflag, ICANON}, {"ISIG", &termios::c_lflag, ISIG},
    {"IEXTEN", &termios::c_lflag, IEXTEN}, {"PARENB", &termios::c_cflag, PARENB},
};

// A pty whose slave starts with every cooked flag set (and 7 data bits where
// the terminal takes them).
class RawTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(grantpt(Master), 0);
    ASSERT_EQ(unlockpt(Master), 0);
    Slave = ptsname(Master);
    Watch = open(Slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(Watch, 0);
    ASSERT_EQ(tcgetattr(Watch, &Cooked), 0);
    cfmakeraw(&Cooked);
    for (const FlagCase& Case : CookedFlags) Cooked.*Case.Field |= Case.Bits;
    Cooked.c_cflag = (Cooked.c_cflag & ~CSIZE) | CS7;
    ASSERT_EQ(tcsetattr(Watch, TCSANOW, &Cooked), 0);
    Cooked = Mode();  // a pty keeps 8 bits without parity whatever it is told
  }
  void TearDown() override {
    close(Watch);
    close(Master);
  }
  termios Mode() const {
    termios Now{};
    EXPECT_EQ(tcgetattr(Watch, &Now), 0);
    return Now;
  }
  void ExpectRaw() const {
    termios Raw = Mode();
    for (const FlagCase& Case : CookedFlags) EXPECT_EQ(Raw.*Case.Field & Case.Bits, 0u) << Case.Name;
    EXPECT_EQ(Raw.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(Raw.c_cc[VMIN], 1);
    EXPECT_EQ(Raw.c_cc[VTIME], 0);
  }
  int Master = -1, Watch = -1;
  std::string Slave;
  termios Cooked{};
};

}  // namespace

TEST_F(RawTerminal, ADeviceLineLosesEveryCookedFlagAndGetsCs8) {
  std::string Reason;
  auto Line = OpenHostLine(Slave, Reason);
  ASSERT_TRUE(Line) << Reason;
  ExpectRaw();
}

TEST_F(RawTerminal, AHandedOverTerminalGetsItsModeBack) {
  std::string Reason;
  auto Line = OpenHostLine("telnet:fd:" + std::to_string(Watch), Reason);
  ASSERT_TRUE(Line) << Reason;
  ExpectRaw();
  Line.reset();
  termios After = Mode();
  for (const FlagCase& Case : CookedFlags)
    EXPECT_EQ(After.*Case.Field & Case.Bits, Cooked.*Case.Field & Case.Bits) << Case.Name;
  EXPECT_EQ(After.c_cflag & CSIZE, Cooked.c_cflag & CSIZE);
}
