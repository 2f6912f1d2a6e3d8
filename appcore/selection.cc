#include "appcore/selection.h"

#include <algorithm>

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
  for (const std::string& n : names) list += n + "|" + n + "|";
  while (!list.empty() && list.back() == '|') list.pop_back();
  return list;
}

std::string MemberMask(const std::string& path, const std::string& prefix) {
  return prefix + "." + VTUCASE(LastChars(path, 3));
}
