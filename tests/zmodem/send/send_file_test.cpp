// The sender's per-file session: result codes, the node status, the start of
// the session, the receiver's ZRINIT, the CRC agreed and the end of the batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/wait.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"
#include "zmodem/send/send_file.h"

using namespace zwire;

namespace {

// Eight CAN bytes, then ten backspaces. The tests below take a backspace in the raw text as the
// mark of this sequence, since CAN is also ZDLE and so starts ordinary frames.
const std::string CancelSequence = std::string(8, '\x18') + std::string(10, '\x08');

}  // namespace

// In all but the last case the sender gives up before it writes a byte. The last gets as far as
// the handshake, so it alone leaves a node record and ends in the cancel sequence.
TEST_F(SenderTest, FailuresBeforeTheOfferGiveTheirResultCodes) {
  struct Case {
    const char* Name;
    std::function<void(SenderTest&)> Prepare;
    std::string File;  // relative to the board; empty: the empty name
    uint16_t Port;
    int16_t Result;
    const char* Shown;
    bool Announced;    // NODE.1 written
    std::string Raw;   // raw bytes on the line
    FileReason Reason; // of the failed record; Unknown: no record (the empty name)
  };
  // The file goes away after the lookup, while the receiver answers.
  auto RemoveBeforeOpen = [](SenderTest& T) {
    // The answer runs later, during Send, so it holds the fixture by reference; the fixture
    // outlives the case.
    T.Receiver.Answer = [&T](const Event& E) {
      // ZRQINIT goes out after the lookup and before the open. Removing the file here and still
      // answering as usual lets the handshake succeed, so the open is the step that fails.
      if (E.Kind == Event::Header && E.Type == ZRQINIT) std::filesystem::remove(T.PathOf("A.TXT"));
      return T.Receiver.DefaultAnswer(E);
    };
  };
  // The sizes sit on the limits: 2 GiB is 2147483648, one more than a signed 32-bit count holds,
  // and 4 GiB is one more than an unsigned one holds. At 4 GiB and above the message blames ZModem
  // instead of the door.
  const Case Cases[] = {
      {"no port", [](SenderTest&) {}, "A.TXT", 0, SendNoPort, "No comport!", false, "",
       FileReason::NoPort},
      {"no carrier", [](SenderTest&) { SetMemoryLineCarrier(false); }, "A.TXT", 1, SendNoCarrier,
       "Lost carrier", false, "", FileReason::LostCarrier},
      {"missing", [](SenderTest&) {}, "MISSING.TXT", 1, SendNotFound, "Unable to find/open file",
       false, "", FileReason::NotFound},
      {"empty name", [](SenderTest&) {}, "", 1, SendNotFound, "Unable to find/open file", false,
       "", FileReason::Unknown},
      {"2 GiB", [](SenderTest& T) { std::filesystem::resize_file(T.PathOf("HUGE.BIN"), 1ull << 31); },
       "HUGE.BIN", 1, SendTooLarge, "File too large for this door", false, "",
       FileReason::TooLargeForDoor},
      {"4 GiB", [](SenderTest& T) { std::filesystem::resize_file(T.PathOf("HUGE.BIN"), 1ull << 32); },
       "HUGE.BIN", 1, SendTooLarge, "File too large for ZModem", false, "",
       FileReason::TooLargeForZmodem},
      {"5 GiB", [](SenderTest& T) { std::filesystem::resize_file(T.PathOf("HUGE.BIN"), 5ull << 30); },
       "HUGE.BIN", 1, SendTooLarge, "File too large for ZModem", false, "",
       FileReason::TooLargeForZmodem},
      {"gone before the open", RemoveBeforeOpen, "A.TXT", 1, SendOpenFailed,
       "Failure to open file", true, "rz\r" + CancelSequence, FileReason::OpenFailed},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    // A node record left by an earlier case would make Announced look true here.
    std::filesystem::remove(PathOf("NODE.1"));
    MakeFile("A.TXT", "hello");
    MakeFile("HUGE.BIN", "");
    // Runs after both files are made, because the cases resize HUGE.BIN, which has to exist for
    // that.
    C.Prepare(*this);
    // The empty name is passed on as it is, not joined to the board's path.
    std::string Name = C.File.empty() ? "" : PathOf(C.File);
    EXPECT_EQ(Send(Name, 57600, true, C.Port), C.Result);
    EXPECT_EQ(Shown, std::vector<std::string>{C.Shown});
    EXPECT_EQ(Receiver.RawText(), C.Raw);
    EXPECT_TRUE(Receiver.Headers(ZFILE).empty());
    EXPECT_TRUE(Receiver.Headers(ZFIN).empty());
    EXPECT_EQ(!NodeRecord().empty(), C.Announced);
    auto Log = LogRecords();
    // Without a record there is no Log[0] to look at, so this case ends here.
    if (C.File.empty()) {
      EXPECT_TRUE(Log.empty()) << "a blank line names no file";
      continue;
    }
    ASSERT_EQ(Log.size(), 1u) << "one failed record";
    EXPECT_EQ(Log[0].Direction, 0);
    EXPECT_EQ(Log[0].FilePath, "\\" + C.File);
    EXPECT_EQ(Log[0].ByteCount, 0);
    EXPECT_EQ(Log[0].Skipped, 0);
    EXPECT_EQ(Log[0].Failed, 1);
    EXPECT_EQ(Transfer.Reason, C.Reason);
  }
}

// With mode 0444 an ordinary user cannot open the file for writing, so the send has to manage with
// read access. The mode is read again afterwards to show that it was not changed on the way.
TEST_F(SenderTest, AReadOnlyFileIsSentAndLeftAsItWas) {
  MakeFile("RO.TXT", "read only");
  chmod(PathOf("RO.TXT").c_str(), 0444);
  EXPECT_EQ(Send(PathOf("RO.TXT")), SendComplete);
  EXPECT_EQ(Receiver.File, "read only");
  struct stat Info {};
  ASSERT_EQ(stat(PathOf("RO.TXT").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0444u);
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].ByteCount, 9);
  EXPECT_EQ(Log[0].Failed, 0);
}

// The receiver stays silent, so the length of the whole call shows the time-out at work, not only
// the value stored in Engine.
TEST_F(SenderTest, ReceiveTimeoutAndEstimateFollowTheLineSpeed) {
  struct Case {
    int32_t Speed;
    int16_t Timeout;
    uint16_t Estimate;  // for 12345 bytes
  };
  // The estimate is ten bits a byte over the speed, cut to whole seconds: 123450 / 300 = 411.5
  // gives 411. The time-out grows as the line slows, stays at 180 from 1885 upwards and stops at
  // 32767, the largest int16_t, for speed 9. Zero and negative speeds take 180 and no estimate.
  const Case Cases[] = {{110, 3102, 1122}, {300, 1137, 411}, {600, 568, 205}, {1200, 284, 102},
                        {1884, 181, 65},   {1885, 180, 65},  {2400, 180, 51}, {57600, 180, 2},
                        {9, 32767, 0},     {0, 180, 0},      {-300, 180, 0}};
  MakeFile("EST.BIN", PatternBytes(12345));
  for (const auto& C : Cases) {
    SCOPED_TRACE("speed " + std::to_string(C.Speed));
    NextCase();
    Receiver.Answer = [](const Event&) { return std::string(); };  // a receiver that never answers
    uint32_t Before = ReadTickCount();
    EXPECT_EQ(Send(PathOf("EST.BIN"), C.Speed), SendNoReceiver);
    EXPECT_EQ(Engine.RxTimeout, C.Timeout);
    EXPECT_EQ(Transfer.EstimatedSeconds, C.Estimate);
    // Leaves out only speed 9, whose time-out is 32767; there just the stored values are checked.
    // For the others the wait may run at most three ticks over.
    if (C.Timeout <= 3102) {
      uint32_t Waited = ReadTickCount() - Before;
      EXPECT_GE(Waited, uint32_t(C.Timeout));
      EXPECT_LE(Waited, uint32_t(C.Timeout) + 3);
    }
    EXPECT_TRUE(Receiver.Headers(ZFILE).empty());
    EXPECT_EQ(Receiver.RawText(), "rz\r") << "no cancel sequence, no ZFIN";
  }
}

// The file lies in a subdirectory and has a name of mixed case. The node record, Transfer and the
// log keep the case and drop the directory; only the name in the offer is put in lower case.
TEST_F(SenderTest, SessionAnnouncesTheBareNameAndOffersItInLowerCase) {
  MakeFile("sub/MiXed.Txt", "12345");
  chmod(PathOf("sub/MiXed.Txt").c_str(), 0600);
  ASSERT_EQ(Send(PathOf("sub/MiXed.Txt")), SendComplete);
  EXPECT_EQ(Receiver.RawText().substr(0, 3), "rz\r");
  ASSERT_FALSE(Receiver.Events.empty());
  auto Rqinit = Receiver.Headers(ZRQINIT);
  ASSERT_EQ(Rqinit.size(), 1u);
  EXPECT_EQ(Rqinit[0]->Format, 'B');
  EXPECT_EQ(Rqinit[0]->Position, 0u);
  std::string Info = Receiver.FileInfo;
  // The length is given because the name holds a 00h, at which a plain literal would end. After
  // the size 5 and a blank comes the first digit of the octal time, a 0.
  const std::string Start = std::string("mixed.txt\0", 10) + "5 0";
  EXPECT_EQ(Info.substr(0, Start.size()), Start);
  // The time depends on when the file was made, so its digits are stepped over and the fixed text
  // behind them is compared. There 100600 is the regular-file type with the 0600 set above, in
  // octal.
  size_t TimeEnd = Info.find_first_not_of("01234567", Start.size());
  ASSERT_NE(TimeEnd, std::string::npos);
  EXPECT_EQ(Info.substr(TimeEnd), std::string(" 100600 0 1 5\0", 14))
      << "an octal time, then mode, serial, what is left and 00h";
  std::string Node = NodeRecord();
  ASSERT_EQ(Node.size(), 106u);
  EXPECT_EQ(uint8_t(Node[71]), 11);
  // Byte 72 holds the length of the text that starts at 73. The number in brackets is the file
  // counter before this file raised it from 1 to 2.
  EXPECT_EQ(Node.substr(73, uint8_t(Node[72])), "MiXed.Txt (1)");
  EXPECT_EQ(Transfer.FileName, "MiXed.Txt");
  EXPECT_EQ(Transfer.FileSize, 5);
  EXPECT_EQ(FileStartCalls, 1);
  EXPECT_EQ(Engine.FileCounter, 2);
  EXPECT_EQ(Receiver.File, "12345");
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].FilePath, "\\MiXed.Txt");
}

// CRC-32 is used only if the receiver offers CANFC32 and the door allows it; either one missing
// gives CRC-16.
TEST_F(SenderTest, TheCrcOfZrinitHoldsForEveryBinaryFrameOfTheFile) {
  struct Case {
    uint8_t Flags;
    bool AllowCrc32;
    bool Crc32;
  };
  const Case Cases[] = {{CANFC32, true, true}, {0, true, false}, {CANFC32, false, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Flags) + (C.AllowCrc32 ? " allowed" : " not allowed"));
    NextCase();
    Receiver.InitFlags = C.Flags;
    Engine.AllowCrc32 = C.AllowCrc32;
    std::vector<std::string> Kinds;
    OnProgress = [&] { Kinds.push_back(Transfer.CrcKind); };
    std::string Content = PatternBytes(3000);
    MakeFile("CRC.BIN", Content);
    bool Resent = false;  // one ZRPOS in the middle: frames after a header read too
    Receiver.Answer = [&](const Event& E) {
      // The first ZEOF is answered with a step back to 1000, so the last 2000 of the 3000 bytes go
      // out again under a new ZDATA. Resent lets the second ZEOF through; without it the file
      // would never end.
      if (E.Kind == Event::Header && E.Type == ZEOF && !Resent) {
        Resent = true;
        return HexHeaderAt(ZRPOS, 1000);
      }
      return Receiver.DefaultAnswer(E);
    };
    ASSERT_EQ(Send(PathOf("CRC.BIN")), SendComplete);
    size_t Binary = 0;
    for (const Event& E : Receiver.Events) {
      // Hex headers carry CRC-16 whatever was agreed, and raw bytes carry none, so neither says
      // anything about the choice.
      if (E.Kind == Event::Raw || (E.Kind == Event::Header && E.Format == 'B')) continue;
      ++Binary;
      EXPECT_EQ(E.Crc32, C.Crc32) << "frame type " << int(E.Type);
      EXPECT_TRUE(E.CrcGood) << "frame type " << int(E.Type);
    }
    // Shows that the loop above had frames to check and did not pass on an empty list.
    EXPECT_GT(Binary, 10u);
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
    for (const auto& Kind : Kinds) EXPECT_EQ(Kind, C.Crc32 ? "CRC-32" : "CRC-16");
    EXPECT_EQ(Receiver.File, Content);
    // The callback refers to Kinds, which ends with this round.
    OnProgress = nullptr;
  }
}

// The control characters that went out bare, outside the hex headers and the
// start string: every byte of 00h-1Fh or 80h-9Fh that is not a ZDLE, and every
// ZDLE followed by one of them. A bare XON is left out: one follows every
// subpacket ended by ZCRCW, and any XON of the data is escaped in both forms.
size_t BareControls(const std::string& Wire) {
  // Dropping the high bit folds 80h-9Fh onto 00h-1Fh: 93h becomes 13h and counts, while 7Fh stays
  // above 20h and does not.
  auto IsControl = [](uint8_t B) { return (B & 0x7F) < 0x20; };
  // The literal is split because \x18B would be read as one hex escape.
  const std::string HexStart = "**\x18" "B";
  // The start string ends in a CR, which would count as a bare control.
  size_t Bare = 0, Pos = Wire.rfind("rz\r", 0) == 0 ? 3 : 0;
  while (Pos < Wire.size()) {
    if (Wire.compare(Pos, HexStart.size(), HexStart) == 0) {
      // Type, four position bytes and two CRC bytes make seven bytes, so 14 digits. The XON after
      // them is optional, hence the test on the next line.
      Pos += HexStart.size() + 14 + 2;  // the digits, CR and LF
      if (Pos < Wire.size() && Wire[Pos] == XON) ++Pos;
      continue;
    }
    uint8_t B = Wire[Pos++];
    // A properly escaped control follows its ZDLE as a printable byte, 18h as 58h, and is not
    // counted. A control left as it is behind a ZDLE is counted once.
    if (B == ZDLE && Pos < Wire.size()) B = Wire[Pos++];
    Bare += IsControl(B) && B != XON;
  }
  return Bare;
}

// The received file is the same with or without ESCCTL, since the receiver undoes the escapes. The
// difference shows only in the bytes on the line, which BareControls counts.
TEST_F(SenderTest, EscctlInZrinitEscapesEveryControlCharacterOfTheFile) {
  struct Case {
    uint8_t Flags;
    bool Escaped;
  };
  // In turn, so that each ZRINIT sets the escapes afresh.
  const Case Cases[] = {{CANFC32 | ESCCTL, true}, {CANFC32, false}, {ESCCTL, true}, {0, false}};
  const std::string Content = PatternBytes(5000, 9);
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Flags));
    NextCase();
    Receiver.InitFlags = C.Flags;
    MakeFile("ALL.BIN", Content);
    ASSERT_EQ(Send(PathOf("ALL.BIN")), SendComplete);
    EXPECT_EQ(Receiver.File, Content);
    EXPECT_EQ(Receiver.FileInfo.substr(0, 8), std::string("all.bin\0", 8));
    for (const Event& E : Receiver.Events) {
      EXPECT_TRUE(E.Kind == Event::Raw || E.CrcGood) << "frame type " << int(E.Type);
    }
    size_t Bare = BareControls(MemoryLineOutput());
    if (C.Escaped) {
      EXPECT_EQ(Bare, 0u);
    } else {
      // 64 of the 256 byte values are controls, so evenly spread data of 5000 bytes would hold
      // about 1250. The bound is lower because some are escaped in either form.
      EXPECT_GT(Bare, 1000u) << "only the bytes that are always escaped are";
    }
  }
}

// Nine stray headers still leave room for the ZRINIT behind them. The tenth uses up the budget,
// and the session ends with no receiver although a ZRINIT follows.
TEST_F(SenderTest, HeadersBeforeZrinitAreAnsweredWithinABudgetOfTen) {
  struct Case {
    const char* Name;
    std::string Before;        // what the receiver sends ahead of its ZRINIT
    bool WithZrinit;
    int16_t Result;
    uint8_t SentType;          // the hex header the sender answers with
    size_t SentCount;          // how many of those it sends in all
  };
  std::string NineNaks, TenNaks;
  for (int I = 0; I < 9; ++I) NineNaks += HexHeaderAt(ZNAK, 0);
  TenNaks = NineNaks + HexHeaderAt(ZNAK, 0);
  // A ZCOMMAND is answered with a fresh ZRQINIT, which makes two with the opening one. A ZRQINIT
  // that names ZCOMMAND gets no ZNAK, while any other gets one.
  const Case Cases[] = {
      {"challenge", HexHeaderAt(ZCHALLENGE, 0x12345678), true, SendComplete, ZACK, 1},
      {"command", HexHeaderAt(ZCOMMAND, 0), true, SendComplete, ZRQINIT, 2},
      {"ZRQINIT of a command", HexHeader(ZRQINIT, 0, 0, 0, ZCOMMAND), true, SendComplete, ZNAK, 0},
      {"other ZRQINIT", HexHeader(ZRQINIT, 0, 0, 0, 0), true, SendComplete, ZNAK, 1},
      {"nine others", NineNaks, true, SendComplete, ZNAK, 9},
      {"ten others", TenNaks, true, SendNoReceiver, ZNAK, 10},
      {"cancel", std::string(6, '\x18'), true, SendNoReceiver, ZNAK, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    MakeFile("B.TXT", "data");
    bool First = true;
    Receiver.Answer = [&](const Event& E) {
      // Only the first ZRQINIT gets the stray headers. In the command case the sender repeats its
      // ZRQINIT, and answering that with another ZCOMMAND would keep the two going round.
      if (E.Kind == Event::Header && E.Type == ZRQINIT && First) {
        First = false;
        return C.Before + (C.WithZrinit ? ZrinitHeader(CANFC32, 0) : "");
      }
      return Receiver.DefaultAnswer(E);
    };
    EXPECT_EQ(Send(PathOf("B.TXT")), C.Result);
    auto Sent = Receiver.Headers(C.SentType);
    EXPECT_EQ(Sent.size(), C.SentCount);
    for (const Event* E : Sent) EXPECT_EQ(E->Format, 'B');
    if (C.SentType == ZACK && !Sent.empty()) {
      // The ZACK has to return the number of the challenge unchanged.
      EXPECT_EQ(Sent[0]->Position, 0x12345678u);
    }
    if (C.Result == SendComplete) EXPECT_EQ(Receiver.File, "data");
    else EXPECT_TRUE(Receiver.Headers(ZFILE).empty());
    EXPECT_EQ(Receiver.RawText().find('\x08'), std::string::npos) << "no cancel sequence";
  }
}

// A skipped last file still closes the batch, and a complete file that is not the last leaves it
// open for the next.
TEST_F(SenderTest, BatchEndsWithZfinAndOverAndOutAfterTheLastFileOnly) {
  struct Case {
    const char* Name;
    bool Last;
    bool Skip;
    int16_t Result;
    size_t Zfins;
  };
  const Case Cases[] = {{"last", true, false, SendComplete, 1},
                        {"not last", false, false, SendComplete, 0},
                        {"last, skipped", true, true, SendSkipped, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    MakeFile("END.TXT", PatternBytes(1500));
    Receiver.Answer = [&](const Event& E) {
      if (C.Skip && E.Kind == Event::Subpacket && E.Type == ZFILE) return HexHeaderAt(ZSKIP, 0);
      return Receiver.DefaultAnswer(E);
    };
    EXPECT_EQ(Send(PathOf("END.TXT"), 57600, C.Last), C.Result);
    auto Zfin = Receiver.Headers(ZFIN);
    ASSERT_EQ(Zfin.size(), C.Zfins);
    if (!Zfin.empty()) {
      EXPECT_EQ(Zfin[0]->Format, 'C');
      if (!C.Skip) {
        EXPECT_EQ(Zfin[0]->Position, 1500u) << "the final offset";
      }
      std::string Raw = Receiver.RawText();
      EXPECT_EQ(Raw.substr(Raw.size() - 2), "OO");
    }
  }
}

// The file has already been taken when the ending goes wrong, so the result stays SendComplete.
// ZFIN goes out once and is repeated 20 times, 21 in all, and the closing OO is held back because
// no ZFIN came in return.
TEST_F(SenderTest, ReceiverThatNeverAnswersZfinWithZfinIsLeftAfterABound) {
  MakeFile("Z.TXT", "z");
  Receiver.Answer = [&](const Event& E) {
    if (E.Kind == Event::Header && E.Type == ZFIN) return HexHeaderAt(ZNAK, 0);
    return Receiver.DefaultAnswer(E);
  };
  EXPECT_EQ(Send(PathOf("Z.TXT")), SendComplete);
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 21u);
  EXPECT_EQ(Receiver.RawText().find("OO"), std::string::npos);
}

// There is no NextCase between the two sends, so headers, raw text, log and file counter add up
// over both. Each file opens with its own start string and ZRQINIT, but the one ZFIN and OO come
// after the second, which is sent as the last.
TEST_F(SenderTest, EachFileIsASessionOfItsOwn) {
  MakeFile("ONE.TXT", "first");
  MakeFile("TWO.TXT", "second");
  EXPECT_EQ(Send(PathOf("ONE.TXT"), 57600, false), SendComplete);
  EXPECT_EQ(Send(PathOf("TWO.TXT"), 57600, true), SendComplete);
  EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 2u);
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
  std::string Raw = Receiver.RawText();
  EXPECT_EQ(Raw, "rz\rrz\rOO");
  EXPECT_EQ(Receiver.File, "second");
  EXPECT_EQ(Engine.FileCounter, 3);
  std::string Node = NodeRecord();
  EXPECT_EQ(Node.substr(73, uint8_t(Node[72])), "TWO.TXT (2)");
  EXPECT_EQ(LogRecords().size(), 2u);
}
