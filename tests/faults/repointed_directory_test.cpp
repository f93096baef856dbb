// The upload directory's path comes to name another directory in the middle
// of a session: a directory above it is moved away and recreated, a symbolic
// link in the path is pointed elsewhere, a tmpfs or a bind mount is put over
// it. The door, a real process on a socketpair, has received a first file
// (and so looked into the old directory) when that happens; the next offer,
// PAR.TXT, meets par.txt in the new directory, of the same date and 1000
// bytes, and is resumed there at 1000, as a door that scans the directory for
// every name resumes it, without a second file beside it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/door_upload.h"
#include "support/fault_runs.h"

namespace {

namespace fs = std::filesystem;

const time_t OfferedTime = 1623764730;  // 2021-06-15 13:45:30 UTC, an even second
constexpr size_t HeldBytes = 1000;

std::string Pattern(size_t Count) {
  std::string Bytes(Count, '\0');
  for (size_t I = 0; I < Count; ++I) Bytes[I] = char((I * 7 + I / 251) & 0xff);
  return Bytes;
}

// How the path AREA/UP below the board comes to name another directory, and
// that directory (relative to the board), where par.txt is put.
struct Repointing {
  const char* What;
  void (*Prepare)(const FaultBoard& Board);  // before the session
  void (*Make)(const FaultBoard& Board);     // between the first and the second file
  const char* NewDirectory;
};

void MakeArea(const FaultBoard& Board) { fs::create_directories(Board.Path("AREA/UP")); }

void Mount(const char* Source, const std::string& Target, const char* Type, unsigned long Flags) {
  ASSERT_EQ(mount(Source, Target.c_str(), Type, Flags, nullptr), 0) << std::strerror(errno);
}

const Repointing PathRepointings[] = {
    {"a directory above it moved away and recreated", MakeArea,
     [](const FaultBoard& Board) {
       fs::rename(Board.Path("AREA"), Board.Path("AREA.OLD"));
       fs::create_directories(Board.Path("AREA/UP"));
     },
     "AREA/UP"},
    {"a symbolic link in the path pointed elsewhere",
     [](const FaultBoard& Board) {
       fs::create_directories(Board.Path("ONE/UP"));
       fs::create_directories(Board.Path("TWO/UP"));
       fs::create_directory_symlink("ONE", Board.Path("AREA"));
     },
     [](const FaultBoard& Board) {
       fs::create_directory_symlink("TWO", Board.Path("AREA.NEW"));
       fs::rename(Board.Path("AREA.NEW"), Board.Path("AREA"));
     },
     "TWO/UP"},
};

const Repointing MountRepointings[] = {
    {"a tmpfs mounted over it", MakeArea,
     [](const FaultBoard& Board) { Mount("none", Board.Path("AREA/UP"), "tmpfs", 0); }, "AREA/UP"},
    {"a directory bind-mounted over it",
     [](const FaultBoard& Board) {
       MakeArea(Board);
       fs::create_directories(Board.Path("OTHER/UP"));
     },
     [](const FaultBoard& Board) { Mount(Board.Path("OTHER/UP").c_str(), Board.Path("AREA/UP"), nullptr, MS_BIND); },
     "OTHER/UP"},
};

void SetTime(const std::string& Path, time_t Time) {
  timeval Times[2] = {{Time, 0}, {Time, 0}};
  utimes(Path.c_str(), Times);
}

std::string EntriesOf(const std::string& Directory) {
  std::string Names;
  for (const auto& Entry : fs::directory_iterator(Directory)) Names += Entry.path().filename().string() + " ";
  return Names;
}

void ExpectResumedInTheNewDirectory(const Repointing& R) {
  SCOPED_TRACE(R.What);
  FaultBoard Board;
  R.Prepare(Board);
  const std::string Data = Pattern(2 * HeldBytes);
  DoorUpload Upload(Board, Board.Path("AREA/UP"), {});
  Upload.Sender.Files = {OfferOf("FIRST.TXT", "the first file", OfferedTime), OfferOf("PAR.TXT", Data, OfferedTime)};
  int Inits = 0;
  std::string NewDirectory = Board.Path(R.NewDirectory);
  Upload.Sender.Answer = [&](const zwire::Event& E) {
    if (E.Kind == zwire::Event::Header && E.Type == ZRINIT && ++Inits == 2) {
      R.Make(Board);
      Board.Board.WriteFile(std::string(R.NewDirectory) + "/par.txt", Data.substr(0, HeldBytes));
      SetTime(NewDirectory + "/par.txt", OfferedTime);
    }
    return Upload.Sender.DefaultAnswer(E);
  };
  bool Finished = Upload.ExchangeUntil([&] { return Upload.Sender.Headers(ZFIN).size() > 0; });
  ProcessResult Door = Upload.Finish();

  EXPECT_TRUE(Finished) << "the session did not reach its end";
  EXPECT_TRUE(Door.Exited && Door.ExitCode == 0) << Door.Stderr;
  auto Positions = Upload.Sender.Headers(ZRPOS);
  ASSERT_EQ(Positions.size(), 2u);
  EXPECT_EQ(Positions[1]->Position, HeldBytes) << "PAR.TXT resumed at the copy's end";
  EXPECT_EQ(EntriesOf(NewDirectory), "par.txt ") << "no second file beside the copy";
  EXPECT_TRUE(FileText(NewDirectory + "/par.txt") == Data) << FileText(NewDirectory + "/par.txt").size() << " bytes";
  auto Log = Board.Log();
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[1].Failed, 0);
  EXPECT_EQ(Log[1].ByteCount, int32_t(HeldBytes));
  umount2(Board.Path("AREA/UP").c_str(), MNT_DETACH);
}

// Why mounts cannot be made here, or empty when they can: they are made in a
// mount namespace of this test's own, which the door started from it shares.
std::string MountsUnavailable() {
  if (geteuid() != 0) return "mounting a file system needs root";
  if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  return "";
}

}  // namespace

TEST(RepointedUploadDirectory, APathThatComesToNameAnotherDirectoryIsDecidedInTheNewOne) {
  for (const Repointing& R : PathRepointings) ExpectResumedInTheNewDirectory(R);
}

TEST(RepointedUploadDirectory, AFileSystemMountedOverItIsDecidedInTheNewOne) {
  std::string Unavailable = MountsUnavailable();
  if (!Unavailable.empty()) GTEST_SKIP() << Unavailable;
  for (const Repointing& R : MountRepointings) ExpectResumedInTheNewDirectory(R);
}
