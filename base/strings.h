// Small text helpers the layers share.
#pragma once

#include <cstddef>
#include <string>

// The last n characters of s (all of s when it is shorter): a name's
// extension tail, as numbered sets and temporary names use it.
inline std::string LastChars(const std::string& s, size_t n) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

// s without the blanks and tabs at either end: the resource and skin files'
// parts as they are read.
inline std::string TrimBlanksAndTabs(const std::string& s) {
  size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  size_t to = s.find_last_not_of(" \t");
  return s.substr(from, to - from + 1);
}
