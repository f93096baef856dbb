// Bytes through the driver and the emulated UART on the in-memory line.
#include "tests/serial/com_fixture.h"

using ComTransfer = ComFixture;

TEST_F(ComTransfer, ReceivesFedBytesInOrder) {
  OpenCom1();
  FeedMemoryLine("hello\x91\x93");
  LetBytesArrive();
  EXPECT_EQ(ReadRing(), "hello\x91\x93");
}

TEST_F(ComTransfer, SendsWrittenBytes) {
  OpenCom1();
  for (char C : std::string("rz\r")) ComWriteChar(uint8_t(C));
  EXPECT_EQ(TakeMemoryLineOutput(), "rz\r");
}
