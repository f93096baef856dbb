// The status window as the node's last screen shows it (QVRZ_SCREEN_DUMP),
// after real uploads from lrzsz's sz: a small file after a large one keeps no
// digit of the large one's figures, and on a line faster than the speed the
// board gave, the rate is shown in full and no efficiency is claimed.
#include <gtest/gtest.h>

#include <sstream>

#include "support/fault_runs.h"

namespace {

std::vector<std::string> DumpLines(const std::string& Path) {
  std::istringstream In(FileText(Path));
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

// Cells Column to Column + Width - 1 of screen row Row (both from 1).
std::string Cells(const std::vector<std::string>& Lines, int Row, int Column, int Width) {
  if (Row > int(Lines.size())) return "(no row " + std::to_string(Row) + ")";
  std::string Text = Lines[Row - 1].substr(0, 80);
  Text.resize(80, ' ');
  return Text.substr(Column - 1, Width);
}

struct DumpRun {
  FaultBoard Board;
  std::vector<std::string> Screen;

  void Upload(const std::vector<std::string>& Files, const RelayOptions& Line) {
    LineProgram Door = DoorProgram(Board, 1, "U", Board.Path("UP"));
    Door.Env.push_back("QVRZ_SCREEN_DUMP=" + Board.Path("screen.txt"));
    std::vector<std::string> Sz = {"sz", "-q"};
    Sz.insert(Sz.end(), Files.begin(), Files.end());
    RelayedRun Run = RunRelayedPair(Door, PeerProgram(Sz, Board.Path("SRC")), Line);
    ASSERT_TRUE(Run.A.Exited && Run.A.ExitCode == 0) << Run.A.Errors;
    for (const auto& Name : Files)
      ASSERT_EQ(FileText(Board.Path("UP/" + Name)), FileText(Board.Path("SRC/" + Name))) << Name;
    Screen = DumpLines(Board.Path("screen.txt"));
    ASSERT_EQ(Screen.size(), 25u);
  }
};

}  // namespace

TEST(StatusWindowDump, ASmallFileAfterALargeOneShowsOnlyItsOwnFigures) {
  DumpRun Run;
  Run.Board.Board.WriteFile("SRC/TEN-MEGABYTES.BIN", std::string(10 * 1024 * 1024, 'x'));
  Run.Board.Board.WriteFile("SRC/S.TXT", std::string(120, 's'));
  Run.Upload({"TEN-MEGABYTES.BIN", "S.TXT"}, RelayOptions{});
  const auto& Screen = Run.Screen;
  EXPECT_EQ(Cells(Screen, 8, 34, 30), "S.TXT (New)                   ") << "the name field";
  EXPECT_EQ(Cells(Screen, 12, 56, 9), "    120  ") << "File size";
  EXPECT_EQ(Cells(Screen, 13, 56, 9), "    120  ") << "Bytes";
  EXPECT_EQ(Cells(Screen, 11, 58, 7), "       ") << "the first second's rate is not known";
  EXPECT_EQ(Cells(Screen, 14, 32, 5), "    %") << "nor its efficiency";
}

// 8 Mbit/s under a board's 57600 bit/s: a telnet or socket line. The rate the
// window shows is the bytes it shows over the whole seconds it shows.
TEST(StatusWindowDump, AFastLineShowsItsRateInFullAndNoEfficiency) {
  DumpRun Run;
  const size_t Size = 3 * 1024 * 1024;
  Run.Board.Board.WriteFile("SRC/FAST.BIN", std::string(Size, 'f'));
  RelayOptions Line;
  Line.AtoB.RateBitsPerSecond = Line.BtoA.RateBitsPerSecond = 8000000;
  Run.Upload({"FAST.BIN"}, Line);
  const auto& Screen = Run.Screen;
  EXPECT_EQ(Cells(Screen, 13, 56, 8), std::to_string(Size) + " ");
  std::string Elapsed = Cells(Screen, 12, 32, 5);
  int Seconds = std::stoi(Elapsed.substr(0, 2)) * 60 + std::stoi(Elapsed.substr(3, 2));
  ASSERT_GT(Seconds, 0) << Elapsed;
  std::string Rate = Cells(Screen, 11, 58, 9);
  EXPECT_EQ(std::stol(Rate), long(Size) / Seconds) << "the rate in full: " << Rate;
  EXPECT_EQ(Cells(Screen, 14, 32, 5), "    %") << "faster than 57600 bit/s: no share of it";
}
