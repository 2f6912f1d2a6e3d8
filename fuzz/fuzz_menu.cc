// Fuzz target: a damaged resource file (QRN.SYS) read for its texts and its
// menu. Whatever the bytes, the file is either refused with a reason or read,
// and what is read keeps to the format: texts numbered 1 to 999, one line
// each and at most 4096 bytes; drop-down menus with a caption and at least
// one command, no separator at either end or next to another, command
// numbers from 1 to 65534 used once, captions trimmed and at most 80 bytes,
// action words of upper-case letters, digits and "_". The menu written out
// again reads back as the same menu, as start-up reads it twice (unless a
// drop-down's caption ends in a carriage return).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/resfile.h"
#include "tests/support/memfs.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Shift-JIS's lead bytes, so that the double-byte cut of long captions is
// worked too.
bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool Trimmed(const std::string& text) {
  return !text.empty() && text.front() != ' ' && text.front() != '\t' && text.back() != ' ' &&
         text.back() != '\t';
}

bool IsActionWord(const std::string& action) {
  if (action.size() > 16) return false;
  for (char c : action) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void CheckTexts(const std::vector<std::string>& texts) {
  Check(!texts.empty() && texts.size() <= 1000 && texts[0].empty());
  for (const std::string& text : texts) {
    Check(text.size() <= 4096 && text.find('\n') == std::string::npos);
  }
}

void CheckMenu(const std::vector<MenuColumn>& columns) {
  std::set<int32_t> ids;
  for (const MenuColumn& c : columns) {
    Check(Trimmed(c.caption) && c.caption.size() <= 80 && c.caption[0] != '[' &&
          c.caption[0] != ';');
    Check(!c.entries.empty() && !c.entries.front().caption.empty() &&
          !c.entries.back().caption.empty());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const MenuEntry& e = c.entries[i];
      if (e.caption.empty()) {
        Check(!c.entries[i - 1].caption.empty());
        continue;
      }
      Check(Trimmed(e.caption) && e.caption.size() <= 80);
      Check(e.id >= 1 && e.id <= 65534 && ids.insert(e.id).second);
      Check(IsActionWord(e.action));
    }
  }
}

// A carriage return that ends a drop-down's caption is read as part of the
// line's end when the menu is written out and read again.
bool EndsInCarriageReturn(const std::vector<MenuColumn>& columns) {
  for (const MenuColumn& c : columns) {
    if (c.caption.back() == '\r') return true;
  }
  return false;
}

bool SameMenu(const std::vector<MenuColumn>& a, const std::vector<MenuColumn>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].caption != b[i].caption || a[i].entries.size() != b[i].entries.size()) return false;
    for (size_t j = 0; j < a[i].entries.size(); ++j) {
      const MenuEntry& x = a[i].entries[j];
      const MenuEntry& y = b[i].entries[j];
      if (x.caption != y.caption || x.id != y.id || x.action != y.action) return false;
    }
  }
  return true;
}

}  // namespace

int FuzzMenuOne(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> texts;
  ParseTextSection(input, texts);
  CheckTexts(texts);

  for (LeadByteTest lead_byte : {static_cast<LeadByteTest>(nullptr), ShiftJisLeadByte}) {
    std::vector<MenuColumn> menu = ParseMenuSection(input, lead_byte);
    CheckMenu(menu);
    if (EndsInCarriageReturn(menu)) continue;
    Check(SameMenu(ParseMenuSection(MenuSectionText(menu), lead_byte), menu));
  }

  // The file as start-up meets it: refused with a reason, or read.
  MemoryFileSystemGuard mem;
  mem.fs.Put("QRN.SYS", input);
  std::string problem = ResourceFileProblem("QRN.SYS");
  Check(problem.empty() || problem.back() == '.');
  int32_t status = -1;
  std::vector<std::string> read;
  VTREADSTR("QRN.SYS", read, status);
  Check(status == 0);
  CheckTexts(read);
  Check(read == texts);
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMenuOne(data, size);
}
#endif
