// Small guards for the window services' drawing: each gives back, on every
// way out, the device context, object or selection it took.
#pragma once

#include <windows.h>

// A window's DC; WindowDc(nullptr) is the screen's.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Begins a paint and ends it on every way out: PaintDc ends it only when
// BeginPaint gave a device context, PaintDcAlwaysEnded in any case.
template <bool kAlwaysEnded>
class BasicPaintDc {
 public:
  explicit BasicPaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &ps_)) {}
  ~BasicPaintDc() {
    if (kAlwaysEnded || dc_) EndPaint(window_, &ps_);
  }
  BasicPaintDc(const BasicPaintDc&) = delete;
  BasicPaintDc& operator=(const BasicPaintDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_ = {};
  HDC dc_;
};

using PaintDc = BasicPaintDc<false>;
using PaintDcAlwaysEnded = BasicPaintDc<true>;

// Deletes a pen, brush or bitmap.
template <typename T>
class GdiObject {
 public:
  explicit GdiObject(T object) : object_(object) {}
  ~GdiObject() {
    if (object_) DeleteObject(object_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  T get() const { return object_; }
  // Hands the object over to the caller, who deletes it from then on.
  T release() {
    T object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T object_;
};

// Puts back what a SelectObject replaced.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
  ~Selected() {
    if (old_) SelectObject(dc_, old_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A memory DC with a given bitmap selected; the bitmap stays the caller's.
class MemoryDc {
 public:
  MemoryDc(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)) {
    if (dc_ && bitmap) old_ = SelectObject(dc_, bitmap);
  }
  ~MemoryDc() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (dc_) DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }
  // Whether the bitmap is selected, ready to draw on or copy from.
  bool ok() const { return dc_ && old_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// A memory DC with a new bitmap of its own selected; both are deleted with it.
class BitmapDc {
 public:
  // kAlways makes the bitmap even when the DC could not be made (and deletes
  // it again with the guard), as Canvas does.
  enum class MakeBitmap { kWithDc, kAlways };
  BitmapDc(HDC like, int width, int height, MakeBitmap make = MakeBitmap::kWithDc)
      : dc_(CreateCompatibleDC(like)),
        bitmap_(dc_ || make == MakeBitmap::kAlways ? CreateCompatibleBitmap(like, width, height)
                                                   : nullptr) {
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~BitmapDc() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  BitmapDc(const BitmapDc&) = delete;
  BitmapDc& operator=(const BitmapDc&) = delete;
  HDC get() const { return dc_; }
  // Whether the bitmap is selected, ready to draw on.
  bool ok() const { return dc_ && bitmap_ && old_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_ = nullptr;
};

// Restores a DC's colours, modes and objects.
class SavedDc {
 public:
  explicit SavedDc(HDC dc) : dc_(dc), id_(SaveDC(dc)) {}
  ~SavedDc() {
    if (id_) RestoreDC(dc_, id_);
  }
  SavedDc(const SavedDc&) = delete;
  SavedDc& operator=(const SavedDc&) = delete;

 private:
  HDC dc_;
  int id_;
};

// An off-screen picture of a window's client area, copied in one go.
class Canvas {
 public:
  Canvas(HDC target, int width, int height)
      : target_(target),
        width_(width),
        height_(height),
        picture_(target, width > 0 ? width : 1, height > 0 ? height : 1,
                 BitmapDc::MakeBitmap::kAlways) {}
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // Where to draw: the picture, or the target itself when there is none.
  HDC dc() const { return picture_.ok() ? picture_.get() : target_; }
  void Show() const {
    if (picture_.ok()) BitBlt(target_, 0, 0, width_, height_, picture_.get(), 0, 0, SRCCOPY);
  }

 private:
  HDC target_;
  int width_;
  int height_;
  BitmapDc picture_;
};

// A window's client area painted off-screen in answer to WM_PAINT: the paint
// context, the client rectangle and a canvas of its size on that context.
template <bool kAlwaysEnded>
class BasicPaintCanvas {
 public:
  explicit BasicPaintCanvas(HWND window)
      : paint_(window),
        client_(ClientRectOf(window)),
        canvas_(paint_.get(), client_.right, client_.bottom) {}
  BasicPaintCanvas(const BasicPaintCanvas&) = delete;
  BasicPaintCanvas& operator=(const BasicPaintCanvas&) = delete;
  // False when BeginPaint gave no context: there is nothing to paint on.
  bool ok() const { return paint_.get() != nullptr; }
  HDC dc() const { return canvas_.dc(); }
  const RECT& client() const { return client_; }
  void Show() const { canvas_.Show(); }

 private:
  static RECT ClientRectOf(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    return client;
  }
  BasicPaintDc<kAlwaysEnded> paint_;
  RECT client_;
  Canvas canvas_;
};

using PaintCanvas = BasicPaintCanvas<false>;
using PaintCanvasAlwaysEnded = BasicPaintCanvas<true>;

// --- small drawing helpers ---------------------------------------------------

inline void Fill(HDC dc, const RECT& area, COLORREF colour) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  if (brush.get()) FillRect(dc, &area, brush.get());
}

// A frame `width` pixels thick along the inside of area.
inline void Outline(HDC dc, const RECT& area, int width, COLORREF colour) {
  if (width <= 0) return;
  Fill(dc, RECT{area.left, area.top, area.right, area.top + width}, colour);
  Fill(dc, RECT{area.left, area.bottom - width, area.right, area.bottom}, colour);
  Fill(dc, RECT{area.left, area.top, area.left + width, area.bottom}, colour);
  Fill(dc, RECT{area.right - width, area.top, area.right, area.bottom}, colour);
}

inline void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width = 1) {
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, width, colour));
  if (!pen.get()) return;
  Selected selected(dc, pen.get());
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}
