/*
 * Splits full names and separated text, upper-cases text, and holds the process-wide text table
 * that UiTextAt reads by index, giving "" past its end.
 */
#include "base/vttext.h"

#include "base/ascii.h"

void VTSPLITN(const std::string& full, std::string& folder, std::string& file) {
  size_t cut = full.find_last_of("\\/:");
  if (cut == std::string::npos) {
    folder.clear();
    file = full;
    return;
  }
  std::string whole = full;  // full may alias folder or file
  folder = whole.substr(0, cut + 1);
  file = whole.substr(cut + 1);
}

int32_t SplitWords(const std::string& text, const std::string& sep,
                   std::vector<std::string>& words) {
  // words[0] is a placeholder and empty pieces are kept: "a,,b" with "," gives "a", "", "b" and
  // returns 3. A trailing separator adds a final empty word.
  words.assign(1, std::string());
  if (text.empty()) return 0;
  if (sep.empty()) {
    words.push_back(text);
  } else {
    size_t from = 0;
    for (;;) {
      size_t at = text.find(sep, from);
      if (at == std::string::npos) {
        words.push_back(text.substr(from));
        break;
      }
      words.push_back(text.substr(from, at - from));
      from = at + sep.size();
    }
  }
  return static_cast<int32_t>(words.size() - 1);
}

std::string VTUCASE(const std::string& text) { return AsciiUpper(text); }

std::vector<std::string>& UiText() {
  // Allocated and never deleted, so it stays usable during static destruction. It starts with
  // element 0.
  static auto* table = new std::vector<std::string>(1);
  return *table;
}

const std::string& UiTextAt(size_t n) {
  static const std::string* empty = new std::string();
  const auto& t = UiText();
  // An index past the end returns a reference to one shared empty string.
  return n < t.size() ? t[n] : *empty;
}
