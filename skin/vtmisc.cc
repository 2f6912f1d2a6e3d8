// Small window services: skin colours and fonts for callers outside engine/,
// the background tiling, the wait cursor, status texts and error sentences.
#include <string>

#include "base/errtext.h"
#include "base/fs.h"
#include "base/widetext.h"
#include "qrn_version.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtui.h"

namespace {

struct BrushOriginGuard {
  HDC dc;
  POINT old = {};
  BrushOriginGuard(HDC d, int x, int y) : dc(d) { SetBrushOrgEx(dc, x, y, &old); }
  ~BrushOriginGuard() { SetBrushOrgEx(dc, old.x, old.y, nullptr); }
  BrushOriginGuard(const BrushOriginGuard&) = delete;
  BrushOriginGuard& operator=(const BrushOriginGuard&) = delete;
};

// The codes whose sentence is QRN's own, whatever the system would say.
bool IsQrnCode(int32_t code) {
  return code == kErrNoMoreFiles || code == kErrFileExists || code == kErrFileTooLarge ||
         code == kErrNotEnoughSpace || code == 9998 || code == 9997 || code == kErrJobStopped ||
         code == 9995;
}

std::string SystemText(int32_t code) {
  char text[1024] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string out(text, n < sizeof text ? n : 0);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

}  // namespace

COLORREF VTGETSYSCOLOR(int32_t number) { return SkinColour(number); }

HFONT VTCAPTIONFONT() { return SkinCaptionFont(); }

HFONT VTDEFAULTFONT() { return SkinDefaultFont(); }

HBITMAP VTCTLBACK() { return SkinBackground(); }

// The tiles are laid from the origin of dc, so that rectangles painted one
// after another (or by different containers of one window) join up.
void VTTILEBLT(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, HBITMAP bitmap) {
  if (!dc || w <= 0 || h <= 0) return;
  RECT area = {x, y, x + w, y + h};
  GdiObject<HBRUSH> brush(bitmap ? CreatePatternBrush(bitmap) : nullptr);
  if (brush.get()) {
    BrushOriginGuard origin(dc, 0, 0);
    FillRect(dc, &area, brush.get());
    return;
  }
  GdiObject<HBRUSH> face(CreateSolidBrush(SkinColour(kPanelFace)));
  if (face.get()) FillRect(dc, &area, face.get());
}

void VTCURSORWAIT() { SetCursor(LoadCursor(nullptr, IDC_WAIT)); }

void VTSETCTLTEXT(HWND window, const std::string& text) {
  if (!window) return;
  // A window of UTF-16 text gets the name as it is; others as before.
  if (IsWindowUnicode(window)) {
    SetWindowTextW(window, Utf8ToWideShown(text).c_str());
  } else {
    SetWindowTextA(window, text.c_str());
  }
  UpdateWindow(window);
}

std::string VTWINERR(int32_t code) {
  if (IsQrnCode(code)) return QrnCodeText(code);
  std::string text = SystemText(code);
  if (!text.empty()) return text;
  text = QrnCodeText(code);
  if (!text.empty()) return text;
  return "Error " + std::to_string(code) + ".";
}

std::string VTAUTHOR() { return "QRN Database Repair, version " QRN_VERSION "|"; }

std::string VTLN() { return "Copyright (c) 2026 the QRN developers. All rights reserved.|"; }
