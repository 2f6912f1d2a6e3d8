// The skin: colours by number, fonts, frame metrics and the background of
// the containers, made from the skin file's values (skinfile.h reads the file
// and describes its format) over built-in defaults.
#include "skin/skin.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fs.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "skin/gdiguard.h"
#include "skin/skincolours.h"
#include "skin/vtui.h"

namespace {

constexpr int kMaxTileSide = 2048;
constexpr int kGradientWidth = 16;
constexpr int kGradientHeight = 1024;
constexpr const char* kFallbackFaces[] = {"Segoe UI", "Tahoma", "Microsoft Sans Serif", "Arial"};
constexpr char kDialogFace[] = "MS Shell Dlg";
static_assert(kMaxFaceLength < LF_FACESIZE, "a skin's face fits a LOGFONT with its end");
static_assert(SkinRgb(1, 2, 3) == RGB(1, 2, 3), "the skin's colours are the system's");

// Holds the settings in force and what is made from them. The three font handles start null after
// each reset, so the first call to the matching getter resolves them against the new settings. The
// background bitmap belongs to this state and is deleted whenever it is replaced or reset.
struct SkinState {
  SkinSettings settings = BuiltinSkin();
  // Resolved on first use after each load; the handles live in the cache.
  HFONT caption_font = nullptr;
  HFONT default_font = nullptr;
  HFONT menu_font = nullptr;
  HBITMAP background = nullptr;
};

// The cache key is the face after fallback and the pixel height, not the skin's own values. Two
// skin fonts that resolve to the same face, height, weight and slant therefore share one handle.
struct CachedFont {
  std::string face;
  int32_t height;
  bool bold;
  bool italic;
  HFONT font;
};

// The process-wide skin, built-in until a file is loaded.
SkinState& Skin();

struct KeptBrush {
  COLORREF colour;
  HBRUSH brush;
};

// Fonts and brushes are kept for the life of the process: windows may still
// hold a handle given out before a reload, and a skin names only a few.
struct KeptObjects {
  std::vector<CachedFont> fonts;
  std::vector<KeptBrush> brushes;
};

// Allocated once and never freed, so every cached handle lives until the process ends.
KeptObjects& Kept() {
  static auto* kept = new KeptObjects();
  return *kept;
}

// Fonts are only forgotten here, because their handles stay in the kept cache; the background is
// deleted because the skin owns it.
void ResetToBuiltin(SkinState& s) {
  s.settings = BuiltinSkin();
  s.caption_font = s.default_font = s.menu_font = nullptr;
  if (s.background) DeleteObject(s.background);
  s.background = nullptr;
}

SkinState& Skin() {
  // Built on the first call and never destroyed, so references returned from it stay valid across
  // reloads.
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
  // Returning 0 stops the enumeration at the first matching family.
  return 0;
}

bool FaceExists(const std::string& face) {
  // An empty or too-long name is rejected before it is copied into the fixed LOGFONT field,
  // together with its terminator.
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
  // A 12-pixel font of the name is selected into the screen DC to read back the face GDI actually
  // picked.
  WindowDc screen(nullptr);
  GdiObject<HGDIOBJ> probe(
      CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, name));
  if (!screen.get() || !probe.get()) return name;
  char face[LF_FACESIZE] = {};
  int n = 0;
  {
    // The block scope puts the screen's old font back before the probe font and the DC guards are
    // destroyed.
    Selected select(screen.get(), probe.get());
    n = GetTextFaceA(screen.get(), LF_FACESIZE, face);
  }
  // The count includes the terminator, so n > 1 means a non-empty face came back; otherwise the
  // name itself is returned.
  return n > 1 ? std::string(face) : std::string(name);
}

// Tries the wanted face, then each fallback in order, then whatever the system maps the dialog
// face to.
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
  // A negative height asks GDI for the character height rather than the cell height. For example,
  // 9 points at 96 dpi gives -12, and at 120 dpi gives -15.
  return -MulDiv(points, dpi, 72);
}

HFONT FontFor(const SkinFont& choice) {
  std::string face = UsableFace(choice.face);
  int32_t height = PixelHeight(choice.points);
  auto& cache = Kept().fonts;
  // Searched by pixel height, so a change in screen dpi produces a new cache entry instead of
  // reusing a wrong size.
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
  // A creation failure falls back to the stock GUI font, which is not cached and needs no
  // deletion.
  if (!font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  cache.push_back(CachedFont{face, height, choice.bold, choice.italic, font});
  return font;
}

// --- the background -------------------------------------------------------------

HBITMAP LoadTile(const std::string& name, const std::string& folder) {
  // A bare name with no separator or drive colon is taken relative to the skin file's folder.
  std::string path = name.find_first_of("\\/:") == std::string::npos ? folder + name : name;
  if (!CurrentFileSystem()->Exists(path)) return nullptr;
  HANDLE image =
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  // The guard deletes the image on every rejection path below; release gives it to the caller only
  // once it has passed all checks.
  GdiObject<HGDIOBJ> tile(image);
  BITMAP info = {};
  // A tile that cannot be measured, is empty, or is wider or higher than the limit is refused, and
  // the previous background stays.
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
  // This is a 32-bit top-down DIB with no colour table, so each pixel is written directly as
  // 0x00RRGGBB.
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int y = 0; y < kGradientHeight; ++y) {
    // Blends linearly from row 0 to row 1023. For example, a red channel going from 0 to 255 gives
    // 255*511/1023 = 127 at row 511, and exactly 255 at the last row.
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

// Makes what a background line names; false when it cannot be made (the
// background before it stays).
bool ApplyBackground(SkinState& s, const SkinBackgroundLine& line, const std::string& folder) {
  switch (line.kind) {
    case SkinBackgroundLine::Kind::kTile: {
      HBITMAP tile = LoadTile(line.tile, folder);
      if (!tile) return false;
      ReplaceBackground(s, tile);
      return true;
    }
    case SkinBackgroundLine::Kind::kGradient: {
      HBITMAP gradient = MakeGradient(line.top, line.bottom);
      if (!gradient) return false;
      ReplaceBackground(s, gradient);
      return true;
    }
    case SkinBackgroundLine::Kind::kFlat:
      ReplaceBackground(s, nullptr);
      return true;
  }
  // Reached only for a kind outside the three cases above.
  return false;
}

void ApplySkinText(const std::string& content, const std::string& folder) {
  SkinState& s = Skin();
  // The reset comes first so the old background is freed and the fonts are re-resolved against the
  // new settings.
  ResetToBuiltin(s);
  s.settings = ParseSkinText(content);
  // Lines are applied in order, so the last one that succeeds wins. Each failure adds to the
  // parser's own rejected count. For example, a missing tile followed by a valid gradient leaves
  // the gradient in place and counts one rejection.
  for (const SkinBackgroundLine& line : s.settings.backgrounds) {
    if (!ApplyBackground(s, line, folder)) ++s.settings.rejected;
  }
}

std::string ProgramFolder() {
  std::string folder;
  std::string file;
  VTSPLITN(VTEXENAME(), folder, file);
  return folder;
}

}  // namespace

// A reload overwrites the settings in place, so a reference taken earlier keeps pointing at the
// current metrics.
const SkinMetrics& CurrentSkinMetrics() { return Skin().settings.metrics; }

COLORREF SkinColour(int32_t number) {
  const SkinSettings& s = Skin().settings;
  // The index is the number minus the first skin number. Numbers outside the range or not set by
  // the skin fall back to the panel face slot: for example, an unset 150 gives the colour of 112.
  if (number >= kFirstSkinColour && number <= kLastSkinColour &&
      s.has_colour[number - kFirstSkinColour]) {
    return s.colours[number - kFirstSkinColour];
  }
  return s.colours[kPanelFace - kFirstSkinColour];
}

HFONT SkinCaptionFont() {
  SkinState& s = Skin();
  // A failed creation is stored as the stock font, so it is retried only after the next load.
  if (!s.caption_font) s.caption_font = FontFor(s.settings.caption_font);
  return s.caption_font;
}

HFONT SkinDefaultFont() {
  SkinState& s = Skin();
  if (!s.default_font) s.default_font = FontFor(s.settings.default_font);
  return s.default_font;
}

HFONT SkinMenuFont() {
  SkinState& s = Skin();
  if (!s.menu_font) s.menu_font = FontFor(s.settings.menu_font);
  return s.menu_font;
}

HBITMAP SkinBackground() { return Skin().background; }

int32_t SkinRejectedLines() { return Skin().settings.rejected; }

bool LoadSkinFile(const std::string& path) {
  std::string folder;
  std::string file;
  VTSPLITN(path, folder, file);
  // An empty path, a missing file or one over the size limit leaves the built-in skin in force and
  // reports failure.
  if (path.empty() || !CurrentFileSystem()->Exists(path) || VTFILESIZE(path) > kMaxSkinFile) {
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
  // Succeeds only when no line was rejected, whether by the parser or by a background that could
  // not be made.
  return Skin().settings.rejected == 0;
}

// Tile names without a folder are looked up beside the program.
void ParseSkin(const std::string& content) { ApplySkinText(content, ProgramFolder()); }

int32_t VTINITENGINE(const std::string& skin_file) {
  std::string name = skin_file.empty() ? std::string("LUMATEX.VTL") : skin_file;
  // The result of LoadSkinFile is ignored, so a damaged or missing skin still leaves a usable one,
  // and the function always returns 0.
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
  // The address of this static lies inside the engine's module, which identifies it even when
  // another program loaded that module. The unchanged-refcount flag means no release is needed
  // afterwards.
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
  // A class already registered for the module is kept as it is; the given proc, style and byte
  // count are then not applied.
  if (GetClassInfoExA(module, name, &known)) return true;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = window_bytes;
  wc.hInstance = module;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = name;
  // A registration made elsewhere between the check and this call still counts as success.
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

namespace {

bool HasClass(HWND window, const char* name) {
  char found[64] = {};
  // The comparison ignores case; a class name that does not fit the 64-byte buffer comes back
  // truncated and does not match.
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
    // EnumChildWindows walks all descendants, not only direct children.
    EnumChildWindows(window, SearchChild, search);
  }
  // Returning FALSE stops the top-level walk once any match has been found.
  return s->found ? FALSE : TRUE;
}

}  // namespace

bool IsEngineWindow(HWND window, const char* name) {
  if (!HasClass(window, name)) return false;
  // A matching name alone is not enough, since another module may register the same name; the
  // module handle of the class must also be the engine's.
  return reinterpret_cast<HINSTANCE>(GetClassLongPtrA(window, GCLP_HMODULE)) == EngineModule();
}

HWND ThreadWindowOfClass(const char* name) {
  ClassSearch search = {name, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), SearchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HBRUSH SkinBrush(COLORREF colour) {
  std::vector<KeptBrush>& brushes = Kept().brushes;
  for (const KeptBrush& b : brushes) {
    if (b.colour == colour) return b.brush;
  }
  HBRUSH brush = CreateSolidBrush(colour);
  // A failed brush is not cached, so the next call with that colour tries again.
  if (brush) brushes.push_back(KeptBrush{colour, brush});
  return brush;
}
