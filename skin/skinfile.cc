/*
 * Reads skin text into a SkinSettings that starts as the built-in skin. ParseSkinText cuts the
 * content into lines, ApplyLine drops comments and blanks and tracks the current section, and the
 * Apply function for that section parses the key and value and writes them into the settings. A
 * line that fails any check is counted in rejected and leaves earlier values in place. The section
 * is the only state carried from line to line, so a setting belongs to the last header above it.
 */
#include "skin/skinfile.h"

#include "base/ascii.h"
#include "base/strings.h"
#include "skin/skincolours.h"

namespace {

// The limit is applied after a trailing CR is dropped, so a CR LF file gets the same 512
// characters as an LF one.
constexpr size_t kMaxLine = 512;
// Used only by ApplyColour, which swaps white for near white in colour 101.
constexpr uint32_t kWhite = SkinRgb(255, 255, 255);
constexpr uint32_t kNearWhite = SkinRgb(254, 254, 254);

struct BuiltinColour {
  int32_t number;
  uint32_t colour;
};

// Only these numbers get has_colour set in BuiltinSkin; the other slots stay zero and unmarked
// until a file names them.
constexpr BuiltinColour kBuiltinColours[] = {
    {kControlText, SkinRgb(0x1F, 0x29, 0x33)},   {kControlBack, SkinRgb(0xFF, 0xFF, 0xFF)},
    {kPanelFace, SkinRgb(0xF5, 0xF7, 0xFA)},     {kPanelInk, SkinRgb(0x1F, 0x29, 0x33)},
    {kSelectionFace, SkinRgb(0x2B, 0x6C, 0xB0)}, {kSelectionText, SkinRgb(0xF8, 0xFB, 0xFF)},
    {kCaptionFace, SkinRgb(0x1F, 0x29, 0x33)},   {kCaptionText, SkinRgb(0xF5, 0xF7, 0xFA)},
    {kFrameLine, SkinRgb(0x52, 0x60, 0x6D)},     {kMenuFace, SkinRgb(0xE4, 0xE7, 0xEB)},
    {kMenuText, SkinRgb(0x1F, 0x29, 0x33)},      {kMenuHotFace, SkinRgb(0xD3, 0xE2, 0xF5)},
    {kMenuHotText, SkinRgb(0x10, 0x2A, 0x43)},   {kStatusFace, SkinRgb(0xE4, 0xE7, 0xEB)},
    {kStatusText, SkinRgb(0x3E, 0x4C, 0x59)},    {kProgressFill, SkinRgb(0x2B, 0x6C, 0xB0)},
    {kProgressTrack, SkinRgb(0xD9, 0xE2, 0xEC)}, {kButtonHover, SkinRgb(0x3E, 0x4C, 0x59)},
};

// kNone holds before the first header and kUnknown after an unrecognised one; settings under
// either are rejected until a known header follows.
enum class Section { kNone, kColours, kFonts, kFrame, kBackground, kUnknown };

// Always returns at least one part: "" gives one empty part and "a,,b" gives three, the middle one
// empty, so callers can check the part count.
std::vector<std::string> SplitTrimmed(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    parts.push_back(TrimBlanksAndTabs(
        text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// A plain decimal number of at most six digits.
bool ParseNumber(const std::string& text, int32_t& value) {
  // Six digits cap the value at 999999, so the loop cannot overflow int32_t; leading zeros pass
  // ("007" is 7), and signs or blanks fail.
  if (text.empty() || text.size() > 6) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// value is written only on success, so ApplyMetric can pass a live field and a rejected line keeps
// the old number.
bool ParseInRange(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  int32_t v = 0;
  if (!ParseNumber(text, v) || v < low || v > high) return false;
  value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two forms: "#123456" gives parts 0x12, 0x34, 0x56 and so colour 0x563412; "18, 52, 86" gives the
// same colour through the comma path, each part 0 to 255.
bool ParseColour(const std::string& text, uint32_t& colour) {
  if (text.size() == 7 && text[0] == '#') {
    uint32_t part[3];
    for (int i = 0; i < 3; ++i) {
      int hi = HexDigit(text[1 + 2 * i]);
      int lo = HexDigit(text[2 + 2 * i]);
      if (hi < 0 || lo < 0) return false;
      part[i] = static_cast<uint32_t>(hi * 16 + lo);
    }
    colour = SkinRgb(part[0], part[1], part[2]);
    return true;
  }
  std::vector<std::string> parts = SplitTrimmed(text, ',');
  if (parts.size() != 3) return false;
  int32_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    if (!ParseInRange(parts[static_cast<size_t>(i)], 0, 255, rgb[i])) return false;
  }
  colour = SkinRgb(static_cast<uint32_t>(rgb[0]), static_cast<uint32_t>(rgb[1]),
                   static_cast<uint32_t>(rgb[2]));
  return true;
}

// Key "105" gives slot 5 of colours and has_colour; a key outside 100 to 199 or a bad colour
// writes nothing.
bool ApplyColour(SkinSettings& s, const std::string& key, const std::string& value) {
  int32_t number = 0;
  uint32_t colour = 0;
  if (!ParseInRange(key, kFirstSkinColour, kLastSkinColour, number)) return false;
  if (!ParseColour(value, colour)) return false;
  if (number == kControlText && colour == kWhite) colour = kNearWhite;
  s.colours[number - kFirstSkinColour] = colour;
  s.has_colour[number - kFirstSkinColour] = true;
  return true;
}

// Example: "Tahoma, 10, bold" gives face Tahoma, 10 points, bold. Flags may repeat or mix, and
// "regular" is accepted but changes nothing. The result is built in out and copied only when every
// part passes, so a failed line leaves the font as it was.
bool ParseFont(const std::string& value, SkinFont& font) {
  std::vector<std::string> parts = SplitTrimmed(value, ',');
  if (parts.size() < 2 || parts.size() > 4) return false;
  SkinFont out;
  out.face = parts[0];
  if (out.face.empty() || out.face.size() > kMaxFaceLength) return false;
  if (!ParseInRange(parts[1], 6, 36, out.points)) return false;
  for (size_t i = 2; i < parts.size(); ++i) {
    std::string flag = AsciiLower(parts[i]);
    if (flag == "bold") {
      out.bold = true;
    } else if (flag == "italic") {
      out.italic = true;
    } else if (flag != "regular") {
      return false;
    }
  }
  font = out;
  return true;
}

// The key is already lower case here; any name other than the three gives null and the line is
// rejected.
bool ApplyFont(SkinSettings& s, const std::string& key, const std::string& value) {
  SkinFont* target = key == "caption"   ? &s.caption_font
                     : key == "default" ? &s.default_font
                     : key == "menu"    ? &s.menu_font
                                        : nullptr;
  return target && ParseFont(value, *target);
}

// A pointer to member lets one loop in ApplyMetric write any of the SkinMetrics fields.
struct MetricKey {
  const char* key;
  int32_t SkinMetrics::*field;
  int32_t low;
  int32_t high;
};

constexpr MetricKey kMetricKeys[] = {
    {"caption_height", &SkinMetrics::caption_height, 16, 80},
    {"menu_height", &SkinMetrics::menu_height, 16, 60},
    {"status_height", &SkinMetrics::status_height, 16, 60},
    {"border", &SkinMetrics::border, 0, 8},
    {"min_width", &SkinMetrics::min_width, 200, 1600},
    {"button_width", &SkinMetrics::button_width, 16, 80},
};

// Example: "border = 9" finds the border entry, fails its 0 to 8 range and returns false, so
// border keeps its value.
bool ApplyMetric(SkinSettings& s, const std::string& key, const std::string& value) {
  for (const auto& m : kMetricKeys) {
    if (key == m.key) return ParseInRange(value, m.low, m.high, s.metrics.*(m.field));
  }
  return false;
}

// Gradient colours are split on ',', so only the "#RRGGBB" form works there: "10,20,30, 40,50,60"
// makes six parts and fails. "style = flat" adds a line with the default kFlat kind.
bool ApplyBackground(SkinSettings& s, const std::string& key, const std::string& value) {
  SkinBackgroundLine line;
  if (key == "tile") {
    line.kind = SkinBackgroundLine::Kind::kTile;
    line.tile = value;
  } else if (key == "gradient") {
    std::vector<std::string> parts = SplitTrimmed(value, ',');
    line.kind = SkinBackgroundLine::Kind::kGradient;
    if (parts.size() != 2 || !ParseColour(parts[0], line.top) ||
        !ParseColour(parts[1], line.bottom)) {
      return false;
    }
  } else if (key != "style" || AsciiLower(value) != "flat") {
    return false;
  }
  s.backgrounds.push_back(line);
  return true;
}

// "[ Colors ]" is trimmed and lower-cased to "colors", which maps to kColours.
Section SectionNamed(const std::string& name) {
  std::string n = AsciiLower(TrimBlanksAndTabs(name));
  if (n == "colours" || n == "colors") return Section::kColours;
  if (n == "fonts") return Section::kFonts;
  if (n == "frame") return Section::kFrame;
  if (n == "background") return Section::kBackground;
  return Section::kUnknown;
}

// Tab passes, and bytes from 0x80 up pass so ANSI text is kept.
bool HasControlCharacters(const std::string& line) {
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t') return true;
    if (u == 0x7F) return true;
  }
  return false;
}

// One line of the file; false when it could not be used.
bool ApplyLine(SkinSettings& s, std::string line, Section& section) {
  // The CR is dropped before the length check so CR LF lines are not counted as one character
  // longer.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Control characters reject the whole line even when they sit inside a comment, because this
  // check runs before the ";" cut.
  if (line.size() > kMaxLine || HasControlCharacters(line)) return false;
  size_t comment = line.find(';');
  // Everything from the first ";" on is dropped, so a value can never contain ";".
  if (comment != std::string::npos) line.resize(comment);
  line = TrimBlanksAndTabs(line);
  // Blank and comment-only lines count as used and are not rejected.
  if (line.empty()) return true;
  if (line.front() == '[') {
    if (line.back() != ']') return false;
    // The section changes even when the name is unknown, so later settings are rejected until a
    // known header appears.
    section = SectionNamed(line.substr(1, line.size() - 2));
    return section != Section::kUnknown;
  }
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string key = AsciiLower(TrimBlanksAndTabs(line.substr(0, eq)));
  std::string value = TrimBlanksAndTabs(line.substr(eq + 1));
  switch (section) {
    case Section::kColours:
      return ApplyColour(s, key, value);
    case Section::kFonts:
      return ApplyFont(s, key, value);
    case Section::kFrame:
      return ApplyMetric(s, key, value);
    case Section::kBackground:
      return ApplyBackground(s, key, value);
    case Section::kNone:
    case Section::kUnknown:
      return false;
  }
  return false;
}

}  // namespace

// Starts from the SkinSettings defaults and marks each listed colour as present.
SkinSettings BuiltinSkin() {
  SkinSettings s;
  for (const auto& c : kBuiltinColours) {
    s.colours[c.number - kFirstSkinColour] = c.colour;
    s.has_colour[c.number - kFirstSkinColour] = true;
  }
  return s;
}

SkinSettings ParseSkinText(const std::string& content) {
  SkinSettings s = BuiltinSkin();
  size_t pos = 0;
  // A three-byte mark at the very start is skipped so it does not spoil the first line.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  Section section = Section::kNone;
  while (pos < content.size()) {
    // A last line without '\n' runs to the end of the content; a trailing '\n' adds no empty line,
    // because pos then equals the size.
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    // An overlong line is refused without copying it.
    bool usable =
        end - pos <= kMaxLine + 1 && ApplyLine(s, content.substr(pos, end - pos), section);
    if (!usable) ++s.rejected;
    // Moving past end + 1 can step beyond the size, which ends the loop.
    pos = end + 1;
  }
  return s;
}
