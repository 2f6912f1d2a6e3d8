// Small text helpers the layers share.
#pragma once

#include <cstddef>
#include <string>

// The last n characters of s (all of s when it is shorter): a name's
// extension tail, as numbered sets and temporary names use it.
inline std::string LastChars(const std::string& s, size_t n) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}
