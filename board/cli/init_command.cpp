// Writing a new board home for `init`.
//
// The records are the door's own structs, zero but for the fields the door
// reads: the home and skip-list directories and the highest node in CONFIG,
// the node number in QVRDOOR. Directories are stored as absolute paths, so
// the door finds them from whatever directory the board starts it in. An
// existing record is never overwritten unless --force is given: a board's
// CONFIG holds far more than the door knows of.
#include "board/cli/init_command.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "board/config_records.h"

namespace {

struct InitOptions {
  std::string Directory, NodeText, Home, SkipList;
  int Node = -1, Highest = -1;
  bool Force = false;
};

// A decimal number from Low to High, or -1.
int NumberIn(const std::string& Text, int Low, int High) {
  int Value = -1;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < Low || Value > High) return -1;
  return Value;
}

int Refuse(const std::string& Why) {
  std::fprintf(stderr, "qvrz-board init: %s\n", Why.c_str());
  return 2;
}

// 0, or the exit code after a message.
int ParseOptions(const std::vector<std::string>& Arguments, InitOptions& Options) {
  std::vector<std::string> Positional;
  for (size_t At = 0; At < Arguments.size(); ++At) {
    const std::string& Argument = Arguments[At];
    if (Argument == "--force") {
      Options.Force = true;
      continue;
    }
    if (!Argument.starts_with("--")) {
      Positional.push_back(Argument);
      continue;
    }
    if (At + 1 == Arguments.size()) return Refuse(Argument + " needs a value");
    const std::string& Value = Arguments[++At];
    if (Argument == "--home") {
      Options.Home = Value;
    } else if (Argument == "--skip") {
      Options.SkipList = Value;
    } else if (Argument == "--highest") {
      Options.Highest = NumberIn(Value, 1, 255);
      if (Options.Highest < 0) return Refuse("the highest node is a number from 1 to 255");
    } else {
      return Refuse("unknown option " + Argument);
    }
  }
  if (Positional.size() != 2) return Refuse("give the board directory and the node number");
  Options.Directory = Positional[0];
  Options.NodeText = Positional[1];
  Options.Node = NumberIn(Options.NodeText, 0, 255);
  if (Options.Node < 0) return Refuse("the node is a number from 0 to 255");
  return 0;
}

std::string Absolute(const std::string& Path) {
  std::error_code Error;
  std::filesystem::path Full = std::filesystem::absolute(Path, Error).lexically_normal();
  std::string Text = Error ? Path : Full.string();
  while (Text.size() > 1 && Text.back() == '/') Text.pop_back();
  return Text;
}

template <size_t Capacity>
bool SetCounted(CountedString<Capacity>& String, const std::string& Text) {
  if (Text.size() > Capacity) return false;
  String.Length = uint8_t(Text.size());
  std::memcpy(String.Text, Text.data(), Text.size());
  return true;
}

// 0, or 1 after a message.
int WriteRecord(const std::string& Path, const void* Record, size_t Size, bool Force) {
  FILE* Out = std::fopen(Path.c_str(), Force ? "wb" : "wbx");
  bool Written = Out && std::fwrite(Record, 1, Size, Out) == Size;
  if (Out && std::fclose(Out) != 0) Written = false;
  if (Written) {
    std::printf("wrote %s\n", Path.c_str());
    return 0;
  }
  std::fprintf(stderr, "qvrz-board init: cannot write %s: %s%s\n", Path.c_str(), std::strerror(errno),
               errno == EEXIST ? " (--force replaces it)" : "");
  return 1;
}

}  // namespace

int RunInit(const std::vector<std::string>& Arguments) {
  InitOptions Options;
  if (int Code = ParseOptions(Arguments, Options)) return Code;
  std::string Directory = Absolute(Options.Directory);
  std::string Home = Absolute(Options.Home.empty() ? Options.Directory : Options.Home);
  std::string SkipList = Absolute(Options.SkipList.empty() ? Options.Directory : Options.SkipList);

  DoorConfig Config{};
  DoorInfo Info{};
  if (!SetCounted(Config.HomeDirectory, Home) || !SetCounted(Config.SkipListDirectory, SkipList))
    return Refuse("directory names are at most 255 characters");
  Config.HighestNode = uint8_t(Options.Highest > 0 ? Options.Highest : Options.Node);
  Info.NodeNumber = uint8_t(Options.Node);

  for (const std::string& Needed : {Directory, Home, SkipList}) {
    std::error_code Error;
    std::filesystem::create_directories(Needed, Error);
    if (Error) {
      std::fprintf(stderr, "qvrz-board init: cannot create %s: %s\n", Needed.c_str(),
                   Error.message().c_str());
      return 1;
    }
  }
  if (int Code = WriteRecord(Directory + "/CONFIG." + Options.NodeText, &Config, sizeof Config, Options.Force))
    return Code;
  return WriteRecord(Home + "/QVRDOOR." + std::to_string(Options.Node), &Info, sizeof Info, Options.Force);
}
