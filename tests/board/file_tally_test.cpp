// The run's tally of failed files: only the first failure says whether the
// line went away, and a stalled line counts as gone, as a hang-up does.
#include "board/file_tally.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FileRecord Ended(FileReason Reason) {
  FileRecord File;
  File.Failed = Reason != FileReason::Complete && Reason != FileReason::CallerSkipped;
  File.Reason = Reason;
  return File;
}

TEST(FileTally, TheFirstFailureSaysWhetherTheLineWentAway) {
  struct TallyCase {
    const char* Name;
    std::vector<FileReason> Files;
    int Failed;
    bool LineLost;
  };
  const TallyCase Cases[] = {
      {"nothing failed", {FileReason::Complete, FileReason::CallerSkipped}, 0, false},
      {"a hang-up", {FileReason::Complete, FileReason::LostCarrier}, 1, true},
      {"a stalled line", {FileReason::LineStalled, FileReason::LostCarrier}, 2, true},
      {"a full disk, then the line closed", {FileReason::DiskFull, FileReason::LostCarrier}, 2, false},
      {"no answer from the caller's program", {FileReason::NoAnswer}, 1, false},
  };
  for (const TallyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    FileTally = {};
    for (FileReason Reason : C.Files) TallyFile(Ended(Reason));
    EXPECT_EQ(FileTally.Failed, C.Failed);
    EXPECT_EQ(FileTally.LineLost, C.LineLost);
  }
}

}  // namespace
