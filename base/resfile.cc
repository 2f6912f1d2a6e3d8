#include "base/resfile.h"

#include "base/fs.h"
#include "base/vtfile.h"

namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxTextNumber = 999;

// The lines of content that say something: line ends, blank lines and
// comments dropped.
std::vector<std::string> MeaningfulLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ';') lines.push_back(line);
  }
  return lines;
}

}  // namespace

void ParseTextSection(const std::string& content, std::vector<std::string>& texts) {
  texts.assign(1, std::string());
  bool in_text = false;
  for (const std::string& line : MeaningfulLines(content)) {
    if (line[0] == '[') {
      in_text = line.compare(0, 6, "[TEXT]") == 0;
      continue;
    }
    if (!in_text) continue;
    size_t eq = line.find('=');
    if (eq == 0 || eq == std::string::npos || eq > 3) continue;
    int n = 0;
    bool digits = true;
    for (size_t i = 0; i < eq; ++i) {
      if (line[i] < '0' || line[i] > '9')
        digits = false;
      else
        n = n * 10 + (line[i] - '0');
    }
    if (!digits || n < 1 || n > kMaxTextNumber) continue;
    std::string text = line.substr(eq + 1, kMaxText);
    if (texts.size() <= static_cast<size_t>(n)) texts.resize(static_cast<size_t>(n) + 1);
    texts[static_cast<size_t>(n)] = text;
  }
}

void VTREADSTR(const std::string& file, std::vector<std::string>& texts, int32_t& status) {
  std::string content = VTBUFIN(file, status);
  ParseTextSection(content, texts);
}

namespace {

// True when a line reading name starts a section with a line in it.
bool HasSection(const std::string& content, const std::string& name) {
  bool inside = false;
  for (const std::string& line : MeaningfulLines(content)) {
    if (line[0] == '[') {
      inside = line.compare(0, name.size(), name) == 0;
    } else if (inside) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ResourceFileProblem(const std::string& file) {
  int64_t size = 0;
  int32_t rc = CurrentFileSystem()->FileSize(file, &size);
  if (rc != kErrOk) return "cannot be read (code " + std::to_string(rc) + ").";
  if (size == 0) return "is empty.";
  if (size > kMaxResourceFileSize) {
    return "is larger than " + std::to_string(kMaxResourceFileSize / 1024) +
           " KB: it is not the program's resource file.";
  }
  int32_t status = 0;
  const std::string content = VTBUFIN(file, status);
  VTBUFIN(std::string(), status);
  if (status != kErrOk) return "cannot be read (code " + std::to_string(status) + ").";
  for (const char* section : {"[TEXT]", "[MENU]"}) {
    if (!HasSection(content, section)) return "has no " + std::string(section) + " section.";
  }
  return std::string();
}
