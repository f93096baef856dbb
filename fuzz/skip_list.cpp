// Fuzzes the skip list: the input up to its first NUL is the offered name, the
// rest is SKIP.LST. Also the pattern expansion and matching on their own.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_line.h"
#include "zmodem/receive/name_pattern.h"
#include "zmodem/receive/skip_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Text(reinterpret_cast<const char*>(Data), Size);
  size_t Split = Text.find('\0');
  std::string Name = Text.substr(0, Split);
  std::string List = Split == std::string::npos ? std::string() : Text.substr(Split + 1);
  static const std::string Directory = FuzzDirectory();
  std::ofstream(Directory + "/SKIP.LST", std::ios::binary | std::ios::trunc) << List;
  FileInSkipList(Directory + "\\UP\\" + Name, Directory);
  MatchPattern(ExpandPattern(Name), ExpandPattern(List.substr(0, 40)));
  MatchPattern(Name, List);
  return 0;
}
