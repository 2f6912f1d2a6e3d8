// The process-wide file system and the wildcard matcher shared by the back
// ends.
#include "base/fs.h"

#include "base/ascii.h"

namespace {
FileSystem* g_installed = nullptr;
}  // namespace

FileSystem* CurrentFileSystem() { return g_installed ? g_installed : PlatformFileSystem(); }

void InstallFileSystem(FileSystem* fs) { g_installed = fs; }

std::string RenameAsideName(const std::string& new_name) { return new_name + ".qrn-aside"; }

bool WildcardMatch(const char* mask, const char* name) {
  // Iterative matcher with one back-tracking point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && AsciiUpper(*mask) == AsciiUpper(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}
