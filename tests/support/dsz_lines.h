// Reading a DSZLOG file the way boards do: each line matched by the pattern
// boards use, its fields taken from the pattern's groups.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DszLine {
  std::string Text;        // the line without its LF
  bool Matched = false;    // the boards' pattern matched it
  char Letter = 0;
  int64_t Bytes = 0, Speed = 0, Cps = 0, Errors = 0, Zero = -1, BlockSize = 0, Last = 0;
  std::string Path;
};

// The lines of Text, each parsed; EndsWithLf says whether the last line was ended.
std::vector<DszLine> ParseDszLines(const std::string& Text, bool* EndsWithLf = nullptr);
