// The telnet line over a scripted inner line: what the door gets from a telnet
// stream (commands split anywhere between reads), what it answers, and how its
// own bytes go out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "platform/lines/open_line.h"
#include "platform/lines/telnet_line.h"

namespace {

using Bytes = std::vector<uint8_t>;

// TELNET command bytes, then option numbers. Each command follows an IAC; DO, DONT, WILL and WONT
// take one option byte after them, and SB runs until IAC SE.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t NOP = 241, AYT = 246, GA = 249;
constexpr uint8_t BINARY = 0, SGA = 3, ECHO = 1, TTYPE = 24, NAWS = 31;

// The line under the telnet line: hands out queued chunks one per read and
// keeps what was written.
struct ScriptedLine : HostLine {
  // Both point into the fixture, because the telnet line owns this object and the tests still have
  // to feed it and see what it wrote.
  std::deque<Bytes>* Incoming;
  Bytes* Written;
  ScriptedLine(std::deque<Bytes>* In, Bytes* Out) : Incoming(In), Written(Out) {}
  // One read never joins two chunks, so a chunk's end is exactly where the telnet line sees its
  // input break off. What does not fit in Buffer stays at the front for the next read, and an
  // empty chunk is popped with a count of 0.
  long Read(uint8_t* Buffer, size_t Size) override {
    if (Incoming->empty()) return LineNothing;
    Bytes& Chunk = Incoming->front();
    size_t Count = std::min(Size, Chunk.size());
    std::copy_n(Chunk.begin(), Count, Buffer);
    Chunk.erase(Chunk.begin(), Chunk.begin() + long(Count));
    if (Chunk.empty()) Incoming->pop_front();
    return long(Count);
  }
  bool Write(const uint8_t* Data, size_t Size) override {
    Written->insert(Written->end(), Data, Data + Size);
    return true;
  }
  void WaitForInput(uint32_t) override {}
  void DiscardInput() override {}
  ModemSignals ReadModemSignals() override { return {}; }
};

class TelnetLineTest : public ::testing::Test {
 protected:
  // Also called by tests between cases, since negotiation state lives in the line and only a new
  // one starts fresh. Written is cleared before the wrapping, which itself sends the six bytes of
  // opening requests.
  void SetUp() override {
    Incoming.clear();
    Written.clear();
    Line = WrapInTelnet(std::make_unique<ScriptedLine>(&Incoming, &Written));
  }

  // Everything the door reads while Stream arrives in the given chunks.
  Bytes ReadAll(const std::vector<Bytes>& Chunks) {
    for (const Bytes& Chunk : Chunks) Incoming.push_back(Chunk);
    Bytes Got;
    uint8_t Buffer[4096];
    // Runs until the script is used up, not until a read brings nothing: a chunk made up of
    // commands gives the door no data, yet more may follow it.
    while (!Incoming.empty()) {
      long Count = Line->Read(Buffer, sizeof Buffer);
      Got.insert(Got.end(), Buffer, Buffer + (Count > 0 ? Count : 0));
    }
    return Got;
  }

  // What the telnet line wrote after its opening requests.
  Bytes Answers() const { return Bytes(Written.begin() + 6, Written.end()); }

  // Drops everything written before, the opening requests included. Answers() skips six bytes, so
  // after any such clear a test must compare Written itself.
  Bytes Sent(const Bytes& Data) {
    Written.clear();
    EXPECT_TRUE(Line->Write(Data.data(), Data.size()));
    return Written;
  }

  // Declared before Line, so they are destroyed after it and its pointers to them hold for its
  // whole life.
  std::deque<Bytes> Incoming;
  Bytes Written;
  std::unique_ptr<HostLine> Line;
};

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes All;
  for (const Bytes& Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
  return All;
}

struct StreamCase {
  const char* What;
  Bytes Stream;    // as it arrives, after the other side has agreed to binary
  Bytes Data;      // what the door reads
  Bytes Answers;   // what the telnet line sends back
};

// The other side's yes to both opening requests: DO accepts our WILL, and WILL accepts our DO.
const Bytes Agreed = {IAC, DO, BINARY, IAC, WILL, BINARY};

// A refusal mirrors the request: WILL gets DONT, DO gets WONT. What changes nothing gets no
// answer, which keeps two ends from answering each other for ever. Inside a subnegotiation IAC IAC
// is a parameter byte of 255 and does not end it; IAC with another command does, and that command
// is still obeyed. 254 in the plain bytes is data, as no IAC stands before it.
const StreamCase Streams[] = {
    {"plain bytes", {'a', 0, 13, 10, 13, 0, 254}, {'a', 0, 13, 10, 13, 0, 254}, {}},
    {"doubled IAC", {1, IAC, IAC, IAC, IAC, 2}, {1, 255, 255, 2}, {}},
    {"refused options", {'x', IAC, WILL, ECHO, 'y', IAC, DO, TTYPE, 'z'}, {'x', 'y', 'z'},
     {IAC, DONT, ECHO, IAC, WONT, TTYPE}},
    {"go-ahead suppressed both ways", {IAC, WILL, SGA, IAC, DO, SGA}, {},
     {IAC, DO, SGA, IAC, WILL, SGA}},
    {"repeated requests of an agreed option", {IAC, DO, BINARY, IAC, WILL, BINARY, 'k'}, {'k'}, {}},
    {"refusals of what was never on", {IAC, WONT, ECHO, IAC, DONT, NAWS, 'k'}, {'k'}, {}},
    {"subnegotiation with an IAC inside",
     {'a', IAC, SB, NAWS, 0, 80, IAC, IAC, 24, IAC, SE, 'b'}, {'a', 'b'}, {}},
    {"commands without an option", {IAC, NOP, 'a', IAC, AYT, IAC, GA, 'b'}, {'a', 'b'}, {}},
    {"subnegotiation cut short by a command", {IAC, SB, TTYPE, 1, IAC, WILL, ECHO, 'q'}, {'q'},
     {IAC, DONT, ECHO}},
};

}  // namespace

TEST_F(TelnetLineTest, AsksForBinaryBothWaysWhenOpened) {
  EXPECT_EQ(Written, (Bytes{IAC, WILL, BINARY, IAC, DO, BINARY}));
}

TEST_F(TelnetLineTest, TakesCommandsOutOfTheStreamAndAnswersThem) {
  for (const StreamCase& Case : Streams) {
    SetUp();
    ReadAll({Agreed});
    // Leaves only the answers to the case's own stream to compare.
    Written.clear();
    EXPECT_EQ(ReadAll({Case.Stream}), Case.Data) << Case.What;
    EXPECT_EQ(Written, Case.Answers) << Case.What;
  }
}

TEST_F(TelnetLineTest, FindsCommandsSplitAtAnyPointBetweenReads) {
  const Bytes Stream = Join({Agreed, {'a', IAC, IAC, 'b', IAC, WILL, ECHO, IAC, SB, NAWS, 0, 80,
                                      IAC, IAC, IAC, SE, IAC, NOP, 'c', IAC, IAC}});
  const Bytes Data = {'a', 255, 'b', 'c', 255};
  // Both ends count: at 0 and at the full size one of the chunks is empty. The cuts between fall
  // inside each pair and command, such as between the two IACs of the 255 parameter, where a
  // forgotten first IAC would turn the following IAC SE into something else.
  for (size_t Cut = 0; Cut <= Stream.size(); ++Cut) {
    SetUp();
    Bytes First(Stream.begin(), Stream.begin() + long(Cut)), Second(Stream.begin() + long(Cut), Stream.end());
    EXPECT_EQ(ReadAll({First, Second}), Data) << "cut at " << Cut;
    EXPECT_EQ(Answers(), (Bytes{IAC, DONT, ECHO})) << "cut at " << Cut;
  }
  // Now the state has to last over many reads in a row that bring no data.
  SetUp();
  std::vector<Bytes> OneByOne;
  for (uint8_t Byte : Stream) OneByOne.push_back({Byte});
  EXPECT_EQ(ReadAll(OneByOne), Data);
}

TEST_F(TelnetLineTest, APurgeStillAnswersCommandsAndKeepsACutOneWhole) {
  // The read gives 'a' and leaves the telnet line holding a lone IAC, which the WILL of the next
  // chunk completes.
  ReadAll({Agreed, {'a', IAC}});
  Written.clear();
  Incoming.push_back({WILL, ECHO, 'b', IAC, DO, TTYPE, 'c'});
  Line->DiscardInput();
  // The scripted line's own DiscardInput does nothing, so an empty queue means the telnet line
  // read the input out itself, dropping 'b' and 'c' but answering the commands.
  EXPECT_TRUE(Incoming.empty());
  EXPECT_EQ(Written, (Bytes{IAC, DONT, ECHO, IAC, WONT, TTYPE}));
  EXPECT_EQ(ReadAll({{'d', IAC, IAC}}), (Bytes{'d', 255}));
}

TEST_F(TelnetLineTest, DoublesEveryIacTheDoorSends) {
  Bytes AllValues;
  for (int Value = 0; Value < 256; ++Value) AllValues.push_back(uint8_t(Value));
  // With the 255 that ends the values this makes six IACs in a row, so twelve are expected after
  // the 255 single bytes 0 to 254.
  AllValues.insert(AllValues.end(), 5, IAC);
  Bytes Expected(AllValues.begin(), AllValues.begin() + 255);
  Expected.insert(Expected.end(), 12, IAC);
  EXPECT_EQ(Sent(AllValues), Expected);
  EXPECT_EQ(Sent({IAC}), (Bytes{IAC, IAC}));
  // No reply to the opening requests has been read here: output counts as binary until the other
  // side refuses.
  EXPECT_EQ(Sent({13, 0, 10, 'x'}), (Bytes{13, 0, 10, 'x'})) << "no CR translation in binary";
}

TEST_F(TelnetLineTest, KeepsCrIntactWhenTheOtherSideRefusesBinary) {
  ReadAll({{IAC, WONT, BINARY, IAC, DONT, BINARY}});
  EXPECT_EQ(Answers(), Bytes{}) << "refusals of our own requests are not answered";
  // Without binary, CR NUL stands for a bare CR and loses its NUL, while CR LF stays. The last CR
  // ends its chunk, so the first 0 of the next one belongs to it and is dropped; the second 0 is
  // data.
  EXPECT_EQ(ReadAll({{'a', 13, 0, 'b', 13, 10, IAC, IAC, 13}, {0, 0}}),
            (Bytes{'a', 13, 'b', 13, 10, 255, 13, 0}));
  // Every CR sent gets a NUL, even before LF: 13, 10 goes out as 13, 0, 10.
  EXPECT_EQ(Sent({13, 'x', 13, 10, IAC}), (Bytes{13, 0, 'x', 13, 0, 10, IAC, IAC}));
}

TEST_F(TelnetLineTest, AcknowledgesWhenBinaryIsTurnedOffLater) {
  ReadAll({Agreed});
  Written.clear();
  ReadAll({{IAC, DONT, BINARY, IAC, WONT, BINARY}});
  // Unlike a refusal of a pending request, this changes an option that was on, so each half is
  // answered.
  EXPECT_EQ(Written, (Bytes{IAC, WONT, BINARY, IAC, DONT, BINARY}));
  // The NUL goes out with the CR, not held until the next byte is known.
  EXPECT_EQ(Sent({13}), (Bytes{13, 0}));
}

TEST(OpenTelnetLine, WrapsTheNamedLineAndPassesItsFailuresOn) {
  int Pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
  std::string Reason;
  auto Line = OpenHostLine("telnet:fd:" + std::to_string(Pair[0]), Reason);
  ASSERT_TRUE(Line) << Reason;
  const uint8_t Out[] = {'z', IAC};
  ASSERT_TRUE(Line->Write(Out, sizeof Out));
  uint8_t Got[16];
  // Six bytes of opening requests, 'z' and the doubled IAC.
  EXPECT_EQ(read(Pair[1], Got, sizeof Got), 9);
  EXPECT_EQ(Bytes(Got, Got + 9), (Bytes{IAC, WILL, BINARY, IAC, DO, BINARY, 'z', IAC, IAC}));
  const uint8_t In[] = {IAC, IAC, 'q'};
  ASSERT_EQ(write(Pair[1], In, sizeof In), 3);
  Line->WaitForInput(1000);
  EXPECT_EQ(Line->Read(Got, sizeof Got), 2);
  EXPECT_EQ(Bytes(Got, Got + 2), (Bytes{255, 'q'}));
  // The line only borrows the descriptor, so it goes first and the test closes the socket
  // afterwards.
  Line.reset();
  close(Pair[0]);
  close(Pair[1]);

  // The reason has to name the inner line, not just the telnet prefix.
  EXPECT_FALSE(OpenHostLine("telnet:fd:nope", Reason));
  EXPECT_NE(Reason.find("fd:nope"), std::string::npos) << Reason;
  EXPECT_FALSE(OpenHostLine("telnet:", Reason));
  EXPECT_NE(Reason.find("names no line"), std::string::npos) << Reason;
}
