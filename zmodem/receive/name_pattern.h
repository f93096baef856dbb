// DOS 8.3 names with the wildcards "*" and "?": the expanded form that the skip
// list compares, and the comparison itself.
//
// The expanded form has eight name positions, a dot and up to three extension
// positions; "?" in it stands for any one character. A pattern holding any
// wildcard is expanded with "?" past the end of its name and extension, so
// FOO.* and FOO* both match FOOBAR.TXT.
#pragma once
#include <string>
#include <string_view>

// True when Text holds "*" or "?".
bool HasWildcard(std::string_view Text);

// The expanded form of a name or pattern: "*" fills the rest of its part with
// "?", a part shorter than its width is filled with "?" when the text holds a
// wildcard, else the name with blanks and the extension with nothing.
std::string ExpandPattern(std::string_view Name);

// Name with its dot moved to position 9 by blanks before it, then blank-padded
// to at least 12 characters. An expanded name comes back unchanged.
std::string AlignName83(std::string_view Name);

// True when A and B match: position by position with "?" on either side
// matching anything when either holds a wildcard, else equal texts; letters are
// compared without regard to case. An empty text matches nothing.
bool MatchPattern(std::string_view A, std::string_view B);
