// The operator log's file lines: a path can never break a line, so no name a
// caller chooses can forge a line of its own.
#include "board/operator_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "support/temp_board.h"

namespace {

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

TEST(OperatorLogLines, ControlCharactersInAPathAreShownAsQuestionMarks) {
  TempBoard Board;
  setenv("QVRZ_LOG", Board.PathOf("operator.log").c_str(), 1);
  StartOperatorLog("1", false, "fd:3", 1, 57600);
  FileRecord File;
  File.Direction = LogReceived;
  File.HostPath = "/up/A\nforged file line\rB\x1b" "C.TXT";
  File.Bytes = 10;
  File.Failed = true;
  File.Reason = FileReason::RefusedName;
  LogFileToOperator(File, "CRC-32");
  FinishOperatorLog("");
  unsetenv("QVRZ_LOG");
  std::vector<std::string> Log = Lines(Board.ReadFile("operator.log"));
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_NE(Log[1].find("\"/up/A?forged file line?B?C.TXT\""), std::string::npos) << Log[1];
  EXPECT_NE(Log[1].find("failed: refused: name"), std::string::npos) << Log[1];
}

}  // namespace
