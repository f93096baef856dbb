// A cut upload whose partial file is to be removed (QVRZ_PARTIAL=remove),
// while other processes change what its name stands for: another node uploads
// the same name through its temporary file and a rename, the sysop moves the
// partial away and writes a new file of that name, or renames another file
// over it. The door, a real process on a socketpair, is cut in the middle of
// the file after the change; whatever then stands under the name is not the
// door's own partial and stays as it is, with a note in the operator log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include "support/door_upload.h"
#include "support/fault_runs.h"
#include "support/line_relay_harness.h"

namespace {

namespace fs = std::filesystem;

const time_t OfferedTime = 1623764730;  // 2021-06-15 13:45:30 UTC
const time_t OtherTime = 1546398246;    // 2019-01-02 03:04:06 UTC
constexpr size_t FileSize = 200000;
constexpr size_t SentBeforeCut = 100000;  // the door's partial holds at least one write-out of it

std::string Bytes(size_t Count, uint64_t Seed) {
  LineBytes Random = RandomBytes(Count, Seed);
  return std::string(Random.begin(), Random.end());
}

void SetTime(const std::string& Path, time_t Time) {
  timeval Times[2] = {{Time, 0}, {Time, 0}};
  utimes(Path.c_str(), Times);
}

uint64_t SizeOf(const std::string& Path) {
  struct stat Info {};
  return stat(Path.c_str(), &Info) == 0 ? uint64_t(Info.st_size) : 0;
}

// What happens to UP/BIG.BIN while the door is receiving it; the file that
// must stand under a name afterwards, and the words of the note.
struct Race {
  const char* What;
  void (*Make)(const FaultBoard& Board);
  const char* Name;        // in UP, afterwards
  const char* Note;        // empty: the partial is removed, and no note is written
};

std::string OthersFile() { return Bytes(30000, 7); }

const Race Races[] = {
    {"nobody touches it", [](const FaultBoard&) {}, "", ""},
    {"node 2 uploads the same name meanwhile, through its temporary and a rename",
     [](const FaultBoard& Board) {
       Board.Board.WriteFile("SRC/BIG.BIN", OthersFile());
       SetTime(Board.Path("SRC/BIG.BIN"), OtherTime);
       RelayedRun Node2 = RunRelayedPair(DoorProgram(Board, 2, "U", Board.Path("UP")),
                                         PeerProgram({"sz", "-q", "BIG.BIN"}, Board.Path("SRC")), {});
       EXPECT_EQ(Node2.B.ExitCode, 0) << Node2.B.Errors;
       auto Log = Board.Log(2);
       EXPECT_TRUE(Log.size() == 1 && Log[0].Failed == 0) << "node 2's upload is complete";
     },
     "BIG.BIN", "another file has taken its name"},
    {"the sysop moves the partial away and writes a new file of the name",
     [](const FaultBoard& Board) {
       fs::rename(Board.Path("UP/BIG.BIN"), Board.Path("MOVED.BIN"));
       Board.Board.WriteFile("UP/BIG.BIN", OthersFile());
     },
     "BIG.BIN", "another file has taken its name"},
    {"the sysop renames a file over it",
     [](const FaultBoard& Board) {
       Board.Board.WriteFile("UP/NEW.TMP", OthersFile());
       fs::rename(Board.Path("UP/NEW.TMP"), Board.Path("UP/BIG.BIN"));
     },
     "BIG.BIN", "another file has taken its name"},
    {"the sysop moves the partial away and writes the name in another case",
     [](const FaultBoard& Board) {
       fs::rename(Board.Path("UP/BIG.BIN"), Board.Path("MOVED.BIN"));
       Board.Board.WriteFile("UP/big.bin", OthersFile());
     },
     "big.bin", "it is no longer under its name"},
};

std::string EntriesOf(const std::string& Directory) {
  std::string Names;
  for (const auto& Entry : fs::directory_iterator(Directory)) Names += Entry.path().filename().string() + " ";
  return Names;
}

TEST(PartialRaces, ACutUploadRemovesOnlyItsOwnPartialAndNotesWhatItKept) {
  const std::string Data = Bytes(FileSize, 42);
  for (const Race& R : Races) {
    SCOPED_TRACE(R.What);
    FaultBoard Board(2);
    DoorUpload Upload(Board, Board.Path("UP"), {"QVRZ_PARTIAL=remove"});
    Upload.Sender.Files = {OfferOf("BIG.BIN", Data, OfferedTime)};
    // The data phase begins and stays open: the caller never sends the end.
    Upload.Sender.Answer = [&](const zwire::Event& E) {
      if (E.Kind == zwire::Event::Header && E.Type == ZRPOS)
        return zwire::BinHeader(ZDATA, E.Position, true) + zwire::Subpackets(Data, E.Position, SentBeforeCut);
      return Upload.Sender.DefaultAnswer(E);
    };
    ASSERT_TRUE(Upload.ExchangeUntil([&] { return SizeOf(Board.Path("UP/BIG.BIN")) >= 32767; }))
        << "the door wrote none of the file";
    R.Make(Board);
    Upload.HangUp();
    ProcessResult Door = Upload.Finish();

    EXPECT_TRUE(Door.Exited && Door.ExitCode == 0) << Door.Stderr;
    std::string Logged = FileText(Board.Path("OPERATOR.LOG"));
    EXPECT_NE(Logged.find("failed"), std::string::npos) << Logged;
    auto Log = Board.Log();
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Failed, 1);
    if (!*R.Name) {
      EXPECT_EQ(EntriesOf(Board.Path("UP")), "") << "the door's own partial is removed";
      EXPECT_EQ(Logged.find(" note "), std::string::npos) << Logged;
      continue;
    }
    EXPECT_EQ(EntriesOf(Board.Path("UP")), std::string(R.Name) + " ") << "nothing else is left in UP";
    EXPECT_TRUE(FileText(Board.Path("UP/") + R.Name) == OthersFile()) << "the other file is intact";
    std::string Note = "note the partial upload \"" + Board.Path("UP/BIG.BIN") + "\" is not removed: " + R.Note;
    EXPECT_NE(Logged.find(Note), std::string::npos) << Logged;
    if (fs::exists(Board.Path("MOVED.BIN"))) {
      std::string Moved = FileText(Board.Path("MOVED.BIN"));
      EXPECT_GE(Moved.size(), 32767u);
      EXPECT_TRUE(Moved == Data.substr(0, Moved.size())) << "the moved partial is a correct beginning";
    }
  }
}

}  // namespace
