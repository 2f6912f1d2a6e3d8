// The picker's settings and their accessors, the session record, and small
// text helpers shared by the picker's files.
#include <string>

#include "base/ascii.h"
#include "base/vttext.h"
#include "picker/pickinternal.h"
#include "skin/skin.h"

namespace {

// The true value TakeOrArm returns, -1 rather than 1.
constexpr int32_t kTrue = -1;

// Copies the setting into value (mode 0) or stores value (mode non-zero),
// normalised by normal when given.
void Access(std::string& setting, std::string& value, int32_t mode,
            std::string (*normal)(const std::string&)) {
  // Mode 0 only reads; any other mode stores, and normal runs on the way in, so a later read gets
  // the stored, normalised form.
  if (mode == 0) {
    value = setting;
    return;
  }
  setting = normal ? normal(value) : value;
}

// Takes an armed request (clears it, -1) or arms it with value (0).
int32_t TakeOrArm(int32_t& request, int32_t value) {
  // An armed request serves one call: it is cleared and -1 comes back. Otherwise value is stored,
  // which arms it only when value is non-zero, and 0 comes back.
  if (request != 0) {
    request = 0;
    return kTrue;
  }
  request = value;
  return 0;
}

void TrimTrailing(std::string& text, const char* characters) {
  // Cuts every trailing character found in characters; a text made only of them becomes empty
  // ("a||" with "|" keeps "a").
  const size_t keep = text.find_last_not_of(characters);
  text.erase(keep == std::string::npos ? 0 : keep + 1);
}

}  // namespace

PickerSettings& Settings() {
  // Built on first use and never deleted, so it is still there for code that runs during static
  // destruction.
  static auto* settings = new PickerSettings();
  return *settings;
}

std::string NormaliseExcludeList(const std::string& value) {
  if (value.empty()) return std::string();
  std::string list = value;
  // Trailing bars collapse to exactly one ("bak||" gives "bak|"); an empty value stays empty
  // rather than becoming "|".
  TrimTrailing(list, "|");
  return list + "|";
}

std::string NormaliseIncludeList(const std::string& value) {
  if (value.empty()) return std::string();
  // A bar goes before each dot, leading bars go and one bar closes the list: ".bas.inc" becomes
  // "|.bas|.inc", then ".bas|.inc", then ".bas|.inc|".
  std::string list = ReplaceAll(value, ".", "|.");
  const size_t first = list.find_first_not_of('|');
  // When the text is all bars, first is npos and the whole text is erased.
  list.erase(0, first == std::string::npos ? list.size() : first);
  TrimTrailing(list, "|.");
  return list + "|";
}

void VTPICKINFILE(std::string& value, int32_t mode) {
  Access(Settings().pickInFile, value, mode, nullptr);
}

void VTPICKLASTFILE(std::string& value, int32_t mode) {
  Access(Settings().pickLastFile, value, mode, nullptr);
}

void VTFILTERCHOICE(std::string& value, int32_t mode) {
  Access(Settings().filterChoice, value, mode, nullptr);
}

void VTPICKFILTER(std::string& value, int32_t mode) {
  Access(Settings().excludeExtensions, value, mode, NormaliseExcludeList);
}

void VTUSEFILTER(std::string& value, int32_t mode) {
  Access(Settings().includeExtensions, value, mode, NormaliseIncludeList);
}

// While nothing is armed, a non-zero value arms the request and 0 comes back; a call made while it
// is armed returns -1 and disarms it.
int32_t VTPICKMULTI(int32_t value) { return TakeOrArm(Settings().multiSelectRequest, value); }

int32_t VTNOTICONISE(int32_t value) { return TakeOrArm(Settings().noIconiseRequest, value); }

void PickerLeaveOut(std::string& value, int32_t mode) {
  // Same read/store convention as Access, with no normalising.
  if (mode != 0) {
    Settings().leaveOutLibrary = value;
  } else {
    value = Settings().leaveOutLibrary;
  }
}

// --- the session -------------------------------------------------------------------

namespace {

// The name under which a window carries the session pointer.
constexpr char kSessionProperty[] = "QrnPickerSession";

bool& OpenFlag() {
  static bool open = false;
  return open;
}

}  // namespace

PickerSession NewSession() {
  PickerSession s;
  s.listNames.assign(1, std::string());
  s.listExtensions.assign(1, std::string());
  s.filterPatterns.assign(1, std::string());
  s.buttonIds.assign(1, 0);
  s.buttonHandles.assign(1, nullptr);
  s.buttonCaptions.assign(1, std::string());
  s.tabStops.assign(1, nullptr);
  return s;
}

PickerSession* SessionOf(HWND window) {
  if (!window) return nullptr;
  // The window's own property wins; otherwise its root ancestor's is used, so a control inside the
  // picker finds the session without carrying it.
  if (HANDLE own = GetPropA(window, kSessionProperty)) return static_cast<PickerSession*>(own);
  HWND top = GetAncestor(window, GA_ROOT);
  // A top-level window without the property has no ancestor left to ask.
  if (!top || top == window) return nullptr;
  return static_cast<PickerSession*>(GetPropA(top, kSessionProperty));
}

void AttachSession(HWND window, PickerSession* session) {
  if (!window) return;
  if (session) {
    // The property holds just the pointer: the session must outlive it, and null removes it so
    // later lookups return null.
    SetPropA(window, kSessionProperty, session);
  } else {
    RemovePropA(window, kSessionProperty);
  }
}

bool PickerOpen() { return OpenFlag(); }

// A plain bool, not a count: destroying any OnePicker clears it.
OnePicker::OnePicker() { OpenFlag() = true; }

OnePicker::~OnePicker() { OpenFlag() = false; }

// --- helpers ---------------------------------------------------------------------

std::string FilterTip(const std::string& description, const std::string& pattern) {
  // Only spaces are trimmed from the description, and an all-space one counts as empty, so the
  // patterns are returned alone.
  const size_t first = description.find_first_not_of(' ');
  const size_t last = description.find_last_not_of(' ');
  const std::string words =
      first == std::string::npos ? std::string() : description.substr(first, last - first + 1);
  const std::string patterns = ReplaceAll(pattern, ";", ", ");
  if (patterns.empty()) return words;
  if (words.empty()) return patterns;
  return words + " (" + patterns + ")";
}

std::string FolderOf(const std::string& path) {
  std::string folder, file;
  VTSPLITN(path, folder, file);
  return folder;
}

std::string LowerCase(const std::string& text) { return AsciiLower(text); }

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty from would match at every position, so the text comes back unchanged.
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    // Searching resumes after each replacement, so text put in by to is never searched again: "aa"
    // with "a" to "aa" gives "aaaa".
    const size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

namespace {
// Null until SetPickerInstance; while null, PickerInstance uses EngineModule().
HINSTANCE g_picker_instance = nullptr;
}  // namespace

void SetPickerInstance(HINSTANCE instance) { g_picker_instance = instance; }

HINSTANCE PickerInstance() { return g_picker_instance ? g_picker_instance : EngineModule(); }
