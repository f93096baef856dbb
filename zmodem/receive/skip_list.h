// The skip list SKIP.LST: names, patterns and directories whose files an
// upload does not bring in.
#pragma once
#include <string_view>

// True when some line of Directory + "\SKIP.LST" hits the name and extension of
// OfferedPath: a file of that name in the directory the whole line names, the
// whole line equal to the name, or the line's first word matching it as an 8.3
// pattern. No list, or an unreadable one, hits nothing.
bool FileInSkipList(std::string_view OfferedPath, std::string_view Directory);
