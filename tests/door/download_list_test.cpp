// The download run: one session per line of the list, the last one closing
// the batch.
#include "door/download_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/memory_line.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"

using namespace zwire;

namespace {

std::vector<std::string> OfferedNames(const ScriptedReceiver& R) {
  std::vector<std::string> Names;
  for (const Event& E : R.Events)
    if (E.Kind == Event::Subpacket && E.Type == ZFILE) Names.push_back(E.Data.substr(0, E.Data.find('\0')));
  return Names;
}

}  // namespace

class DownloadListTest : public SenderTest {
 protected:
  void Run(const std::string& List) {
    MakeFile("LIST.TXT", List);
    SendDownloadList(PathOf("LIST.TXT"), 57600, 1, nullptr, nullptr);
    Receiver.Respond(MemoryLineOutput());
  }
  std::string Line(const std::string& Name) { return PathOf(Name) + "\r\n"; }
};

TEST_F(DownloadListTest, EveryLineIsSentAndOnlyTheLastClosesTheBatch) {
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  MakeFile("C.TXT", "charlie");
  Run(Line("A.TXT") + Line("B.TXT") + Line("C.TXT"));
  EXPECT_EQ(OfferedNames(Receiver), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 3u);
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
  EXPECT_EQ(Receiver.RawText(), "rz\rrz\rrz\rOO");
  EXPECT_EQ(LogRecords().size(), 3u);
}

TEST_F(DownloadListTest, MissingFileInTheMiddleIsPassedOver) {
  MakeFile("A.TXT", "alpha");
  MakeFile("C.TXT", "charlie");
  Run(Line("A.TXT") + Line("GONE.TXT") + Line("C.TXT"));
  EXPECT_EQ(OfferedNames(Receiver), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(Receiver.Headers(ZRQINIT).size(), 2u) << "nothing is sent for the missing file";
  EXPECT_EQ(Receiver.Headers(ZFIN).size(), 1u);
  EXPECT_EQ(Receiver.File, "charlie");
}

TEST_F(DownloadListTest, ListEndsAtItsEndOrAtCtrlZ) {
  struct Case {
    const char* Name;
    std::string Tail;      // after the line for A.TXT
    size_t Zfins;
  };
  const Case Cases[] = {
      {"no final line end", "", 1},
      {"Ctrl-Z", std::string("\x1a") + "B.TXT\r\n", 1},
      {"an empty last line", "\r\n", 0},  // its empty name is not found: no ZFIN
  };
  MakeFile("A.TXT", "alpha");
  MakeFile("B.TXT", "bravo");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NextCase();
    std::string First = PathOf("A.TXT") + (C.Tail.empty() ? "" : "\r\n");
    Run(First + C.Tail);
    EXPECT_EQ(OfferedNames(Receiver), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Receiver.Headers(ZFIN).size(), C.Zfins);
  }
}

TEST_F(DownloadListTest, EmptyOrMissingListSendsNothing) {
  Run("");
  SendDownloadList(PathOf("NOLIST.TXT"), 57600, 1, nullptr, nullptr);
  Receiver.Respond(MemoryLineOutput());
  EXPECT_TRUE(Receiver.Events.empty());
}
