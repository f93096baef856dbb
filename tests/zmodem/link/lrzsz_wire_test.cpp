// The link layer against a real peer: this layer's headers and subpackets,
// driven by hand through one file each way, with lrzsz's sz sending and its rz
// receiving over a socketpair, in both CRC forms. Proves that what is read and
// written here is what another ZModem program writes and reads.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/pc/clock.h"
#include "platform/lines/com_lines.h"
#include "serial/com.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_board.h"
#include "zmodem/link/constants.h"
#include "zmodem/link/file_info.h"
#include "zmodem/link/headers.h"
#include "zmodem/link/input.h"
#include "zmodem/link/state.h"
#include "zmodem/link/subpackets.h"

namespace {

std::string FileContent() {
  std::string Bytes;
  for (int I = 0; I < 256 * 8; ++I) Bytes += char(I);  // every byte value, ZDLE and XON included
  std::mt19937 Random(5);
  for (int I = 0; I < 6000; ++I) Bytes += char(Random());
  return Bytes;
}

class LrzszWire : public ::testing::TestWithParam<bool> {
 protected:
  TempBoard Board;
  int Pair[2] = {-1, -1};
  RunningProcess Peer;

  void StartPeer(const std::vector<std::string>& Argv) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
    ProcessOptions Options;
    Options.StdinFd = Options.StdoutFd = Pair[1];
    Options.Environment = {"TZ=UTC"};
    Options.Directory = Board.Directory();
    Options.TimeLimitMs = 30000;
    Peer = StartProcess(Argv[0], std::vector<std::string>(Argv.begin() + 1, Argv.end()), Options);
    close(Pair[1]);
    setenv("QVRZ_COM1", ("fd:" + std::to_string(Pair[0])).c_str(), 1);
    std::string Reason;
    ASSERT_TRUE(AttachComLine(1, Reason)) << Reason;
    UseRealClock();
    ComInit();
    ASSERT_TRUE(ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true));
    Engine = {};
    Transfer = {};
    Engine.LineSpeed = 57600;
    Engine.RxTimeout = 180;
  }

  ProcessResult EndPeer() {
    ComClose(true);
    DetachComLine(1);
    close(Pair[0]);
    return FinishProcess(Peer);
  }

  void SendHex(uint8_t Type, uint32_t Position = 0) {
    StorePosition(Position);
    SendHexHeader(Type, Engine.TxHeader);
  }
};

// The link layer receives from sz: ZRQINIT, ZFILE with its block, the data, ZEOF, ZFIN.
TEST_P(LrzszWire, ReadsWhatSzSends) {
  const bool Crc32 = GetParam();
  const std::string Content = FileContent();
  Board.WriteFile("Sample.Bin", Content);
  StartPeer({"sz", "-q", "Sample.Bin"});

  ASSERT_EQ(GetHeader(Engine.RxHeader), ZRQINIT);
  SendHexHeader(ZRINIT, ZHeader{0, 0, 0, uint8_t(CANFDX | CANOVIO | (Crc32 ? CANFC32 : 0))});
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZFILE);
  EXPECT_EQ(Engine.RxHeaderFormat, Crc32 ? ZBIN32 : ZBIN);
  ASSERT_EQ(ReceiveData(Engine.RxBuffer, RxBufferSize), FrameEndFlag + ZCRCW);
  IncomingFileInfo Info = ReadFileInfo(Engine.RxBuffer, Engine.RxCount);
  EXPECT_EQ(Info.Name, "SAMPLE.BIN");
  EXPECT_EQ(Info.Size, int32_t(Content.size()));

  SendHex(ZRPOS, 0);
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZDATA);
  EXPECT_EQ(Engine.RxPosition, 0);
  std::string Received;
  for (int16_t End = 0; End != FrameEndFlag + ZCRCE && End != FrameEndFlag + ZCRCW;) {
    End = ReceiveData(Engine.RxBuffer, RxBufferSize);
    ASSERT_GE(End, FrameEndFlag + ZCRCE) << "after " << Received.size() << " bytes";
    Received.append(reinterpret_cast<char*>(Engine.RxBuffer), Engine.RxCount);
    if (End == FrameEndFlag + ZCRCQ || End == FrameEndFlag + ZCRCW)
      SendHex(ZACK, uint32_t(Received.size()));
  }
  EXPECT_EQ(Transfer.CrcKind, Crc32 ? "CRC-32" : "CRC-16");
  EXPECT_TRUE(Received == Content) << Received.size() << " bytes";
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZEOF);
  EXPECT_EQ(Engine.RxPosition, int32_t(Content.size()));

  SendHex(ZRINIT);
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZFIN);
  SendHex(ZFIN);
  // sz closes the line right after its "OO": the bytes come before the hang-up.
  EXPECT_EQ(ReadByteTimed(36), OverAndOut);
  EXPECT_EQ(ReadByteTimed(36), OverAndOut);
  ProcessResult Result = EndPeer();
  EXPECT_TRUE(Result.Exited && Result.ExitCode == 0) << Result.Stderr;
  EXPECT_EQ(Transfer.ErrorCount, 0);
}

// The link layer sends to rz: the session of a sender, header by header.
TEST_P(LrzszWire, WritesWhatRzReceives) {
  const bool Crc32 = GetParam();
  const std::string Content = FileContent();
  const uint32_t Time = PackDosTime({2021, 6, 15, 13, 45, 30});
  StartPeer({"rz", "-q", "-y"});

  // rz opens with ZRINIT unasked (a ZRQINIT would only draw a second one).
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
  ASSERT_TRUE(Engine.RxHeader[ZF0] & CANFC32) << "rz offers 32-bit CRCs";
  Engine.TxCrc32 = Crc32;

  SendBinHeader(ZFILE, ZHeader{});
  int16_t Length = BuildFileInfo({"OUT.DAT", int32_t(Content.size()), Time}, Engine.TxBuffer);
  SendData(Engine.TxBuffer, Length, ZCRCW);
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZRPOS);
  ASSERT_EQ(Engine.RxPosition, 0);

  StorePosition(0);
  SendBinHeader(ZDATA, Engine.TxHeader);
  const auto* Data = reinterpret_cast<const uint8_t*>(Content.data());
  for (size_t At = 0; At < Content.size(); At += 1024) {
    size_t Size = std::min<size_t>(1024, Content.size() - At);
    SendData(Data + At, int16_t(Size), At + Size == Content.size() ? ZCRCE : ZCRCG);
  }
  StorePosition(uint32_t(Content.size()));
  SendBinHeader(ZEOF, Engine.TxHeader);
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZRINIT);
  SendBinHeader(ZFIN, ZHeader{});
  ASSERT_EQ(GetHeader(Engine.RxHeader), ZFIN);
  SendRawByte(OverAndOut);
  SendRawByte(OverAndOut);
  ProcessResult Result = EndPeer();
  EXPECT_TRUE(Result.Exited && Result.ExitCode == 0) << Result.Stderr;

  EXPECT_TRUE(Board.ReadFile("out.dat") == Content);
  struct stat Info {};
  ASSERT_EQ(stat(Board.PathOf("out.dat").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mtime, 1623764730) << "2021-06-15 13:45:30 taken as UTC";
}

INSTANTIATE_TEST_SUITE_P(BothCrcForms, LrzszWire, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Crc32" : "Crc16"; });

}  // namespace
