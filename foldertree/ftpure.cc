// The folder tree's rules that need no window (see ftpure.h).
#include "foldertree/ftpure.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/coding.h"

namespace {

// Sum of item counts a list may reach (its terminator not included).
constexpr uint32_t kPidlItemsLimit = kPidlLimit - 2;

// Bytes of a list's items without the terminator; false when too large.
bool ItemBytes(const void* list, uint32_t& bytes) {
  // A null list counts as zero bytes and success, so a join with a null list copies just the other
  // list.
  bytes = 0;
  if (!list) return true;
  const uint16_t size = PidlSize(list);
  // PidlSize gives 0 both for a damaged list and for one too large to handle.
  if (size == 0) return false;
  // For a list with one 10-byte item, PidlSize is 12 and bytes becomes 10.
  bytes = size - 2u;
  return true;
}

unsigned char FoldLetter(unsigned char c) {
  return static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

// Walks the items from the start, reading each count at offset sum. For items of 20 and 14 bytes
// the walk sums to 34, meets the zero count there and returns 36.
uint16_t PidlSize(const void* list) {
  if (!list) return 0;
  const auto* p = static_cast<const unsigned char*>(list);
  uint32_t sum = 0;
  for (;;) {
    const uint16_t count = Get16Le(p + sum);
    if (count == 0) break;
    // A count below 2 cannot even cover itself: the list is damaged.
    if (count < 2) return 0;
    // The sum stays at or below 32765, so sum + 2 still fits in the 16-bit result.
    if (sum + count > kPidlItemsLimit) return 0;
    sum += count;
  }
  return static_cast<uint16_t>(sum + 2);
}

// For lists of 10 and 20 item bytes the join takes 10 + 20 + 2 = 32 bytes.
uint32_t PidlJoinedSize(const void* first, const void* second) {
  uint32_t a = 0;
  uint32_t b = 0;
  if (!ItemBytes(first, a) || !ItemBytes(second, b)) return 0;
  if (a + b > kPidlItemsLimit) return 0;
  return a + b + 2;
}

// Makes no size checks of its own and relies on out being sized by a nonzero PidlJoinedSize. That
// result is nonzero only when both ItemBytes calls succeed.
void PidlJoinInto(void* out, const void* first, const void* second) {
  uint32_t a = 0;
  uint32_t b = 0;
  ItemBytes(first, a);
  ItemBytes(second, b);
  auto* dst = static_cast<unsigned char*>(out);
  if (a) std::memcpy(dst, first, a);
  if (b) std::memcpy(dst + a, second, b);
  // The terminator is two zero bytes, which read as a zero 16-bit count.
  dst[a + b] = 0;
  dst[a + b + 1] = 0;
}

const void* PidlNextItem(const void* list) {
  const uint16_t count = PidlFirstItemSize(list);
  if (count == 0) return nullptr;
  return static_cast<const unsigned char*>(list) + count;
}

uint16_t PidlFirstItemSize(const void* list) {
  if (!list) return 0;
  const uint16_t count = Get16Le(static_cast<const unsigned char*>(list));
  // A count of 1 is treated like the terminator, so PidlNextItem returns null rather than stepping
  // one byte.
  return count < 2 ? 0 : count;
}

bool ReadPathBuffer(int32_t count, const char* chars, std::string& out) {
  out.clear();
  if (count < 0 || !chars) return false;
  // A count of 300 reads only 260 bytes, and a count of 5 reads 5.
  const size_t room = static_cast<size_t>(std::min(count, kPathBufferMax));
  // The text ends at its first NUL: whatever follows it (NUL padding or
  // left-overs in the caller's buffer) is not part of the path.
  const void* nul = std::memchr(chars, 0, room);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : room;
  // A text that runs on past the bytes read is refused rather than cut
  // short: a shortened path could name some other folder. The caller's count
  // vouches for the byte after them; a NUL or a blank there ends the text.
  if (!nul && count > kPathBufferMax && chars[room] != 0 && chars[room] != ' ') return false;
  // Blanks are trimmed after the NUL cut, so "  C:\x  " followed by NUL padding yields "C:\x".
  out = TrimBlanks(std::string(chars, length));
  return true;
}

// Only the space character counts as a blank, so tabs stay.
std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// "C:\a\\\" becomes "C:\a\" and an empty folder becomes "\". The length check includes the added
// backslash, so a 260-character folder without one fails.
bool WithOneBackslash(const std::string& folder, std::string& out) {
  size_t end = folder.size();
  while (end > 0 && folder[end - 1] == '\\') --end;
  std::string result = folder.substr(0, end) + "\\";
  if (result.size() > kFolderPathMax) return false;
  out = result;
  return true;
}

// No backslash is added between folder and name, so folder must already end in one.
bool ChildFolderPath(const std::string& folder, const std::string& name, std::string& out) {
  std::string result = folder + name + "\\";
  if (result.size() > kFolderPathMax) return false;
  out = result;
  return true;
}

// This also drops "." and "..".
bool IsListedFolderName(const std::string& name) { return !name.empty() && name[0] != '.'; }

// Letters fold to upper case, so '_' (0x5F) sorts after 'a' (folded to 0x41). When one path is a
// prefix of the other, the shorter sorts first: "C:\A" comes before "c:\ab".
int ComparePathKeys(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldLetter(static_cast<unsigned char>(a[i]));
    const unsigned char y = FoldLetter(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void SortPathKeys(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end(),
            [](const std::string& a, const std::string& b) { return ComparePathKeys(a, b) < 0; });
}

// With room 5 and path "C:\Data\", the five bytes "C:\Da" are copied and 5 is returned. No NUL is
// added.
int32_t CopyPathOut(const std::string& path, int32_t room, char* out) {
  if (room < 1 || !out) return 0;
  const size_t n = std::min(static_cast<size_t>(room), path.size());
  if (n) std::memcpy(out, path.data(), n);
  return static_cast<int32_t>(n);
}

// "a\\b" splits into "a", "" and "b". A trailing backslash yields an empty last part, and an empty
// input yields one empty part.
std::vector<std::string> SplitDisplayPath(const std::string& display_path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = display_path.find('\\', start);
    if (at == std::string::npos) {
      parts.push_back(display_path.substr(start));
      return parts;
    }
    parts.push_back(display_path.substr(start, at - start));
    start = at + 1;
  }
}

// The loop strips backslashes from the end of the whole chain. Appending "C:\" to "Desktop\"
// therefore gives "Desktop\C:\" with a single final backslash.
void AppendDisplayName(std::string& chain, const std::string& name) {
  chain += name;
  while (!chain.empty() && chain.back() == '\\') chain.pop_back();
  chain += '\\';
}

std::string DriveRootOf(char letter) { return std::string(1, letter) + ":\\"; }

// "C:\" strips to "C:" and returns "C:\", and "C:\a\b\" returns "b". A folder made only of
// backslashes strips to empty and is returned unchanged.
std::string FolderFallbackLabel(const std::string& folder) {
  size_t end = folder.size();
  while (end > 0 && folder[end - 1] == '\\') --end;
  const std::string bare = folder.substr(0, end);
  if (bare.empty()) return folder;
  if (bare.size() == 2 && bare[1] == ':') return bare + "\\";
  const size_t slash = bare.find_last_of('\\');
  return slash == std::string::npos ? bare : bare.substr(slash + 1);
}

bool IsListedDriveType(uint32_t drive_type) { return drive_type >= 2 && drive_type <= 6; }

uint32_t TreeInkColour(uint32_t skin_text_colour) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  constexpr uint32_t kNearWhite = 0xFAFAFA;
  // Only exact white is changed; every other colour passes through.
  return skin_text_colour == kWhite ? kNearWhite : skin_text_colour;
}

bool IsPrivateMessageValue(uint32_t message) {
  return message >= kFirstPrivateMessage && message <= kLastPrivateMessage;
}

// With client top 0, bottom 200 and margin 16: y = 10 inside gives kUpSlow, y = 190 gives
// kDownSlow and y = -5 gives kUpFast. A cursor left or right of the tree with y between 0 and 199
// gives kKeep.
ScrollStep DecideAutoScroll(int32_t x, int32_t y, const Box& client, int32_t margin,
                            bool has_range) {
  if (!has_range) return ScrollStep::kKeep;
  const bool inside = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
  if (inside) {
    if (y < client.top + margin) return ScrollStep::kUpSlow;
    if (y >= client.bottom - margin) return ScrollStep::kDownSlow;
    return ScrollStep::kStop;
  }
  if (y < client.top) return ScrollStep::kUpFast;
  if (y >= client.bottom) return ScrollStep::kDownFast;
  return ScrollStep::kKeep;
}

bool CanScrollVertically(bool bar_shown, int32_t min, int32_t max, uint32_t page) {
  if (!bar_shown || max <= min) return false;
  // The 64-bit span cannot overflow even when min and max lie at opposite ends of the 32-bit
  // range. With min 0 and max 99 the span is 100, so a page of 100 gives false and a page of 50
  // gives true.
  const int64_t span = static_cast<int64_t>(max) - min + 1;
  return page == 0 || span > static_cast<int64_t>(page);
}

bool HoverPathQualifies(const std::string& path) {
  if (path.empty()) return false;
  // 'a' folds to 'A' and fails, and 'c' passes. Digits, whose values lie below 'A', fail as well.
  return FoldLetter(static_cast<unsigned char>(path[0])) > 'B';
}
