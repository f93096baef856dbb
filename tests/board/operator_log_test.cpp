// The operator log's file lines: a path can never break a line, so no name a
// caller chooses can forge a line of its own.
#include "board/operator_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "platform/console/operator_channel.h"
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

// What no standard descriptor may carry becomes a note of the node: before
// the session (the log opened for the line alone), within it, and after it;
// a note's line breaks cannot forge a line either.
TEST(OperatorLogLines, NotesGoInBeforeDuringAndAfterTheSession) {
  TempBoard Board;
  setenv("QVRZ_LOG", Board.PathOf("operator.log").c_str(), 1);
  StartOperatorNotes("7");
  OperatorChannel.Divert("before the line\nforged");
  StartOperatorLog("7", true, "stdio", 1, 38400);
  OperatorChannel.Divert("during");
  FinishOperatorLog("");
  LogNoteToOperator("after");
  unsetenv("QVRZ_LOG");
  LogNoteToOperator("nowhere: no log is named");
  OperatorChannel = {};
  std::vector<std::string> Log = Lines(Board.ReadFile("operator.log"));
  const char* const Expected[] = {" note before the line?forged", " start download", " note during", " end download",
                                  " note after"};
  ASSERT_EQ(Log.size(), 5u) << Board.ReadFile("operator.log");
  for (size_t Index = 0; Index < Log.size(); ++Index) {
    EXPECT_NE(Log[Index].find(" node 7 pid "), std::string::npos) << Log[Index];
    EXPECT_NE(Log[Index].find(Expected[Index]), std::string::npos) << Log[Index];
  }
}

}  // namespace
