// Names inside the DOS services: letter case (only a to z and A to Z have
// one, as in DOS's own comparisons) and joining host path components.
#pragma once
#include <string>
#include <string_view>

inline bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

inline char UpperAscii(char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

inline bool EqualNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (UpperAscii(A[I]) != UpperAscii(B[I])) return false;
  return true;
}

inline std::string UpperName(std::string_view Name) {
  std::string Upper(Name);
  for (char& C : Upper) C = UpperAscii(C);
  return Upper;
}

// Text without the separators at its end.
inline std::string_view WithoutTrailingSeparators(std::string_view Text) {
  while (!Text.empty() && (Text.back() == '\\' || Text.back() == '/')) Text.remove_suffix(1);
  return Text;
}

// Directory + "/" + Name; an empty Directory is the current one.
inline std::string JoinHostPath(const std::string& Directory, std::string_view Name) {
  if (Directory.empty()) return std::string(Name);
  if (Directory.back() == '/') return Directory + std::string(Name);
  return Directory + "/" + std::string(Name);
}
