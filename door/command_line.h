// The door's command line: its words, and the numbers written in them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The parameters: the words of the arguments after the program name. Words are
// separated by runs of blanks or control characters (any character up to
// 20h), so a command tail handed over as one argument splits as DOS splits it;
// quotation marks are ordinary characters.
std::vector<std::string> CommandWords(int ArgumentCount, const char* const* Arguments);

// Parameter Number (from 1), or empty when there are fewer.
std::string Parameter(const std::vector<std::string>& Parameters, size_t Number);

// A decimal number, or "$" and a hexadecimal one, after leading blanks and an
// optional sign. Any other text, trailing characters and numbers beyond 32
// bits give 0. Hexadecimal numbers may use all 32 bits ($FFFFFFFF is -1).
int32_t TextToNumber(std::string_view Text);

// The same reading, telling whether Text is a number at all: false (and
// Number 0) for an empty text, other characters and numbers beyond 32 bits.
bool ReadNumber(std::string_view Text, int32_t& Number);
