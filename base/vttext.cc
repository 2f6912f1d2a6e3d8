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

void VTSPLITS(const std::string& text, std::vector<std::string>& words, const std::string& sep,
              int32_t, int32_t, int32_t& count, int32_t& last) {
  words.assign(1, std::string());
  count = 0;
  last = 0;
  if (text.empty()) return;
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
  count = static_cast<int32_t>(words.size() - 1);
  last = static_cast<int32_t>(words.back().size());
}

void VTCRUNCH(std::string& text, int32_t ch) {
  const char c = static_cast<char>(ch);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c && !out.empty() && out.back() == c) continue;
    out.push_back(text[i]);
  }
  text.swap(out);
}

std::string VTUCASE(const std::string& text) { return AsciiUpper(text); }

std::vector<std::string>& UiText() {
  static auto* table = new std::vector<std::string>(1);
  return *table;
}

const std::string& UiTextAt(size_t n) {
  static const std::string* empty = new std::string();
  const auto& t = UiText();
  return n < t.size() ? t[n] : *empty;
}
