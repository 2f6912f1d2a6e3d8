// The inner tree view's own painting: the tree draws itself onto white in
// memory, and that drawing is laid over the skin's background colour with a
// selection band across the whole width, composed off-screen and copied to
// the screen in one go. The subclass also releases the tree's state when the
// tree view goes.
#include <cstring>

#include "foldertree/foldertree.h"
#include "foldertree/ftinternal.h"
#include "skin/gdiguard.h"
#include "skin/skincolours.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

constexpr int32_t kTreeAreaColour = kControlBack;
constexpr int32_t kBandColour = kSelectionFace;
constexpr int32_t kBandTextColour = 115;
// The focus frame's distance from the band's ends.
constexpr int kFocusInset = 2;

// The engine's off-screen image of one paint, put on screen at the end.
// Kept here: it guards the engine's off-screen stack, not a GDI object.
struct OffscreenGuard {
  HDC dc;
  OffscreenGuard(HDC target, int w, int h) : dc(VTOFFSCREEN(target, w, h, 1)) {}
  ~OffscreenGuard() { VTOFFSCREEN(nullptr, 0, 0, 0); }
  OffscreenGuard(const OffscreenGuard&) = delete;
  OffscreenGuard& operator=(const OffscreenGuard&) = delete;
};

COLORREF TransparentColour(HWND tree) {
  const auto colour = static_cast<COLORREF>(SendMessageA(tree, TVM_GETBKCOLOR, 0, 0));
  // -1: the tree view uses the system window colour.
  return colour == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_WINDOW) : colour;
}

// The band behind the selected item across the whole width (on the skin
// image), and the item's own rectangle and text on the tree's drawing.
void PaintSelection(HWND tree, HDC skin, HDC drawing, int width) {
  auto selected = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!selected) return;
  RECT r = {};
  std::memcpy(&r, &selected, sizeof selected);
  if (!SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return;
  std::string text;
  if (!FolderTreeItemLabel(tree, selected, text, nullptr, nullptr)) return;
  const COLORREF band = VTGETSYSCOLOR(kBandColour);
  VTFILLRECT(skin, 0, r.top, width, r.bottom - r.top, band);
  VTFILLRECT(drawing, r.left, r.top, r.right - r.left, r.bottom - r.top, band);
  auto font = reinterpret_cast<HFONT>(SendMessageA(tree, WM_GETFONT, 0, 0));
  VTPRINT(drawing, text, r.left + 2, r.top + 1, VTGETSYSCOLOR(kBandTextColour), band, font,
          kPrintOpaque);
}

// While the tree has the focus, a dotted frame inside the selection band
// says so (drawn over the finished image: the frame inverts what it covers).
void PaintFocus(HWND tree, HDC dc, int width) {
  if (GetFocus() != tree) return;
  auto selected = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!selected) return;
  RECT r = {};
  std::memcpy(&r, &selected, sizeof selected);
  if (!SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return;
  RECT frame = {kFocusInset, r.top + 1, width - kFocusInset, r.bottom - 1};
  if (frame.right > frame.left && frame.bottom > frame.top) DrawFocusRect(dc, &frame);
}

// The band is drawn across the whole width: a change of focus repaints it.
LRESULT OnFocusChange(HWND tree, const FolderTreeState& state, UINT message, WPARAM wparam,
                      LPARAM lparam) {
  const LRESULT r = CallWindowProcA(state.tree_proc, tree, message, wparam, lparam);
  InvalidateRect(tree, nullptr, FALSE);
  return r;
}

LRESULT OnErase(HWND tree, const FolderTreeState& state) {
  // Inside the tree's own paint the whole client area is being composed
  // already; invalidating it again would only cause a second paint.
  if (IsWindowVisible(tree) && !state.painting) InvalidateRect(tree, nullptr, FALSE);
  return 1;
}

// Marks the time between BeginPaint and EndPaint of the tree.
struct PaintingMark {
  FolderTreeState& state;
  explicit PaintingMark(FolderTreeState& s) : state(s) { state.painting = 1; }
  ~PaintingMark() { state.painting = 0; }
  PaintingMark(const PaintingMark&) = delete;
  PaintingMark& operator=(const PaintingMark&) = delete;
};

LRESULT OnPaint(HWND tree, FolderTreeState& state) {
  RECT client = {};
  GetClientRect(tree, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // The whole client area is composed each time: the band spans the full
  // width, wider than anything the tree view itself invalidates.
  InvalidateRect(tree, nullptr, FALSE);
  PaintingMark mark(state);
  PaintDcAlwaysEnded paint(tree);
  if (!paint.get() || w <= 0 || h <= 0) return 0;
  OffscreenGuard off(paint.get(), w, h);
  BitmapDc canvas(off.dc, w, h);
  if (!canvas.ok()) {
    CallWindowProcA(state.tree_proc, tree, WM_PAINT, reinterpret_cast<WPARAM>(off.dc), 0);
    return 0;
  }
  CallWindowProcA(state.tree_proc, tree, WM_PAINT, reinterpret_cast<WPARAM>(canvas.get()), 0);
  VTFILLRECT(off.dc, 0, 0, w, h, VTGETSYSCOLOR(kTreeAreaColour));
  PaintSelection(tree, off.dc, canvas.get(), w);
  VTTRANSBLTUSEDC();
  VTTRANSBLT(off.dc, 0, 0, w, h, canvas.get(), 0, 0, TransparentColour(tree));
  PaintFocus(tree, off.dc, w);
  return 0;
}

LRESULT OnKeyDown(HWND tree, FolderTreeState& state, WPARAM wparam, LPARAM lparam) {
  if (wparam == VK_ESCAPE && state.dragging) {
    DragCancel(GetParent(tree), tree, state);
    return 0;
  }
  return CallWindowProcA(state.tree_proc, tree, WM_KEYDOWN, wparam, lparam);
}

LRESULT OnDestroy(HWND tree, FolderTreeState* state, WPARAM wparam, LPARAM lparam) {
  // A drag ends before the state it runs on goes.
  DragCancel(GetParent(tree), tree, *state);
  const WNDPROC own = state->tree_proc;
  SetWindowLongPtrA(tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
  // Each deletion frees its item's record.
  SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
  FreeTreeState(tree, state);
  return CallWindowProcA(own, tree, WM_DESTROY, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK TreeSubclassProc(HWND tree, UINT message, WPARAM wparam, LPARAM lparam) {
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!state || !state->tree_proc) return DefWindowProcA(tree, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND:
      return OnErase(tree, *state);
    case WM_PAINT:
      return OnPaint(tree, *state);
    case WM_KEYDOWN:
      return OnKeyDown(tree, *state, wparam, lparam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return OnFocusChange(tree, *state, message, wparam, lparam);
    case WM_DESTROY:
      return OnDestroy(tree, state, wparam, lparam);
    default:
      return CallWindowProcA(state->tree_proc, tree, message, wparam, lparam);
  }
}
