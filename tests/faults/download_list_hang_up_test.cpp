// A caller who hangs up during a long download list: the door stops at once
// instead of spending 600 ms on every remaining line.
#include <gtest/gtest.h>

#include "door/download_list.h"
#include "platform/clock.h"
#include "platform/memory_line.h"
#include "support/sender_harness.h"

namespace {

class DownloadListHangUpTest : public SenderTest {};

TEST_F(DownloadListHangUpTest, AListAfterTheCallerHungUpEndsAtOnce) {
  MakeFile("ONE.TXT", "one");
  std::string List;
  for (int Line = 0; Line < 200; ++Line) List += PathOf("ONE.TXT") + "\r\n";
  MakeFile("LIST.TXT", List);
  HangUpMemoryLine();
  uint64_t Start = ClockNanoseconds();
  SendDownloadList(PathOf("LIST.TXT"), 57600, 1, nullptr, nullptr);
  EXPECT_LT(ClockNanoseconds() - Start, 2'000'000'000u) << "of line time";
  EXPECT_TRUE(LogRecords().empty());
}

}  // namespace
