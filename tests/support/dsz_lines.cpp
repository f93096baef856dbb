// The boards' DSZLOG pattern.
#include "support/dsz_lines.h"

#include <regex>

namespace {

// The lazy path group may contain spaces, since it grows only until whitespace and a final number
// can match. The trailing \s* absorbs the CR of a CR LF line.
const std::regex BoardPattern(
    R"(^(\S)\s+(\d+)\s+(\d+)\s+bps\s+(\d+)\s+cps\s+(\d+)\s+errors\s+(\d+)\s+(\d+)\s+(.+?)\s+(-?\d+)\s*$)");

DszLine Parse(const std::string& Text) {
  DszLine Line;
  Line.Text = Text;
  std::smatch Fields;
  // An unmatched line keeps its Text and the defaults, so Zero stays -1.
  if (!std::regex_match(Text, Fields, BoardPattern)) return Line;
  Line.Matched = true;
  Line.Letter = Fields.str(1)[0];
  Line.Bytes = std::stoll(Fields[2]);
  Line.Speed = std::stoll(Fields[3]);
  Line.Cps = std::stoll(Fields[4]);
  Line.Errors = std::stoll(Fields[5]);
  Line.Zero = std::stoll(Fields[6]);
  Line.BlockSize = std::stoll(Fields[7]);
  Line.Path = Fields[8];
  Line.Last = std::stoll(Fields[9]);
  return Line;
}

}  // namespace

std::vector<DszLine> ParseDszLines(const std::string& Text, bool* EndsWithLf) {
  std::vector<DszLine> Lines;
  size_t Start = 0;
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Lines.push_back(Parse(Text.substr(Start, End - Start)));
  // Text after the final LF still counts as a line: "a\nb" gives two lines and false, "a\n" one
  // line and true.
  if (Start < Text.size()) Lines.push_back(Parse(Text.substr(Start)));
  if (EndsWithLf) *EndsWithLf = Start == Text.size();
  return Lines;
}
