/*
 * Reads the resource file's content as lines. Lines splits the content, MeaningfulLines drops
 * blanks and comments, and each section parser tracks whether the latest header line opened its
 * own section. ParseTextSection fills a table indexed by text number, and VTREADSTR hands it a
 * file read whole by VTBUFIN. ResourceFileProblem checks a file's size and that both sections hold
 * a line. ParseMenuSection builds drop-downs from MenuSectionLines through CutCaption,
 * ParseCommand and ParseMenuId, and MenuSectionText writes such drop-downs back in the form it
 * reads.
 */
#include "base/resfile.h"

#include <utility>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/strings.h"
#include "base/vtfile.h"

namespace {

// Caps the parsers apply: text bytes, text numbers, caption bytes, digits of a menu id, action
// length, and the largest command id, which also sizes ParseMenuSection's id table.
constexpr size_t kMaxText = 4096;
constexpr int kMaxTextNumber = 999;
constexpr size_t kMaxCaption = 80;
constexpr size_t kMaxIdDigits = 5;
constexpr size_t kMaxAction = 16;
constexpr int32_t kMaxCommandId = 65534;

// The lines of content, without their ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Splits at each LF and drops one CR before it. A final LF adds no empty line, so "a\n\nb\n"
  // gives "a", "", "b", and empty content gives no lines.
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The lines of content that say something: blank lines and comments dropped.
std::vector<std::string> MeaningfulLines(const std::string& content) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(content)) {
    // Only a ";" in the first column marks a comment, and a line holding only blanks is kept.
    if (!line.empty() && line[0] != ';') lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

void ParseTextSection(const std::string& content, std::vector<std::string>& texts) {
  // Resets texts to one empty element, so index 0 always exists and nothing from an earlier load
  // remains.
  texts.assign(1, std::string());
  bool in_text = false;
  for (const std::string& line : MeaningfulLines(content)) {
    if (line[0] == '[') {
      // Every header line switches the state: one starting "[TEXT]" opens the section and any
      // other closes it, so several [TEXT] sections all add to the table.
      in_text = line.compare(0, 6, "[TEXT]") == 0;
      continue;
    }
    if (!in_text) continue;
    size_t eq = line.find('=');
    // The number before "=" must be one to three characters, so "=x" and "1234=x" are skipped.
    if (eq == 0 || eq == std::string::npos || eq > 3) continue;
    int n = 0;
    bool digits = true;
    for (size_t i = 0; i < eq; ++i) {
      if (line[i] < '0' || line[i] > '9')
        digits = false;
      else
        n = n * 10 + (line[i] - '0');
    }
    // Any non-digit, as in "1a=x", drops the line. With three digits n is at most 999, so this
    // mainly drops 0 and "000".
    if (!digits || n < 1 || n > kMaxTextNumber) continue;
    // Keeps at most 4096 bytes after "=", with blanks left as they are.
    std::string text = line.substr(eq + 1, kMaxText);
    // Growing fills the gap with empty strings: "5=Hi" alone gives six elements, with 1 to 4
    // empty. A later "5=" line overwrites the earlier one.
    if (texts.size() <= static_cast<size_t>(n)) texts.resize(static_cast<size_t>(n) + 1);
    texts[static_cast<size_t>(n)] = text;
  }
}

void VTREADSTR(const std::string& file, std::vector<std::string>& texts, int32_t& status) {
  // Parses even when the read fails. VTBUFIN then gives "", so texts ends as element 0 alone and
  // status tells the caller why.
  std::string content = VTBUFIN(file, status);
  ParseTextSection(content, texts);
}

namespace {

// True when a line reading name starts a section with a line in it.
bool HasSection(const std::string& content, const std::string& name) {
  bool inside = false;
  for (const std::string& line : MeaningfulLines(content)) {
    if (line[0] == '[') {
      // A header whose start matches name opens the section. The result is true only when a
      // meaningful line follows it before the next header, so "[MENU]" directly followed by
      // "[TEXT]" does not count.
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
  // Size errors are reported with the file system's code before anything is read.
  int32_t rc = CurrentFileSystem()->FileSize(file, &size);
  if (rc != kErrOk) return "cannot be read (code " + std::to_string(rc) + ").";
  if (size == 0) return "is empty.";
  // Checked before reading, so an oversized file is never loaded. The message states 1024 KB.
  if (size > kMaxResourceFileSize) {
    return "is larger than " + std::to_string(kMaxResourceFileSize / 1024) +
           " KB: it is not the program's resource file.";
  }
  int32_t status = 0;
  const std::string content = VTBUFIN(file, status);
  VTBUFIN(std::string(), status);
  if (status != kErrOk) return "cannot be read (code " + std::to_string(status) + ").";
  // Checked in this order, so a file lacking both sections is reported as having no [TEXT]
  // section.
  for (const char* section : {"[TEXT]", "[MENU]"}) {
    if (!HasSection(content, section)) return "has no " + std::string(section) + " section.";
  }
  return std::string();
}

// --- the [MENU] section ---------------------------------------------------------

namespace {

// At most kMaxCaption bytes, not ending inside a double-byte character nor
// on an "&" that would mark nothing.
std::string CutCaption(const std::string& text, LeadByteTest lead_byte) {
  // Captions within 80 bytes are returned as given; only longer ones are cut and trimmed.
  if (text.size() <= kMaxCaption) return text;
  size_t end = 0;
  // A lead byte with a byte after it is a two-byte step, and the walk stops before a step that
  // would pass 80 bytes. A lead byte at index 79 would end at 81, so the cut keeps 79 bytes.
  while (end < text.size()) {
    bool lead = lead_byte && lead_byte(static_cast<unsigned char>(text[end]));
    size_t step = end + 1 < text.size() && lead ? 2 : 1;
    if (end + step > kMaxCaption) break;
    end += step;
  }
  // Each cut may bare blanks or another lone "&" before it: cut until
  // neither ends the caption.
  std::string cut = TrimBlanksAndTabs(text.substr(0, end));
  for (;;) {
    // An even run of trailing "&" is pairs of plain "&" and stays; an odd run ends in a lone
    // marker, dropped with the blanks it bares. "Save &" becomes "Save", "A &&" stays, and "&"
    // alone becomes "".
    size_t ampersands = 0;
    while (ampersands < cut.size() && cut[cut.size() - 1 - ampersands] == '&') ++ampersands;
    if (ampersands % 2 == 0) return cut;
    cut.pop_back();
    cut = TrimBlanksAndTabs(cut);
  }
}

bool ParseAction(const std::string& text, std::string& action) {
  // A word longer than 16 bytes fails before the loop. action is written only on success, and an
  // empty text passes as an empty action.
  if (text.size() > kMaxAction) return false;
  std::string word;
  for (char c : text) {
    c = AsciiUpper(c);
    bool usable = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!usable) return false;
    word += c;
  }
  action = word;
  return true;
}

// "caption=id" or "caption=id,ACTION", blanks already trimmed.
bool ParseCommand(const std::string& body, LeadByteTest lead_byte, MenuEntry& entry) {
  // Uses the last "=", so a caption may hold "=": "a=b=7" has caption "a=b" and id 7.
  size_t eq = body.rfind('=');
  if (eq == std::string::npos) return false;
  // A caption that trims or cuts to "" drops the line, for example "=5".
  std::string caption = CutCaption(TrimBlanksAndTabs(body.substr(0, eq)), lead_byte);
  if (caption.empty()) return false;
  std::string rest = body.substr(eq + 1);
  // Without a comma, substr with npos takes the whole rest as the id.
  size_t comma = rest.find(',');
  // Built in a local so entry stays untouched when any part fails.
  MenuEntry e;
  if (!ParseMenuId(TrimBlanksAndTabs(rest.substr(0, comma)), e.id)) return false;
  if (comma != std::string::npos &&
      !ParseAction(TrimBlanksAndTabs(rest.substr(comma + 1)), e.action)) {
    return false;
  }
  e.caption = caption;
  entry = e;
  return true;
}

// The lines of the [MENU] section; a text without any section line is taken
// to be the section's content itself.
std::vector<std::string> MenuSectionLines(const std::string& content) {
  // Raw lines keep their indentation, which tells captions from entries. ParseMenuSection drops
  // comments later.
  std::vector<std::string> all = Lines(content);
  bool sectioned = false;
  for (const std::string& line : all) sectioned = sectioned || (!line.empty() && line[0] == '[');
  if (!sectioned) return all;
  std::vector<std::string> section;
  bool inside = false;
  for (std::string& line : all) {
    if (!line.empty() && line[0] == '[') {
      // As in the text section, every header switches the state, and only one starting "[MENU]"
      // opens it.
      inside = line.compare(0, 6, "[MENU]") == 0;
    } else if (inside) {
      section.push_back(std::move(line));
    }
  }
  return section;
}

}  // namespace

bool ParseMenuId(const std::string& text, int32_t& id) {
  // Five digits at most keep value within 99999, so the sum cannot overflow int32_t before the
  // range check.
  if (text.empty() || text.size() > kMaxIdDigits) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxCommandId) return false;
  id = value;
  return true;
}

std::vector<MenuColumn> ParseMenuSection(const std::string& content, LeadByteTest lead_byte) {
  std::vector<MenuColumn> columns;
  // One flag per id, indexed directly. ParseMenuId keeps ids within 1 to 65534, so the index stays
  // in range. A duplicate anywhere in the menu is skipped and the first line wins.
  std::vector<bool> taken(static_cast<size_t>(kMaxCommandId) + 1, false);
  for (const std::string& line : MenuSectionLines(content)) {
    std::string body = TrimBlanksAndTabs(line);
    // Trimming first lets an indented ";" line count as a comment.
    if (body.empty() || body[0] == ';') continue;
    // A line whose first byte is not a blank or tab opens a new drop-down. A caption that cuts to
    // "" opens none.
    if (line[0] != ' ' && line[0] != '\t') {
      std::string caption = CutCaption(body, lead_byte);
      if (!caption.empty()) columns.push_back(MenuColumn{caption, {}});
      continue;
    }
    // Entries before any caption have nowhere to go.
    if (columns.empty()) continue;
    std::vector<MenuEntry>& entries = columns.back().entries;
    // A body of one or more "-" is a separator. It is added only right after a command, so none
    // sits at the top or next to another.
    if (body.find_first_not_of('-') == std::string::npos) {
      if (!entries.empty() && !entries.back().caption.empty()) entries.push_back(MenuEntry());
      continue;
    }
    MenuEntry entry;
    // Lines that fail to parse or reuse an id are dropped silently.
    if (ParseCommand(body, lead_byte, entry) && !taken[static_cast<size_t>(entry.id)]) {
      taken[static_cast<size_t>(entry.id)] = true;
      entries.push_back(entry);
    }
  }
  std::vector<MenuColumn> kept;
  // Trailing separators go first, then any drop-down left without a command.
  for (MenuColumn& c : columns) {
    while (!c.entries.empty() && c.entries.back().caption.empty()) c.entries.pop_back();
    if (!c.entries.empty()) kept.push_back(std::move(c));
  }
  return kept;
}

// Captions go in the first column and entries are indented by two blanks. A separator is written
// as "-", and the action follows a comma only when it is set.
std::string MenuSectionText(const std::vector<MenuColumn>& columns) {
  std::string text;
  for (const MenuColumn& c : columns) {
    text += c.caption + "\n";
    for (const MenuEntry& e : c.entries) {
      if (e.caption.empty()) {
        text += "  -\n";
        continue;
      }
      text += "  " + e.caption + "=" + std::to_string(e.id);
      if (!e.action.empty()) text += "," + e.action;
      text += "\n";
    }
  }
  return text;
}
