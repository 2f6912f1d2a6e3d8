/*
 * Rules for the picker's numbered sets and new database names. These functions work on plain
 * strings: they build masks and filter lists, test directory entries, and check a proposed name.
 */
#include "appcore/selection.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/strings.h"
#include "base/vttext.h"

std::string SetListMask(const std::string& path, const std::string& prefix) {
  std::string folder, file;
  VTSPLITN(path, folder, file);
  return folder + prefix + "*." + LastChars(path, 3);
}

bool TakeSetEntry(const std::string& name, uint32_t attributes) {
  if (name.empty() || name[0] == '.') return false;
  return attributes == 0 || attributes == 0x20;
}

std::string SetFilterList(std::vector<std::string> names) {
  for (std::string& n : names) n = VTUCASE(n);
  std::sort(names.begin(), names.end());
  std::string list;
  // Each name appears twice, once as description and once as pattern; the loop below drops the
  // final separator, and no names give "".
  for (const std::string& n : names) list += n + "|" + n + "|";
  while (!list.empty() && list.back() == '|') list.pop_back();
  return list;
}

std::string MemberMask(const std::string& path, const std::string& prefix) {
  return prefix + "." + VTUCASE(LastChars(path, 3));
}

bool IsDatabaseName(const std::string& name, const std::string& prefix) {
  const std::string upper = AsciiUpper(name);
  const size_t dot = upper.rfind('.');
  // The extension must be exactly a dot and three characters, and the prefix must fit before the
  // dot.
  if (dot == std::string::npos || dot < prefix.size() || name.size() - dot != 4) return false;
  if (upper.compare(0, prefix.size(), AsciiUpper(prefix)) != 0) return false;
  const std::string extension = upper.substr(dot);
  if (extension[1] != 'B') return false;
  // The extensions the database picker hides are not databases'.
  const std::string hidden = std::string(kHiddenDatabaseExtensions) + "|";
  // A "|" is appended to the list so that the last entry, ".BAT", also matches with its
  // terminator.
  if (hidden.find(extension + "|") != std::string::npos) return false;
  for (const char c : upper) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string("\\/:*?\"<>|").find(c) != std::string::npos)
      return false;
  }
  // The first dot must be the last one, so "QRN.X.B01" fails while "qrnsales.b01" with prefix
  // "QRN" passes.
  return upper.find('.') == dot;
}
