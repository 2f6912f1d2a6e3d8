// The skin engine's drawing services (Windows only): class registration,
// the skin background in screen coordinates, off-screen composition, filled
// rectangles, single text lines and transparent copies.
//
// Like the rest of the engine these calls never fail loudly: a call that
// cannot do its work leaves the target as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Registers the window class described by record under the name class_name
// (the record's own name field is ignored). Non-zero on success, also when
// the class is already registered by this module with the same procedure.
int32_t VTREGISTERCLASS(const WNDCLASSEXA* record, const std::string& class_name);

// A device context holding the skin background laid out in screen
// coordinates: the pixel at screen point (x, y) is what a skinned container
// at that point would show. Owned by the engine; the caller only reads from
// it. The argument is reserved (0).
HDC VTDCDESKTOP(int32_t reserved);

// VTOFFSCREEN(dc, width, height, 1) starts drawing off-screen: it returns a
// device context of an off-screen image width x height whose content is put
// onto dc at (0, 0) by the matching VTOFFSCREEN(0, 0, 0, 0), which also ends
// it (and returns 0). Starts nest. When no image can be made the start
// returns dc itself and the end copies nothing.
HDC VTOFFSCREEN(HDC dc, int32_t width, int32_t height, int32_t flags);

// The skin's one colour mixer: a with parts of `of` taken from b, channel by
// channel, a + (b - a) * parts / of rounded towards a. Callers keep the scale
// their shades were chosen on (100 or 256), since the rounding differs.
inline COLORREF Mix(COLORREF a, COLORREF b, int parts, int of) {
  auto mix = [parts, of](int x, int y) { return x + (y - x) * parts / of; };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
             mix(GetBValue(a), GetBValue(b)));
}

// Fills the rectangle (x, y, width, height) of dc with colour.
void VTFILLRECT(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF colour);

// Modes of VTPRINT.
enum : int32_t {
  kPrintTransparent = 1,  // only the glyphs are drawn
  kPrintOpaque = 2,       // the text's cell is filled with the background colour
};

// Draws one line of text with its top-left corner at (x, y) in font (the
// skin's default font when null).
// DrawText of a UTF-8 text: names outside the ANSI code page show as they
// are.
int DrawUtf8(HDC dc, const std::string& text, RECT* place, UINT format);

// The lines text takes at width, in the font selected into dc: the text's
// own lines (split at CR LF), each broken between words only. A word wider
// than a line (a long path) is broken after a separator of folders, or where
// it must. Boxes draw their text in these lines, so that what they measured
// is what they show.
std::vector<std::wstring> WrapLines(HDC dc, const std::wstring& text, int width);

// The engine's own windows keep their text as UTF-16, whatever the system's
// code page: an ANSI window's default handling would keep it in that code
// page, where a name outside it is lost. KeepTextWide handles WM_SETTEXT
// with a UTF-8 text; KeptText gives the text back as UTF-8.
LRESULT KeepTextWide(HWND window, WPARAM wparam, LPARAM lparam);
std::string KeptText(HWND window);

void VTPRINT(HDC dc, const std::string& text, int32_t x, int32_t y, COLORREF ink, COLORREF back,
             HFONT font, int32_t mode);

// Makes the next VTTRANSBLT take a device context as its source (otherwise
// the source is a bitmap).
void VTTRANSBLTUSEDC();

// Copies the rectangle (source_x, source_y, width, height) of source onto
// (x, y) of dest, leaving out every pixel of the colour transparent. source is
// a device context right after VTTRANSBLTUSEDC, a bitmap handle otherwise.
void VTTRANSBLT(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source,
                int32_t source_x, int32_t source_y, COLORREF transparent);

// Gives a control its font (WM_SETFONT, redrawn); a null font gives it the
// skin's default font.
void VTSETCTLFONT(HWND window, HFONT font);
