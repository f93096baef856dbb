// Small text routines of the skip-list lookup: words of a line, fitting a text
// to a width, upper case. The status window fits its status line the same way.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The N-th blank-separated word of Text (N from 1); empty when there are fewer.
// Only the blank separates words; a tab is an ordinary character.
std::string WordOf(std::string_view Text, uint8_t N);

// Text cut to Width characters; when Pad is set, a shorter text is filled with
// blanks on the right to Width.
std::string FitText(std::string_view Text, uint16_t Width, bool Pad);

// Text with the letters a to z in upper case; every other byte unchanged.
std::string UpperStr(std::string_view Text);
// Text with the letters A to Z in lower case; every other byte unchanged.
std::string LowerStr(std::string_view Text);
