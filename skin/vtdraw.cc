// Drawing services of the engine: class registration, the skin background in
// screen coordinates, off-screen composition, rectangles, text lines and
// transparent copies.
#include "skin/vtdraw.h"

#include <vector>

#include "base/widetext.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtui.h"

namespace {

// One started off-screen image.
struct Offscreen {
  // target receives the image at the end; memory stays null when no image was made, and the end
  // then only drops the entry.
  HDC target = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The skin background as the screen would show it, rebuilt when the screen
// or the skin changes.
struct DesktopImage {
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  RECT screen = {};
  HBITMAP tile = nullptr;
  COLORREF face = 0;
};

struct DrawState {
  // A stack: a start pushes and an end pops the newest entry, so ends pair with starts in reverse
  // order.
  std::vector<Offscreen> offscreens;
  DesktopImage desktop;
  // Set by VTTRANSBLTUSEDC and cleared by the next VTTRANSBLT, even one that draws nothing.
  bool next_source_is_dc = false;
};

DrawState& Draw() {
  static auto* state = new DrawState();
  return *state;
}

// The old bitmap goes back in first, as GDI does not delete a bitmap still selected; the reset
// leaves memory null, which means no image.
void ReleaseDesktopImage(DesktopImage& image) {
  if (image.memory && image.old_bitmap) SelectObject(image.memory, image.old_bitmap);
  if (image.bitmap) DeleteObject(image.bitmap);
  if (image.memory) DeleteDC(image.memory);
  image = DesktopImage();
}

// Left and top are negative when a monitor lies left of or above the primary one; an empty virtual
// screen falls back to the primary screen at (0, 0).
RECT VirtualScreen() {
  RECT r;
  r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (r.right <= r.left || r.bottom <= r.top) {
    r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return r;
}

bool BuildDesktopImage(DesktopImage& image, const RECT& screen, HBITMAP tile, COLORREF face) {
  HDC screen_dc = GetDC(nullptr);
  if (!screen_dc) return false;
  const int w = screen.right - screen.left;
  const int h = screen.bottom - screen.top;
  image.memory = CreateCompatibleDC(screen_dc);
  // Compatible with the screen, not with the new memory context, whose 1x1 monochrome bitmap would
  // give a monochrome image.
  image.bitmap = image.memory ? CreateCompatibleBitmap(screen_dc, w, h) : nullptr;
  ReleaseDC(nullptr, screen_dc);
  if (!image.bitmap) {
    ReleaseDesktopImage(image);
    return false;
  }
  image.old_bitmap = SelectObject(image.memory, image.bitmap);
  // Logical coordinates of the image are screen coordinates.
  SetViewportOrgEx(image.memory, -screen.left, -screen.top, nullptr);
  // With the origin moved, logical (screen.left, screen.top) is pixel (0, 0): for a screen
  // starting at x = -1920, logical -1920 is column 0.
  VTTILEBLT(image.memory, screen.left, screen.top, w, h, tile);
  image.screen = screen;
  image.tile = tile;
  image.face = face;
  return true;
}

}  // namespace

// Registers a copy with cbSize set and the name replaced. A class already there gives 1 only when
// the record's instance has it with the same procedure, else 0.
int32_t VTREGISTERCLASS(const WNDCLASSEXA* record, const std::string& class_name) {
  if (!record || class_name.empty()) return 0;
  WNDCLASSEXA wc = *record;
  wc.cbSize = sizeof wc;
  wc.lpszClassName = class_name.c_str();
  if (ATOM atom = RegisterClassExA(&wc)) return atom;
  if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
  WNDCLASSEXA existing = {};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExA(wc.hInstance, class_name.c_str(), &existing)) return 0;
  return existing.lpfnWndProc == wc.lpfnWndProc ? 1 : 0;
}

// Rebuilt only when the virtual screen, the skin's background bitmap or the panel colour has
// changed; a failed rebuild returns null with the old image already gone.
HDC VTDCDESKTOP(int32_t) {
  DesktopImage& image = Draw().desktop;
  const RECT screen = VirtualScreen();
  const HBITMAP tile = SkinBackground();
  const COLORREF face = SkinColour(kPanelFace);
  if (image.memory && EqualRect(&image.screen, &screen) && image.tile == tile &&
      image.face == face) {
    return image.memory;
  }
  ReleaseDesktopImage(image);
  if (!BuildDesktopImage(image, screen, tile, face)) return nullptr;
  return image.memory;
}

// A start always pushes, even without an image, so the next end still pops it. Example: (dc, 200,
// 50, 1) gives a 200 x 50 context whose pixels the end copies to (0, 0) of dc.
HDC VTOFFSCREEN(HDC dc, int32_t width, int32_t height, int32_t flags) {
  std::vector<Offscreen>& stack = Draw().offscreens;
  if (dc) {
    Offscreen o;
    o.target = dc;
    o.width = width > 0 ? width : 0;
    o.height = height > 0 ? height : 0;
    if (flags && o.width > 0 && o.height > 0) {
      o.memory = CreateCompatibleDC(dc);
      o.bitmap = o.memory ? CreateCompatibleBitmap(dc, o.width, o.height) : nullptr;
      if (o.bitmap) {
        o.old_bitmap = SelectObject(o.memory, o.bitmap);
      } else if (o.memory) {
        DeleteDC(o.memory);
        o.memory = nullptr;
      }
    }
    stack.push_back(o);
    return o.memory ? o.memory : dc;
  }
  if (stack.empty()) return nullptr;
  Offscreen o = stack.back();
  stack.pop_back();
  if (o.memory) {
    // target must still be a valid context when the end is called.
    BitBlt(o.target, 0, 0, o.width, o.height, o.memory, 0, 0, SRCCOPY);
    SelectObject(o.memory, o.old_bitmap);
    DeleteObject(o.bitmap);
    DeleteDC(o.memory);
  }
  return nullptr;
}

void VTFILLRECT(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF colour) {
  if (!dc || width <= 0 || height <= 0) return;
  // ExtTextOut with an opaque rectangle fills without a brush to manage.
  const RECT r = {x, y, x + width, y + height};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

int DrawUtf8(HDC dc, const std::string& text, RECT* place, UINT format) {
  const std::wstring shown = Utf8ToWideShown(text);
  return DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), place, format);
}

// An ANSI window's lparam is read as UTF-8 (null as empty) and stored through DefWindowProcW, so
// the window keeps UTF-16.
LRESULT KeepTextWide(HWND window, WPARAM wparam, LPARAM lparam) {
  if (IsWindowUnicode(window)) return DefWindowProcW(window, WM_SETTEXT, wparam, lparam);
  const char* text = reinterpret_cast<const char*>(lparam);
  const std::wstring wide = Utf8ToWideShown(text ? text : "");
  return DefWindowProcW(window, WM_SETTEXT, wparam, reinterpret_cast<LPARAM>(wide.c_str()));
}

// The buffer doubles while a read fills it to the last place, as the text may have been cut.
// Example: 300 characters read as 255 at first, then as 300 after growing to 512.
std::string KeptText(HWND window) {
  // Read as kept, without a WM_GETTEXT through the window's ANSI procedure.
  std::wstring wide(256, L'\0');
  for (;;) {
    const int got = InternalGetWindowText(window, &wide[0], static_cast<int>(wide.size()));
    if (got < static_cast<int>(wide.size()) - 1) {
      wide.resize(got > 0 ? static_cast<size_t>(got) : 0);
      return WideToUtf8Shown(wide);
    }
    wide.resize(wide.size() * 2);
  }
}

// Modes other than kPrintOpaque draw transparently; TA_TOP and TA_NOUPDATECP make (x, y) the
// top-left corner. Every attribute changed is put back.
void VTPRINT(HDC dc, const std::string& text, int32_t x, int32_t y, COLORREF ink, COLORREF back,
             HFONT font, int32_t mode) {
  if (!dc || text.empty()) return;
  Selected selection(dc, font ? font : SkinDefaultFont());
  const COLORREF old_ink = SetTextColor(dc, ink);
  const COLORREF old_back = SetBkColor(dc, back);
  const int old_mode = SetBkMode(dc, mode == kPrintOpaque ? OPAQUE : TRANSPARENT);
  const UINT old_align = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  const std::wstring shown = Utf8ToWideShown(text);
  TextOutW(dc, x, y, shown.data(), static_cast<int>(shown.size()));
  SetTextAlign(dc, old_align);
  SetBkMode(dc, old_mode);
  SetBkColor(dc, old_back);
  SetTextColor(dc, old_ink);
}

void VTTRANSBLTUSEDC() { Draw().next_source_is_dc = true; }

// The flag is cleared before any check, so it serves exactly one call. Source and destination
// share one size, so nothing is stretched.
void VTTRANSBLT(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source,
                int32_t source_x, int32_t source_y, COLORREF transparent) {
  const bool source_is_dc = Draw().next_source_is_dc;
  Draw().next_source_is_dc = false;
  if (!dest || !source || width <= 0 || height <= 0) return;
  if (source_is_dc) {
    TransparentBlt(dest, x, y, width, height, static_cast<HDC>(source), source_x, source_y, width,
                   height, transparent);
    return;
  }
  MemoryDc scratch(dest, static_cast<HBITMAP>(source));
  if (!scratch.ok()) return;
  TransparentBlt(dest, x, y, width, height, scratch.get(), source_x, source_y, width, height,
                 transparent);
}

void VTSETCTLFONT(HWND window, HFONT font) {
  if (!window) return;
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : SkinDefaultFont()), TRUE);
}

namespace {

int WidthOf(HDC dc, const std::wstring& text) {
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// How much of word fits in width: after its last separator of folders that
// fits, or else as many characters as fit (at least one).
size_t FittingPart(HDC dc, const std::wstring& word, int width) {
  // Starting at 1 keeps WrapLines moving when one character is wider than width. Example:
  // "C:\data\rep" fits but "C:\data\repo" does not, so n is 11 and the cut after the separator at
  // index 7 gives "C:\data\".
  size_t n = 1;
  while (n < word.size() && WidthOf(dc, word.substr(0, n + 1)) <= width) ++n;
  const size_t cut = word.find_last_of(L"\\/", n - 1);
  return cut != std::wstring::npos && cut > 0 && cut + 1 < word.size() ? cut + 1 : n;
}

}  // namespace

// Only CR LF splits; every paragraph gives at least one line, so blank lines stay. A word that
// fits on no line is cut by FittingPart until its rest fits.
std::vector<std::wstring> WrapLines(HDC dc, const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(L"\r\n", at);
    const std::wstring paragraph =
        text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    std::wstring line;
    size_t i = 0;
    while (i <= paragraph.size()) {
      size_t next = paragraph.find(L' ', i);
      if (next == std::wstring::npos) next = paragraph.size();
      std::wstring word = paragraph.substr(i, next - i);
      for (;;) {
        const std::wstring joined = line.empty() ? word : line + L" " + word;
        // An empty word on an empty line is taken, since nothing could be cut from it. Example: at
        // width 100, "open the" (60 px) plus "folder" measures 110, so "open the" is pushed.
        if (WidthOf(dc, joined) <= width || (line.empty() && word.empty())) {
          line = joined;
          break;
        }
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
          continue;
        }
        const size_t part = FittingPart(dc, word, width);
        lines.push_back(word.substr(0, part));
        word.erase(0, part);
      }
      i = next + 1;
    }
    lines.push_back(line);
    if (end == std::wstring::npos) break;
    at = end + 2;
  }
  return lines;
}
