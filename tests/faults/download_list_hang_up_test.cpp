// A caller who hangs up during a long download list: the door stops at once
// instead of spending 600 ms on every remaining line, and still gives every
// line its failed record.
#include <gtest/gtest.h>

#include "door/download_list.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "support/sender_harness.h"
#include "zmodem/link/state.h"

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
  auto Log = LogRecords();
  ASSERT_EQ(Log.size(), 200u);
  for (const auto& Record : Log) {
    EXPECT_EQ(Record.FilePath, "\\ONE.TXT");
    EXPECT_EQ(Record.Failed, 1);
    EXPECT_EQ(Record.ByteCount, 0);
  }
  EXPECT_EQ(Transfer.Reason, FileReason::LostCarrier);
}

}  // namespace
