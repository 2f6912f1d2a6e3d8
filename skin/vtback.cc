// Background images: the image a dialog of the caller's is drawn on, kept in
// a property of the dialog's window and painted by its VTGETBOX.
#include <windows.h>

#include <memory>

#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtctl.h"
#include "skin/vtctlparts.h"
#include "skin/vtdraw.h"

namespace {

// The one property name under which each window keeps its Backdrop pointer; every lookup and
// removal uses it.
constexpr char kBackdropProperty[] = "VtBackdrop";

// Owned by its window through the property: created in VTCREATEMEMBMP and freed by ForgetBackdrop.
// The bitmap sits in dc only between VTGETDC and VTRELEASEDC.
struct Backdrop {
  HBITMAP bitmap = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  HDC dc = nullptr;  // while the caller draws (VTGETDC .. VTRELEASEDC)
  // What dc held before the bitmap, put back by EndDrawing before the DC is deleted.
  HGDIOBJ old = nullptr;
};

Backdrop* BackdropOf(HWND window) {
  if (!window) return nullptr;
  return static_cast<Backdrop*>(GetPropA(window, kBackdropProperty));
}

// A no-op when no drawing DC is open, so it can run from any cleanup path.
void EndDrawing(Backdrop& b) {
  if (!b.dc) return;
  if (b.old) SelectObject(b.dc, b.old);
  DeleteDC(b.dc);
  b.dc = nullptr;
  b.old = nullptr;
}

// Removing the property first means no later message finds a freed Backdrop. Drawing ends before
// the bitmap is deleted, so the bitmap is no longer selected in a DC at that point.
void ForgetBackdrop(HWND window) {
  std::unique_ptr<Backdrop> b(static_cast<Backdrop*>(RemovePropA(window, kBackdropProperty)));
  if (!b) return;
  EndDrawing(*b);
  if (b->bitmap) DeleteObject(b->bitmap);
}

// The search for the window an image belongs to, among this process's windows.
struct ImageSearch {
  HANDLE image;
  DWORD process;
  HWND found;
};

// Windows of other processes are skipped, since a property pointer only has meaning in this
// process.
BOOL CALLBACK SearchImage(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<ImageSearch*>(search);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != s->process) return TRUE;
  const Backdrop* b = BackdropOf(window);
  if (b && b->bitmap == s->image) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// Each top-level window is checked first, then its descendants; returning FALSE stops EnumWindows
// once found is set.
BOOL CALLBACK SearchImageFrom(HWND top, LPARAM search) {
  if (!SearchImage(top, search)) return FALSE;
  EnumChildWindows(top, SearchImage, search);
  return reinterpret_cast<ImageSearch*>(search)->found ? FALSE : TRUE;
}

// The window whose background image is image, or null.
HWND WindowOfImage(HANDLE image) {
  ImageSearch search = {image, GetCurrentProcessId(), nullptr};
  EnumWindows(SearchImageFrom, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// While the caller's drawing DC is open the bitmap is selected there, so it is copied from that
// DC; otherwise a temporary memory DC selects it.
LRESULT PaintBackdrop(HWND window, Backdrop& b) {
  PaintDcAlwaysEnded paint(window);
  if (!paint.get()) return 1;
  if (b.dc) {
    BitBlt(paint.get(), 0, 0, b.width, b.height, b.dc, 0, 0, SRCCOPY);
    return 1;
  }
  MemoryDc source(paint.get(), b.bitmap);
  if (source.ok()) BitBlt(paint.get(), 0, 0, b.width, b.height, source.get(), 0, 0, SRCCOPY);
  return 1;
}

LRESULT OnBackdropMessage(HWND window, Backdrop& b, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Reporting the background as erased keeps the default erase from painting over the area
    // before WM_PAINT copies the image.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return PaintBackdrop(window, b);
    case WM_CTLCOLORSTATIC:
      return ColourControl(wparam, lparam);
    case WM_NCDESTROY:
      // The image goes with its window; the procedure still sees the message.
      ForgetBackdrop(window);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Copies the parent's image from the child's own origin. Example: a child at (40, 25) in its
// parent copies from (40, 25). Without an image, or when no DC can take the bitmap, it fills with
// the panel face.
void PaintParentBackground(HWND child, HDC dc, int width, int height) {
  HWND parent = GetParent(child);
  Backdrop* b = BackdropOf(parent);
  RECT area = {0, 0, width, height};
  if (!b || !b->bitmap) {
    Fill(dc, area, SkinColour(kPanelFace));
    return;
  }
  POINT at = {0, 0};
  MapWindowPoints(child, parent, &at, 1);
  if (b->dc) {
    BitBlt(dc, 0, 0, width, height, b->dc, at.x, at.y, SRCCOPY);
    return;
  }
  MemoryDc source(dc, b->bitmap);
  if (source.ok()) {
    BitBlt(dc, 0, 0, width, height, source.get(), at.x, at.y, SRCCOPY);
  } else {
    Fill(dc, area, SkinColour(kPanelFace));
  }
}

// True for every message once the window has a backdrop, with result taken from OnBackdropMessage.
bool BackdropMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  Backdrop* b = BackdropOf(window);
  if (!b) return false;
  result = OnBackdropMessage(window, *b, message, wparam, lparam);
  return true;
}

// The scoped block releases both DCs before the property is set. Any earlier backdrop is replaced.
// The returned bitmap handle is what VTDELETEMEMBMP later looks up.
HBITMAP VTCREATEMEMBMP(HWND window, int32_t width, int32_t height) {
  if (!window || !IsWindow(window) || width <= 0 || height <= 0) return nullptr;
  HBITMAP bitmap = nullptr;
  {
    WindowDc screen(nullptr);
    if (!screen.get()) return nullptr;
    bitmap = CreateCompatibleBitmap(screen.get(), width, height);
    if (!bitmap) return nullptr;
    MemoryDc paint(screen.get(), bitmap);
    if (paint.ok()) VTFILLRECT(paint.get(), 0, 0, width, height, SkinColour(kPanelFace));
  }
  ForgetBackdrop(window);
  auto b = std::make_unique<Backdrop>();
  b->bitmap = bitmap;
  b->width = width;
  b->height = height;
  if (!SetPropA(window, kBackdropProperty, b.get())) {
    DeleteObject(bitmap);
    return nullptr;
  }
  b.release();  // the window's from here on, freed on its WM_NCDESTROY
  return bitmap;
}

// Repeated calls return the same open DC until VTRELEASEDC; without an image the result is null.
HDC VTGETDC(HWND window) {
  Backdrop* b = BackdropOf(window);
  if (!b || !b->bitmap) return nullptr;
  if (b->dc) return b->dc;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HGDIOBJ old = SelectObject(dc, b->bitmap);
  if (!old) {
    DeleteDC(dc);
    return nullptr;
  }
  b->dc = dc;
  b->old = old;
  return dc;
}

// Only the DC that VTGETDC handed out is released; invalidating without erase then repaints the
// window from the finished bitmap.
void VTRELEASEDC(HWND window, HDC dc) {
  Backdrop* b = BackdropOf(window);
  if (!b || !dc || b->dc != dc) return;
  EndDrawing(*b);
  if (IsWindow(window)) InvalidateRect(window, nullptr, FALSE);
}

// The handle is tried as an image first; only when no window owns it is it treated as a window,
// which is destroyed only when IsEngineButton accepts it.
void VTDELETEMEMBMP(HANDLE handle) {
  if (!handle) return;
  if (HWND owner = WindowOfImage(handle)) {
    ForgetBackdrop(owner);
    return;
  }
  auto window = static_cast<HWND>(handle);
  if (IsEngineButton(window)) DestroyWindow(window);
}
