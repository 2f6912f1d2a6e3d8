// Dragging one folder onto another: the drag image, the drop highlight that
// follows the cursor, scrolling near and past the tree's edges, opening a
// folder the cursor rests on, and the report of the drop to the owner.
//
// A drag ends with the left button's release (FTN_DROP when it lands on
// another item) or, without a report, when the control loses the mouse
// capture, on Escape, or when the control goes away.
#include <windowsx.h>

#include "foldertree/foldertree.h"
#include "foldertree/ftinternal.h"
#include "foldertree/ftpure.h"

namespace {

constexpr UINT kHoverExpandMs = 1000;

void ShowDragImage(bool show) {
  if (Control().drag_images) ImageList_DragShowNolock(show ? TRUE : FALSE);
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
  SHFILEINFOA info = {};
  info.dwAttributes = SFGAO_HASSUBFOLDER | SFGAO_SHARE;
  SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES);
  return (info.dwAttributes & SFGAO_HASSUBFOLDER) != 0;
}

void ApplyScrollStep(HWND control, ScrollStep step) {
  FolderTreeControl& c = Control();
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

void AutoScrollCheck(HWND control, HWND tree) {
  POINT p = Control().cursor;
  ScreenToClient(tree, &p);
  SCROLLINFO range = {};
  range.cbSize = sizeof range;
  range.fMask = SIF_RANGE;
  const bool has_range = GetScrollInfo(tree, SB_VERT, &range) && range.nMin != range.nMax;
  RECT client = {};
  GetClientRect(tree, &client);
  const Box box = {client.left, client.top, client.right, client.bottom};
  ApplyScrollStep(control,
                  DecideAutoScroll(p.x, p.y, box, GetSystemMetrics(SM_CYHSCROLL), has_range));
}

// Ends the drag loop itself: timers, drag image, capture, cursor.
void EndDragLoop(HWND control) {
  FolderTreeControl& c = Control();
  c.dragging = 0;
  KillTimer(control, AUTOSCROLL_TIMER);
  KillTimer(control, HOVER_EXPAND_TIMER);
  if (c.drag_images) {
    ImageList_DragLeave(nullptr);
    ImageList_EndDrag();
    ImageList_Destroy(c.drag_images);
    c.drag_images = nullptr;
  }
  // Only a capture the control still holds is given back: after a loss it
  // belongs to someone else.
  if (GetCapture() == control) ReleaseCapture();
  ShowCursor(TRUE);
  c.hover = nullptr;
  c.autoscroll = 0;
  c.scroll_interval = 0;
}

void ForgetDraggedItem(HWND tree) {
  Control().dragged = nullptr;
  if (tree) SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
}

}  // namespace

void MakeCursorImages() {
  FolderTreeControl& c = Control();
  if (c.cursor_images) return;
  HIMAGELIST list = ImageList_Create(32, 32, ILC_MASK | ILC_COLOR4, 1, 1);
  if (!list) return;
  ImageList_ReplaceIcon(list, -1, reinterpret_cast<HICON>(LoadCursor(nullptr, IDC_ARROW)));
  c.cursor_images = list;
}

LRESULT DragBegin(HWND control, const NMTREEVIEWA& info) {
  FolderTreeControl& c = Control();
  HWND tree = TreeOf(control);
  if (!tree || c.dragging || !info.itemNew.hItem) return 1;
  c.dragged = info.itemNew.hItem;
  c.hover = nullptr;
  c.autoscroll = 0;
  c.scroll_interval = 0;
  c.drag_images = reinterpret_cast<HIMAGELIST>(
      SendMessageA(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(c.dragged)));
  if (c.drag_images) {
    ImageList_BeginDrag(c.drag_images, 0, 0, 0);
    if (c.cursor_images) ImageList_SetDragCursorImage(c.cursor_images, 0, 0, 0);
  }
  ShowCursor(FALSE);
  SetCapture(control);
  c.dragging = 1;
  POINT p = info.ptDrag;
  ClientToScreen(tree, &p);
  c.cursor = p;
  if (c.drag_images) ImageList_DragEnter(nullptr, p.x, p.y);
  return 1;
}

LRESULT DragMouseMove(HWND control, LPARAM lparam) {
  FolderTreeControl& c = Control();
  HWND tree = TreeOf(control);
  if (!tree) return 1;
  if (c.drag_images) ImageList_DragLeave(nullptr);
  const POINT p = ScreenPoint(control, lparam);
  c.cursor = p;
  const HTREEITEM under = ItemAt(tree, p);
  if (c.hover && c.hover != under) {
    c.hover = nullptr;
    KillTimer(control, HOVER_EXPAND_TIMER);
  }
  if (under) SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(under));
  if (c.drag_images) {
    ImageList_DragMove(p.x, p.y);
    ImageList_DragEnter(nullptr, p.x, p.y);
  }
  ShowDragImage(InsideTree(tree, p));
  AutoScrollCheck(control, tree);
  if (under && HoverExpandCandidate(FolderTreeItemPath(tree, under))) {
    c.hover = under;
    SetTimer(control, HOVER_EXPAND_TIMER, kHoverExpandMs, nullptr);
  }
  return 1;
}

void DragTimer(HWND control, UINT_PTR timer) {
  FolderTreeControl& c = Control();
  HWND tree = TreeOf(control);
  if (!tree) return;
  if (timer == AUTOSCROLL_TIMER && c.autoscroll) {
    ShowDragImage(false);
    SendMessageA(tree, WM_VSCROLL, MAKEWPARAM(c.scroll_code, 0), 0);
    AutoScrollCheck(control, tree);
    ShowDragImage(InsideTree(tree, c.cursor));
  } else if (timer == HOVER_EXPAND_TIMER) {
    if (c.hover && c.hover == FolderTreeDropItem(tree)) {
      ShowDragImage(false);
      SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c.hover));
      ShowDragImage(InsideTree(tree, c.cursor));
    }
    c.hover = nullptr;
  }
}

LRESULT DragDrop(HWND control, LPARAM lparam) {
  FolderTreeControl& c = Control();
  HWND tree = TreeOf(control);
  EndDragLoop(control);
  // The target is where the button was released, wherever the highlight was.
  const POINT p = ScreenPoint(control, lparam);
  const HTREEITEM target = tree ? ItemAt(tree, p) : nullptr;
  HWND parent = GetParent(control);
  if (target && target != c.dragged && parent) {
    FolderDrop drop = {c.dragged, target};
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), FTN_DROP),
                 reinterpret_cast<LPARAM>(&drop));
  }
  ForgetDraggedItem(tree);
  return 1;
}

void DragCancel(HWND control) {
  if (!Control().dragging) return;
  EndDragLoop(control);
  ForgetDraggedItem(TreeOf(control));
}

FolderTreeDragInfo FolderTreeDrag() {
  const FolderTreeControl& c = Control();
  FolderTreeDragInfo info = {};
  info.dragging = c.dragging;
  info.dragged = c.dragged;
  info.hover = c.hover;
  info.autoscroll = c.autoscroll;
  info.scroll_code = c.scroll_code;
  info.scroll_interval = c.scroll_interval;
  info.cursor_images = c.cursor_images;
  return info;
}
