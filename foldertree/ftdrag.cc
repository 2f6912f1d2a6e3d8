// Dragging one folder onto another: the drag image, the drop highlight that
// follows the cursor, scrolling near and past the tree's edges, opening a
// folder the cursor rests on, and the report of the drop to the owner.
//
// A drag ends with the left button's release (FTN_DROP when it lands on
// another item) or, without a report, when the control loses the mouse
// capture, on Escape, or when the control goes away.
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "base/widetext.h"
#include "foldertree/foldertree.h"
#include "foldertree/ftinternal.h"
#include "foldertree/ftpure.h"

namespace {

constexpr UINT kHoverExpandMs = 1000;

void ShowDragImage(const FolderTreeState& c, bool show) {
  if (c.drag_images) ImageList_DragShowNolock(show ? TRUE : FALSE);
}

// The drag image is drawn in the tree view, the only place where it is ever
// shown, at positions relative to the tree view's window.
POINT InTreeWindow(HWND tree, POINT screen) {
  RECT r = {};
  GetWindowRect(tree, &r);
  return POINT{screen.x - r.left, screen.y - r.top};
}

void DragImageEnter(const FolderTreeState& c, HWND tree, POINT screen) {
  if (!c.drag_images) return;
  const POINT at = InTreeWindow(tree, screen);
  ImageList_DragEnter(tree, at.x, at.y);
}

void DragImageLeave(const FolderTreeState& c, HWND tree) {
  if (c.drag_images) ImageList_DragLeave(tree);
}

void DragImageMove(const FolderTreeState& c, HWND tree, POINT screen) {
  if (!c.drag_images) return;
  const POINT at = InTreeWindow(tree, screen);
  ImageList_DragMove(at.x, at.y);
}

bool InsideTree(HWND tree, POINT screen) {
  RECT r = {};
  return GetWindowRect(tree, &r) && PtInRect(&r, screen);
}

HTREEITEM ItemAt(HWND tree, POINT screen) {
  TVHITTESTINFO hit = {};
  hit.pt = screen;
  ScreenToClient(tree, &hit.pt);
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

POINT ScreenPoint(HWND control, LPARAM lparam) {
  POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(control, &p);
  return p;
}

bool HoverExpandCandidate(const std::string& path) {
  if (!HoverPathQualifies(path)) return false;
  SHFILEINFOW info = {};
  info.dwAttributes = SFGAO_HASSUBFOLDER | SFGAO_SHARE;
  SHGetFileInfoW(Utf8ToWideShown(path).c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES);
  return (info.dwAttributes & SFGAO_HASSUBFOLDER) != 0;
}

void ApplyScrollStep(HWND control, FolderTreeState& c, ScrollStep step) {
  switch (step) {
    case ScrollStep::kKeep:
      return;
    case ScrollStep::kStop:
      if (c.autoscroll) {
        KillTimer(control, AUTOSCROLL_TIMER);
        c.autoscroll = 0;
        c.scroll_interval = 0;
      }
      c.scroll_code = SB_LINEDOWN;
      return;
    default:
      break;
  }
  const bool up = step == ScrollStep::kUpSlow || step == ScrollStep::kUpFast;
  const bool slow = step == ScrollStep::kUpSlow || step == ScrollStep::kDownSlow;
  c.autoscroll = 1;
  c.scroll_code = up ? SB_LINEUP : SB_LINEDOWN;
  c.scroll_interval = slow ? kSlowScrollMs : kFastScrollMs;
  SetTimer(control, AUTOSCROLL_TIMER, c.scroll_interval, nullptr);
}

void AutoScrollCheck(HWND control, HWND tree, FolderTreeState& c) {
  POINT p = c.cursor;
  ScreenToClient(tree, &p);
  SCROLLINFO range = {};
  range.cbSize = sizeof range;
  range.fMask = SIF_RANGE | SIF_PAGE;
  const bool bar_shown = (GetWindowLongA(tree, GWL_STYLE) & WS_VSCROLL) != 0;
  const bool has_range = GetScrollInfo(tree, SB_VERT, &range) &&
                         CanScrollVertically(bar_shown, range.nMin, range.nMax, range.nPage);
  RECT client = {};
  GetClientRect(tree, &client);
  const Box box = {client.left, client.top, client.right, client.bottom};
  ApplyScrollStep(control, c,
                  DecideAutoScroll(p.x, p.y, box, GetSystemMetrics(SM_CYHSCROLL), has_range));
}

// A device context of the screen, released on every way out.
struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ScreenDc() = default;
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
};

// A memory context with a font and a bitmap selected, all put back and
// released on every way out (the bitmap itself stays the caller's).
struct SketchDc {
  HDC dc;
  HGDIOBJ old_font = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  explicit SketchDc(HDC like) : dc(CreateCompatibleDC(like)) {}
  ~SketchDc() {
    if (!dc) return;
    if (old_font) SelectObject(dc, old_font);
    if (old_bitmap) SelectObject(dc, old_bitmap);
    DeleteDC(dc);
  }
  SketchDc(const SketchDc&) = delete;
  SketchDc& operator=(const SketchDc&) = delete;
};

struct BitmapGuard {
  HBITMAP bitmap;
  explicit BitmapGuard(HBITMAP b) : bitmap(b) {}
  ~BitmapGuard() {
    if (bitmap) DeleteObject(bitmap);
  }
  BitmapGuard(const BitmapGuard&) = delete;
  BitmapGuard& operator=(const BitmapGuard&) = delete;
};

// The item's icon and label drawn on the tree's background colour, which
// becomes the transparent part of the image.
HIMAGELIST DrawnDragImage(HWND tree, HTREEITEM item) {
  std::string label;
  int image = 0;
  if (!FolderTreeItemLabel(tree, item, label, nullptr, &image)) return nullptr;
  const std::wstring text = Utf8ToWideShown(label);
  const int length = static_cast<int>(text.size());
  const FolderTreeState* state = FolderTreeStateOf(tree);
  const HIMAGELIST icons = state ? state->images : nullptr;
  int icon_w = 0;
  int icon_h = 0;
  if (icons) ImageList_GetIconSize(icons, &icon_w, &icon_h);

  ScreenDc screen;
  if (!screen.dc) return nullptr;
  SketchDc sketch(screen.dc);
  if (!sketch.dc) return nullptr;
  const auto font = reinterpret_cast<HFONT>(SendMessageA(tree, WM_GETFONT, 0, 0));
  if (font) sketch.old_font = SelectObject(sketch.dc, font);
  SIZE extent = {};
  GetTextExtentPoint32W(sketch.dc, text.c_str(), length, &extent);
  const int gap = icon_w ? 3 : 0;
  const int w = icon_w + gap + extent.cx + 2;
  const int h = std::max<int>(icon_h, extent.cy);
  if (w <= 0 || h <= 0) return nullptr;
  BitmapGuard bitmap(CreateCompatibleBitmap(screen.dc, w, h));
  if (!bitmap.bitmap) return nullptr;
  sketch.old_bitmap = SelectObject(sketch.dc, bitmap.bitmap);

  const auto back = static_cast<COLORREF>(SendMessageA(tree, TVM_GETBKCOLOR, 0, 0));
  const COLORREF key = back == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_WINDOW) : back;
  const RECT all = {0, 0, w, h};
  SetBkColor(sketch.dc, key);
  ExtTextOutA(sketch.dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  if (icons) ImageList_Draw(icons, image, sketch.dc, 0, (h - icon_h) / 2, ILD_TRANSPARENT);
  SetBkMode(sketch.dc, TRANSPARENT);
  SetTextColor(sketch.dc, static_cast<COLORREF>(SendMessageA(tree, TVM_GETTEXTCOLOR, 0, 0)));
  TextOutW(sketch.dc, icon_w + gap, (h - extent.cy) / 2, text.c_str(), length);
  SelectObject(sketch.dc, sketch.old_bitmap);
  sketch.old_bitmap = nullptr;

  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR24 | ILC_MASK, 1, 1);
  if (list && ImageList_AddMasked(list, bitmap.bitmap, key) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  return list;
}

// The tree view's own image of the item when it makes a usable one, else one
// drawn here.
HIMAGELIST ItemDragImages(HWND tree, HTREEITEM item) {
  auto own = reinterpret_cast<HIMAGELIST>(
      SendMessageA(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
  if (own && ImageList_GetImageCount(own) > 0) return own;
  if (own) ImageList_Destroy(own);
  return DrawnDragImage(tree, item);
}

// Ends the drag loop itself: timers, drag image, capture, cursor.
void EndDragLoop(HWND control, HWND tree, FolderTreeState& c) {
  c.dragging = 0;
  KillTimer(control, AUTOSCROLL_TIMER);
  KillTimer(control, HOVER_EXPAND_TIMER);
  if (c.drag_images) {
    DragImageLeave(c, tree);
    ImageList_EndDrag();
    ImageList_Destroy(c.drag_images);
    c.drag_images = nullptr;
  }
  // Only a capture the control still holds is given back: after a loss it
  // belongs to someone else.
  if (GetCapture() == control) ReleaseCapture();
  if (c.cursor_hidden) {
    ShowCursor(TRUE);
    c.cursor_hidden = 0;
  }
  c.hover = nullptr;
  c.autoscroll = 0;
  c.scroll_interval = 0;
}

// The tree is fetched anew: what the owner did with the drop may have
// destroyed it.
void ForgetDraggedItem(HWND tree) {
  if (FolderTreeState* c = FolderTreeStateOf(tree)) c->dragged = nullptr;
  if (tree && IsWindow(tree)) SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
}

}  // namespace

HIMAGELIST CursorImages() {
  static HIMAGELIST made = nullptr;
  if (made) return made;
  HIMAGELIST list = ImageList_Create(32, 32, ILC_MASK | ILC_COLOR4, 1, 1);
  if (!list) return nullptr;
  ImageList_ReplaceIcon(list, -1, reinterpret_cast<HICON>(LoadCursor(nullptr, IDC_ARROW)));
  made = list;
  return made;
}

LRESULT DragBegin(HWND control, HWND tree, FolderTreeState& c, const NMTREEVIEWA& info) {
  if (c.dragging || !info.itemNew.hItem) return 1;
  c.dragged = info.itemNew.hItem;
  c.hover = nullptr;
  c.autoscroll = 0;
  c.scroll_interval = 0;
  c.drag_images = ItemDragImages(tree, c.dragged);
  if (c.drag_images && !ImageList_BeginDrag(c.drag_images, 0, 0, 0)) {
    ImageList_Destroy(c.drag_images);
    c.drag_images = nullptr;
  }
  if (c.drag_images && CursorImages()) ImageList_SetDragCursorImage(CursorImages(), 0, 0, 0);
  // The arrow travels with the drag image; without an image the real cursor
  // stays, or the user would have nothing to aim with.
  if (c.drag_images) {
    ShowCursor(FALSE);
    c.cursor_hidden = 1;
  }
  SetCapture(control);
  c.dragging = 1;
  POINT p = info.ptDrag;
  ClientToScreen(tree, &p);
  c.cursor = p;
  DragImageEnter(c, tree, p);
  return 1;
}

LRESULT DragMouseMove(HWND control, HWND tree, FolderTreeState& c, LPARAM lparam) {
  DragImageLeave(c, tree);
  const POINT p = ScreenPoint(control, lparam);
  c.cursor = p;
  const HTREEITEM under = ItemAt(tree, p);
  if (c.hover && c.hover != under) {
    c.hover = nullptr;
    KillTimer(control, HOVER_EXPAND_TIMER);
  }
  if (under) SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(under));
  // The tree repaints while the image is away, so it never paints over it.
  UpdateWindow(tree);
  DragImageMove(c, tree, p);
  DragImageEnter(c, tree, p);
  ShowDragImage(c, InsideTree(tree, p));
  AutoScrollCheck(control, tree, c);
  if (under && HoverExpandCandidate(FolderTreeItemPath(tree, under))) {
    c.hover = under;
    SetTimer(control, HOVER_EXPAND_TIMER, kHoverExpandMs, nullptr);
  }
  return 1;
}

void DragTimer(HWND control, HWND tree, FolderTreeState& c, UINT_PTR timer) {
  if (timer == AUTOSCROLL_TIMER && c.autoscroll) {
    ShowDragImage(c, false);
    SendMessageA(tree, WM_VSCROLL, MAKEWPARAM(c.scroll_code, 0), 0);
    UpdateWindow(tree);
    AutoScrollCheck(control, tree, c);
    ShowDragImage(c, InsideTree(tree, c.cursor));
  } else if (timer == HOVER_EXPAND_TIMER) {
    if (c.hover && c.hover == FolderTreeDropItem(tree)) {
      ShowDragImage(c, false);
      SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c.hover));
      UpdateWindow(tree);
      ShowDragImage(c, InsideTree(tree, c.cursor));
    }
    c.hover = nullptr;
  }
}

LRESULT DragDrop(HWND control, HWND tree, FolderTreeState& c, LPARAM lparam) {
  EndDragLoop(control, tree, c);
  const HTREEITEM dragged = c.dragged;
  // The target is where the button was released, wherever the highlight was.
  const POINT p = ScreenPoint(control, lparam);
  const HTREEITEM target = ItemAt(tree, p);
  HWND parent = GetParent(control);
  if (target && target != dragged && parent) {
    FolderDrop drop = {dragged, target};
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), FTN_DROP),
                 reinterpret_cast<LPARAM>(&drop));
  }
  ForgetDraggedItem(tree);
  return 1;
}

void DragCancel(HWND control, HWND tree, FolderTreeState& c) {
  if (!c.dragging) return;
  EndDragLoop(control, tree, c);
  ForgetDraggedItem(tree);
}
