// Code page 437, the PC's character set, translated to UTF-8 for Linux
// terminals and logs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 form of one CP437 character. Control characters 00h to 1Fh and 7Fh
// are shown as their CP437 glyphs, as a PC screen shows them.
std::string_view Cp437ToUtf8(uint8_t Character);

// The UTF-8 form of a CP437 text.
std::string Cp437TextToUtf8(std::string_view Text);

// True for the control characters 00h to 1Fh and 7Fh.
inline bool IsControlCharacter(uint8_t Character) { return Character < 0x20 || Character == 0x7F; }

// Text with each control character replaced by '?': a name as records and
// messages show it, which can then never break a line or steer a terminal.
std::string MaskControlCharacters(std::string_view Text);
