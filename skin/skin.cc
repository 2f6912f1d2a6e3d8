// The skin: colours by number, fonts, frame metrics and the background of
// the containers, read from a small text file over built-in defaults.
//
// The skin file (LUMATEX.VTL beside the program) is plain ANSI text, one
// setting a line:
//
//   Line                    Meaning
//   ----------------------  ---------------------------------------------------
//   ; text                  a comment; ";" also ends a setting's value
//   [section]               starts a section: colours, fonts, frame, background
//   key = value             a setting of the current section
//
//   Section       Key                Value                 Accepted
//   ------------  -----------------  --------------------  --------------------
//   [colours]     100 ... 199        #RRGGBB or R, G, B    each part 0 to 255
//   [fonts]       caption, default,  face, points[, bold]  points 6 to 36; face
//                 menu                [, italic]           up to 31 characters
//   [frame]       caption_height                           16 to 80
//                 menu_height                              16 to 60
//                 status_height                            16 to 60
//                 border                                   0 to 8
//                 min_width                                200 to 1600
//                 button_width                             16 to 80
//   [background]  tile               a .BMP file           beside the skin, or
//                                                          a full name; at most
//                                                          2048 x 2048 pixels
//                 gradient           #top, #bottom         vertical, 1024 high
//                 style              flat                  the face colour (112)
//
// Section names and keys are case-insensitive; "[colors]" is accepted too.
// A line that cannot be used (unknown section or key, a value out of range,
// control characters, more than 512 characters) is skipped and counted, and
// the built-in value stays. A file larger than 256 KiB is not read at all.
// Colour 101 (control text) is never pure white: a tree control treats white
// as transparent, so #FFFFFF there becomes #FEFEFE. A font face the system
// does not have falls back to Segoe UI, Tahoma, Microsoft Sans Serif or Arial,
// and when none of those is there, to the face the system uses for dialogs.
#include "skin/skin.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "skin/gdiguard.h"
#include "skin/skincolours.h"
#include "skin/vtui.h"

namespace {

constexpr int32_t kFirstColour = 100;
constexpr int32_t kLastColour = 199;
constexpr int32_t kColourSlots = kLastColour - kFirstColour + 1;
constexpr size_t kMaxLine = 512;
constexpr int64_t kMaxSkinFile = 256 * 1024;
constexpr int kMaxTileSide = 2048;
constexpr int kGradientWidth = 16;
constexpr int kGradientHeight = 1024;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kNearWhite = RGB(254, 254, 254);
constexpr const char* kFallbackFaces[] = {"Segoe UI", "Tahoma", "Microsoft Sans Serif", "Arial"};
constexpr char kDialogFace[] = "MS Shell Dlg";

struct BuiltinColour {
  int32_t number;
  COLORREF colour;
};

// Calm dark-slate caption, light neutral panels, one blue accent.
constexpr BuiltinColour kBuiltinColours[] = {
    {101, RGB(0x1F, 0x29, 0x33)},  // control text
    {104, RGB(0xFF, 0xFF, 0xFF)},  // control background
    {112, RGB(0xF5, 0xF7, 0xFA)},  // panel face
    {113, RGB(0x1F, 0x29, 0x33)},  // panel ink
    {114, RGB(0x2B, 0x6C, 0xB0)},  // selection face
    {115, RGB(0xF8, 0xFB, 0xFF)},  // selection text
    {120, RGB(0x1F, 0x29, 0x33)},  // caption face
    {121, RGB(0xF5, 0xF7, 0xFA)},  // caption text
    {122, RGB(0x52, 0x60, 0x6D)},  // frame line
    {123, RGB(0xE4, 0xE7, 0xEB)},  // menu bar face
    {124, RGB(0x1F, 0x29, 0x33)},  // menu text
    {125, RGB(0xD3, 0xE2, 0xF5)},  // menu hot face
    {126, RGB(0x10, 0x2A, 0x43)},  // menu hot text
    {127, RGB(0xE4, 0xE7, 0xEB)},  // status face
    {128, RGB(0x3E, 0x4C, 0x59)},  // status text
    {129, RGB(0x2B, 0x6C, 0xB0)},  // progress fill
    {130, RGB(0xD9, 0xE2, 0xEC)},  // progress track
    {131, RGB(0x3E, 0x4C, 0x59)},  // button hover
};

struct FontChoice {
  std::string face;
  int32_t points = 9;
  bool bold = false;
  bool italic = false;
};

enum class Section { kNone, kColours, kFonts, kFrame, kBackground, kUnknown };

struct SkinState {
  COLORREF colours[kColourSlots] = {};
  bool has_colour[kColourSlots] = {};
  SkinMetrics metrics;
  FontChoice caption_choice{"Segoe UI", 9, true, false};
  FontChoice default_choice{"Segoe UI", 9, false, false};
  FontChoice menu_choice{"Segoe UI", 9, false, false};
  // Resolved on first use after each load; the handles live in the cache.
  HFONT caption_font = nullptr;
  HFONT default_font = nullptr;
  HFONT menu_font = nullptr;
  HBITMAP background = nullptr;
  int32_t rejected = 0;
};

struct CachedFont {
  std::string face;
  int32_t height;
  bool bold;
  bool italic;
  HFONT font;
};

// The process-wide skin, built-in until a file is loaded.
SkinState& Skin();

// Fonts are kept for the life of the process: windows may still hold a
// handle given out before a reload, and a skin names only a few.
std::vector<CachedFont>& FontCache() {
  static auto* cache = new std::vector<CachedFont>();
  return *cache;
}

void ResetToBuiltin(SkinState& s) {
  for (int32_t i = 0; i < kColourSlots; ++i) {
    s.colours[i] = 0;
    s.has_colour[i] = false;
  }
  for (const auto& c : kBuiltinColours) {
    s.colours[c.number - kFirstColour] = c.colour;
    s.has_colour[c.number - kFirstColour] = true;
  }
  s.metrics = SkinMetrics();
  s.caption_choice = FontChoice{"Segoe UI", 9, true, false};
  s.default_choice = FontChoice{"Segoe UI", 9, false, false};
  s.menu_choice = FontChoice{"Segoe UI", 9, false, false};
  s.caption_font = s.default_font = s.menu_font = nullptr;
  if (s.background) DeleteObject(s.background);
  s.background = nullptr;
  s.rejected = 0;
}

SkinState& Skin() {
  static SkinState* skin = [] {
    auto* s = new SkinState();
    ResetToBuiltin(*s);
    return s;
  }();
  return *skin;
}

// --- fonts ---------------------------------------------------------------------

int CALLBACK NoteFaceFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceExists(const std::string& face) {
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  WindowDc screen(nullptr);
  if (!screen.get()) return false;
  LOGFONTA lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::memcpy(lf.lfFaceName, face.c_str(), face.size() + 1);
  bool found = false;
  EnumFontFamiliesExA(screen.get(), &lf, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The face the system really draws with for a name it maps to another.
std::string MappedFace(const char* name) {
  WindowDc screen(nullptr);
  GdiObject<HGDIOBJ> probe(
      CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, name));
  if (!screen.get() || !probe.get()) return name;
  char face[LF_FACESIZE] = {};
  int n = 0;
  {
    Selected select(screen.get(), probe.get());
    n = GetTextFaceA(screen.get(), LF_FACESIZE, face);
  }
  return n > 1 ? std::string(face) : std::string(name);
}

std::string UsableFace(const std::string& wanted) {
  if (FaceExists(wanted)) return wanted;
  for (const char* face : kFallbackFaces) {
    if (FaceExists(face)) return face;
  }
  return MappedFace(kDialogFace);
}

int32_t PixelHeight(int32_t points) {
  WindowDc screen(nullptr);
  int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  if (dpi <= 0) dpi = 96;
  return -MulDiv(points, dpi, 72);
}

HFONT FontFor(const FontChoice& choice) {
  std::string face = UsableFace(choice.face);
  int32_t height = PixelHeight(choice.points);
  auto& cache = FontCache();
  for (const auto& f : cache) {
    if (f.face == face && f.height == height && f.bold == choice.bold &&
        f.italic == choice.italic) {
      return f.font;
    }
  }
  LOGFONTA lf = {};
  lf.lfHeight = height;
  lf.lfWeight = choice.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = choice.italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  std::memcpy(lf.lfFaceName, face.c_str(), face.size() + 1);
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  cache.push_back(CachedFont{face, height, choice.bold, choice.italic, font});
  return font;
}

// --- parsing -------------------------------------------------------------------

std::string Trim(const std::string& text) {
  size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  size_t to = text.find_last_not_of(" \t");
  return text.substr(from, to - from + 1);
}

std::vector<std::string> SplitTrimmed(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    parts.push_back(
        Trim(text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// A plain decimal number of at most six digits.
bool ParseNumber(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 6) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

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

bool ParseColour(const std::string& text, COLORREF& colour) {
  if (text.size() == 7 && text[0] == '#') {
    int part[3];
    for (int i = 0; i < 3; ++i) {
      int hi = HexDigit(text[1 + 2 * i]);
      int lo = HexDigit(text[2 + 2 * i]);
      if (hi < 0 || lo < 0) return false;
      part[i] = hi * 16 + lo;
    }
    colour = RGB(part[0], part[1], part[2]);
    return true;
  }
  std::vector<std::string> parts = SplitTrimmed(text, ',');
  if (parts.size() != 3) return false;
  int32_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    if (!ParseInRange(parts[static_cast<size_t>(i)], 0, 255, rgb[i])) return false;
  }
  colour = RGB(rgb[0], rgb[1], rgb[2]);
  return true;
}

bool ApplyColour(SkinState& s, const std::string& key, const std::string& value) {
  int32_t number = 0;
  COLORREF colour = 0;
  if (!ParseInRange(key, kFirstColour, kLastColour, number)) return false;
  if (!ParseColour(value, colour)) return false;
  if (number == kControlText && colour == kWhite) colour = kNearWhite;
  s.colours[number - kFirstColour] = colour;
  s.has_colour[number - kFirstColour] = true;
  return true;
}

bool ParseFontChoice(const std::string& value, FontChoice& choice) {
  std::vector<std::string> parts = SplitTrimmed(value, ',');
  if (parts.size() < 2 || parts.size() > 4) return false;
  FontChoice out;
  out.face = parts[0];
  if (out.face.empty() || out.face.size() >= LF_FACESIZE) return false;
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
  choice = out;
  return true;
}

bool ApplyFont(SkinState& s, const std::string& key, const std::string& value) {
  FontChoice* target = key == "caption"   ? &s.caption_choice
                       : key == "default" ? &s.default_choice
                       : key == "menu"    ? &s.menu_choice
                                          : nullptr;
  return target && ParseFontChoice(value, *target);
}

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

bool ApplyMetric(SkinState& s, const std::string& key, const std::string& value) {
  for (const auto& m : kMetricKeys) {
    if (key == m.key) return ParseInRange(value, m.low, m.high, s.metrics.*(m.field));
  }
  return false;
}

HBITMAP LoadTile(const std::string& name, const std::string& folder) {
  std::string path = name.find_first_of("\\/:") == std::string::npos ? folder + name : name;
  if (!VTEXIST(path)) return nullptr;
  HANDLE image =
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  GdiObject<HGDIOBJ> tile(image);
  BITMAP info = {};
  if (!tile.get() || !GetObjectA(tile.get(), sizeof info, &info) || info.bmWidth < 1 ||
      info.bmHeight < 1 || info.bmWidth > kMaxTileSide || info.bmHeight > kMaxTileSide) {
    return nullptr;
  }
  return static_cast<HBITMAP>(tile.release());  // the skin owns it from here
}

// A vertical gradient from top to bottom, as a tile as high as any container.
HBITMAP MakeGradient(COLORREF top, COLORREF bottom) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kGradientWidth;
  bi.bmiHeader.biHeight = -kGradientHeight;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int y = 0; y < kGradientHeight; ++y) {
    auto mix = [y](int a, int b) { return a + (b - a) * y / (kGradientHeight - 1); };
    uint32_t r = static_cast<uint32_t>(mix(GetRValue(top), GetRValue(bottom)));
    uint32_t g = static_cast<uint32_t>(mix(GetGValue(top), GetGValue(bottom)));
    uint32_t b = static_cast<uint32_t>(mix(GetBValue(top), GetBValue(bottom)));
    uint32_t pixel = (r << 16) | (g << 8) | b;
    std::fill(pixels + y * kGradientWidth, pixels + (y + 1) * kGradientWidth, pixel);
  }
  GdiFlush();
  return bitmap;
}

void ReplaceBackground(SkinState& s, HBITMAP bitmap) {
  if (s.background) DeleteObject(s.background);
  s.background = bitmap;
}

bool ApplyBackground(SkinState& s, const std::string& key, const std::string& value,
                     const std::string& folder) {
  if (key == "tile") {
    HBITMAP tile = LoadTile(value, folder);
    if (!tile) return false;
    ReplaceBackground(s, tile);
    return true;
  }
  if (key == "gradient") {
    std::vector<std::string> parts = SplitTrimmed(value, ',');
    COLORREF top = 0;
    COLORREF bottom = 0;
    if (parts.size() != 2 || !ParseColour(parts[0], top) || !ParseColour(parts[1], bottom)) {
      return false;
    }
    HBITMAP gradient = MakeGradient(top, bottom);
    if (!gradient) return false;
    ReplaceBackground(s, gradient);
    return true;
  }
  if (key == "style" && AsciiLower(value) == "flat") {
    ReplaceBackground(s, nullptr);
    return true;
  }
  return false;
}

Section SectionNamed(const std::string& name) {
  std::string n = AsciiLower(Trim(name));
  if (n == "colours" || n == "colors") return Section::kColours;
  if (n == "fonts") return Section::kFonts;
  if (n == "frame") return Section::kFrame;
  if (n == "background") return Section::kBackground;
  return Section::kUnknown;
}

bool HasControlCharacters(const std::string& line) {
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t') return true;
    if (u == 0x7F) return true;
  }
  return false;
}

// One line of the file; false when it could not be used.
bool ApplyLine(SkinState& s, std::string line, Section& section, const std::string& folder) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLine || HasControlCharacters(line)) return false;
  size_t comment = line.find(';');
  if (comment != std::string::npos) line.resize(comment);
  line = Trim(line);
  if (line.empty()) return true;
  if (line.front() == '[') {
    if (line.back() != ']') return false;
    section = SectionNamed(line.substr(1, line.size() - 2));
    return section != Section::kUnknown;
  }
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string key = AsciiLower(Trim(line.substr(0, eq)));
  std::string value = Trim(line.substr(eq + 1));
  switch (section) {
    case Section::kColours:
      return ApplyColour(s, key, value);
    case Section::kFonts:
      return ApplyFont(s, key, value);
    case Section::kFrame:
      return ApplyMetric(s, key, value);
    case Section::kBackground:
      return ApplyBackground(s, key, value, folder);
    case Section::kNone:
    case Section::kUnknown:
      return false;
  }
  return false;
}

void ApplySkinText(const std::string& content, const std::string& folder) {
  SkinState& s = Skin();
  ResetToBuiltin(s);
  size_t pos = 0;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  Section section = Section::kNone;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    // An overlong line is refused without copying it.
    bool usable =
        end - pos <= kMaxLine + 1 && ApplyLine(s, content.substr(pos, end - pos), section, folder);
    if (!usable) ++s.rejected;
    pos = end + 1;
  }
}

std::string ProgramFolder() {
  std::string folder;
  std::string file;
  VTSPLITN(VTEXENAME(), folder, file);
  return folder;
}

}  // namespace

const SkinMetrics& CurrentSkinMetrics() { return Skin().metrics; }

COLORREF SkinColour(int32_t number) {
  const SkinState& s = Skin();
  if (number >= kFirstColour && number <= kLastColour && s.has_colour[number - kFirstColour]) {
    return s.colours[number - kFirstColour];
  }
  return s.colours[kPanelFace - kFirstColour];
}

HFONT SkinCaptionFont() {
  SkinState& s = Skin();
  if (!s.caption_font) s.caption_font = FontFor(s.caption_choice);
  return s.caption_font;
}

HFONT SkinDefaultFont() {
  SkinState& s = Skin();
  if (!s.default_font) s.default_font = FontFor(s.default_choice);
  return s.default_font;
}

HFONT SkinMenuFont() {
  SkinState& s = Skin();
  if (!s.menu_font) s.menu_font = FontFor(s.menu_choice);
  return s.menu_font;
}

HBITMAP SkinBackground() { return Skin().background; }

int32_t SkinRejectedLines() { return Skin().rejected; }

bool LoadSkinFile(const std::string& path) {
  std::string folder;
  std::string file;
  VTSPLITN(path, folder, file);
  if (path.empty() || !VTEXIST(path) || VTFILESIZE(path) > kMaxSkinFile) {
    ApplySkinText(std::string(), folder);
    return false;
  }
  int32_t status = 0;
  std::string content = VTBUFIN(path, status);
  if (status != 0) {
    ApplySkinText(std::string(), folder);
    return false;
  }
  ApplySkinText(content, folder);
  return Skin().rejected == 0;
}

void ParseSkin(const std::string& content) { ApplySkinText(content, ProgramFolder()); }

int32_t VTINITENGINE(const std::string& skin_file) {
  std::string name = skin_file.empty() ? std::string("LUMATEX.VTL") : skin_file;
  if (name.find_first_of("\\/:") == std::string::npos) name = ProgramFolder() + name;
  LoadSkinFile(name);
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC =
      ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  return 0;
}

HINSTANCE EngineModule() {
  static const char anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      &anchor, &module);
  return module ? module : GetModuleHandleA(nullptr);
}

bool RegisterEngineClass(const char* name, WNDPROC proc, UINT style, int window_bytes) {
  HINSTANCE module = EngineModule();
  WNDCLASSEXA known = {};
  known.cbSize = sizeof known;
  if (GetClassInfoExA(module, name, &known)) return true;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = window_bytes;
  wc.hInstance = module;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = name;
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

namespace {

bool HasClass(HWND window, const char* name) {
  char found[64] = {};
  return window && name && GetClassNameA(window, found, sizeof found) > 0 &&
         lstrcmpiA(found, name) == 0;
}

struct ClassSearch {
  const char* name;
  HWND found;
};

BOOL CALLBACK SearchChild(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<ClassSearch*>(search);
  if (!HasClass(window, s->name)) return TRUE;
  s->found = window;
  return FALSE;
}

BOOL CALLBACK SearchTopLevel(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<ClassSearch*>(search);
  if (HasClass(window, s->name)) {
    s->found = window;
  } else {
    EnumChildWindows(window, SearchChild, search);
  }
  return s->found ? FALSE : TRUE;
}

}  // namespace

bool IsEngineWindow(HWND window, const char* name) {
  if (!HasClass(window, name)) return false;
  return reinterpret_cast<HINSTANCE>(GetClassLongPtrA(window, GCLP_HMODULE)) == EngineModule();
}

HWND ThreadWindowOfClass(const char* name) {
  ClassSearch search = {name, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), SearchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
