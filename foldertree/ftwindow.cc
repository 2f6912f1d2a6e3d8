// The folder tree's control window: class registration, the inner tree view,
// the private messages and the notifications to the owner. Filling the tree
// is ftmodel.cc; painting and dragging are ftpaint.cc and ftdrag.cc; the
// records all of them work on are ftrecords.cc.
#include <algorithm>
#include <cstring>

#include "foldertree/foldertree.h"
#include "foldertree/ftinternal.h"
#include "foldertree/ftpure.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

// The control windows are found by this class name in FolderTreeView and FolderTreeDrag.
constexpr char kClassName[] = "vtBff";
constexpr int32_t kControlTextColour = kControlText;
constexpr COLORREF kTreeBackground = RGB(255, 255, 255);
// 261 bytes hold a path of up to 260 characters plus its NUL.
constexpr size_t kFolderBuffer = 261;
// Where the control window keeps its inner tree view (extra bytes).
constexpr int kTreeSlot = 0;
// The control's only extra bytes are one pointer-sized slot at kTreeSlot, holding the inner tree
// view's handle.
constexpr int kControlBytes = static_cast<int>(sizeof(LONG_PTR));

// BeginPaint and EndPaint around a handler.
struct PaintGuard {
  HWND window;
  PAINTSTRUCT ps = {};
  HDC dc;
  // The destructor calls EndPaint on every way out of the handler, including the early return when
  // BeginPaint gives no device context. Copying is deleted so EndPaint runs once.
  explicit PaintGuard(HWND w) : window(w), dc(BeginPaint(w, &ps)) {}
  ~PaintGuard() { EndPaint(window, &ps); }
  PaintGuard(const PaintGuard&) = delete;
  PaintGuard& operator=(const PaintGuard&) = delete;
};

// A class registered already (by an earlier control) is kept.
bool RegisterFolderTreeClass() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = FolderTreeWndProc;
  wc.cbWndExtra = kControlBytes;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  return VTREGISTERCLASS(&wc, kClassName) != 0;
}

void KeepTree(HWND control, HWND tree) {
  SetWindowLongPtrA(control, kTreeSlot, reinterpret_cast<LONG_PTR>(tree));
}

// The inner tree view of control (null when it has none, or once the control
// is being destroyed).
HWND TreeOf(HWND control) {
  if (!control) return nullptr;
  auto tree = reinterpret_cast<HWND>(GetWindowLongPtrA(control, kTreeSlot));
  // These checks reject a handle the slot still holds after that window is gone or has a different
  // parent.
  if (!tree || !IsWindow(tree) || GetParent(tree) != control) return nullptr;
  return tree;
}

void NotifyOwner(HWND control, WORD code, LPARAM lparam, bool post) {
  HWND parent = GetParent(control);
  if (!parent) return;
  // The owner receives WM_COMMAND with the control's id in the low word and the notification code
  // in the high word.
  const WPARAM wparam = MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code);
  // Posting returns before the owner handles the notification; OnCreate uses it while the control
  // is still being created.
  if (post) {
    PostMessageA(parent, WM_COMMAND, wparam, lparam);
  } else {
    SendMessageA(parent, WM_COMMAND, wparam, lparam);
  }
}

// The shell's small system icons, asked for through the Windows folder (or
// the current folder when that cannot be had).
HIMAGELIST SystemSmallIcons() {
  char folder[kFolderBuffer] = {};
  UINT n = GetWindowsDirectoryA(folder, kFolderBuffer);
  // The current folder is used when the Windows folder call fails, when its path does not fit (a
  // result at or above the buffer size) or when it is blank.
  if (n == 0 || n >= kFolderBuffer || TrimBlanks(folder).empty()) {
    n = GetCurrentDirectoryA(kFolderBuffer, folder);
    // When both calls fail, an empty string is passed to SHGetFileInfoA.
    if (n == 0 || n >= kFolderBuffer) folder[0] = 0;
  }
  char short_form[kFolderBuffer] = {};
  const DWORD s = GetShortPathNameA(folder, short_form, kFolderBuffer);
  // The whole buffer is copied, so the short form's NUL comes along.
  if (s > 0 && s < kFolderBuffer) std::memcpy(folder, short_form, kFolderBuffer);
  SHFILEINFOA info = {};
  // With SHGFI_SYSICONINDEX, SHGetFileInfoA returns the handle of the system image list.
  return reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA(folder, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

void SetTreeColours(HWND tree) {
  // The text and lines share one ink colour, which TreeInkColour keeps off pure white.
  const COLORREF ink = TreeInkColour(VTGETSYSCOLOR(kControlTextColour));
  SendMessageA(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(kTreeBackground));
  SendMessageA(tree, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ink));
  SendMessageA(tree, TVM_SETLINECOLOR, 0, static_cast<LPARAM>(ink));
}

// Gives the tree view its record and skin painting; the tree stays a plain
// tree view when the record cannot be made or attached.
void AttachState(HWND tree) {
  FolderTreeState* state = NewTreeState();
  if (!state) return;
  // The tree view's own procedure is saved first, before the subclassing below replaces it.
  state->tree_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(tree, GWLP_WNDPROC));
  state->images = SystemSmallIcons();
  if (state->images) {
    // CLR_NONE draws the icons without a background fill.
    ImageList_SetBkColor(state->images, CLR_NONE);
    SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(state->images));
  }
  // The state must be attached as a property before the procedure is swapped. If attaching fails,
  // the state is already freed and the tree keeps its own procedure.
  if (!AttachTreeState(tree, state)) return;
  SetWindowLongPtrA(tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TreeSubclassProc));
}

HWND CreateInnerTree(HWND control) {
  const int id = control ? GetDlgCtrlID(control) : 0;
  // The tree view takes the control's id, so a control with id 0 gets no tree view at all.
  if (!control || id == 0) return nullptr;
  RECT client = {};
  GetClientRect(control, &client);
  auto* instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(control, GWLP_HINSTANCE));
  HWND tree = CreateWindowExA(
      0, WC_TREEVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
      client.left, client.top, client.right - client.left, client.bottom - client.top, control,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!tree) return nullptr;
  VTSETCTLFONT(tree, VTDEFAULTFONT());
  SetTreeColours(tree);
  AttachState(tree);
  // The root is filled only after the state is attached.
  FolderTreeSetRoot(tree, "", 0, true);
  return tree;
}

// --- message handlers ------------------------------------------------------------

LRESULT OnPaint(HWND control, HWND tree, WPARAM wparam, LPARAM lparam) {
  // Skin painting happens only when a tree view exists and is hidden. The client area is then
  // copied from the device context VTDCDESKTOP(0) gives, at the control's screen position.
  if (!tree || IsWindowVisible(tree)) return DefWindowProcA(control, WM_PAINT, wparam, lparam);
  PaintGuard paint(control);
  if (!paint.dc) return 0;
  RECT client = {};
  GetClientRect(control, &client);
  POINT origin = {0, 0};
  ClientToScreen(control, &origin);
  if (HDC skin = VTDCDESKTOP(0)) {
    BitBlt(paint.dc, 0, 0, client.right, client.bottom, skin, origin.x, origin.y, SRCCOPY);
  }
  return 0;
}

void OnCreate(HWND control) {
  HWND tree = CreateInnerTree(control);
  // When creation failed, the slot is set to null.
  KeepTree(control, tree);
  NotifyOwner(control, FTN_CREATED, reinterpret_cast<LPARAM>(control), true);
}

void OnSelectionChanged(HWND control, const NMTREEVIEWA& info) {
  // Changes with any other action code, such as those made through messages, do not notify the
  // owner. The notification is sent, so the owner handles it before this returns.
  if (info.action == TVC_BYMOUSE || info.action == TVC_BYKEYBOARD) {
    NotifyOwner(control, FTN_SELCHANGED, reinterpret_cast<LPARAM>(info.hdr.hwndFrom), false);
  }
}

LRESULT OnNotify(HWND control, HWND tree, FolderTreeState* state, WPARAM wparam, LPARAM lparam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  if (!header) return DefWindowProcA(control, WM_NOTIFY, wparam, lparam);
  // Every notification is first offered to FolderTreeExpand with the sender's id. When that
  // returns true, the switch below is skipped.
  if (FolderTreeExpand(control, static_cast<int32_t>(header->idFrom), header)) {
    return DefWindowProcA(control, WM_NOTIFY, wparam, lparam);
  }
  // Notifications from windows other than the inner tree view get default handling.
  if (!tree || header->hwndFrom != tree) return DefWindowProcA(control, WM_NOTIFY, wparam, lparam);
  const auto& info = *reinterpret_cast<const NMTREEVIEWA*>(lparam);
  switch (header->code) {
    case TVN_GETDISPINFOA:
    case TVN_GETDISPINFOW:
      FolderTreeDispInfo(tree, const_cast<NMHDR*>(header));
      return 0;
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
      OnSelectionChanged(control, info);
      return 0;
    case NM_RCLICK:
      NotifyOwner(control, FTN_RCLICK, reinterpret_cast<LPARAM>(tree), false);
      return 0;
    case TVN_BEGINDRAGA:
    case TVN_BEGINDRAGW:
      // Without a state record no drag starts and 1 is returned.
      return state ? DragBegin(control, tree, *state, info) : 1;
    default:
      return DefWindowProcA(control, WM_NOTIFY, wparam, lparam);
  }
}

LRESULT OnSetFocus(HWND control, HWND tree, WPARAM wparam, LPARAM lparam) {
  if (!tree) return DefWindowProcA(control, WM_SETFOCUS, wparam, lparam);
  // Focus is handed on to the tree view, so keyboard input goes there.
  SetFocus(tree);
  return 0;
}

void OnSize(HWND control, HWND tree) {
  if (!tree) return;
  RECT client = {};
  GetClientRect(control, &client);
  // A client rectangle's left and top are 0, so right and bottom serve as width and height.
  MoveWindow(tree, client.left, client.top, client.right, client.bottom, TRUE);
}

// Mouse and timer messages mean something only while a drag runs.
bool Dragging(const FolderTreeState* state) { return state && state->dragging; }

LRESULT OnMouseMove(HWND control, HWND tree, FolderTreeState* state, WPARAM wparam, LPARAM lparam) {
  if (!Dragging(state)) return DefWindowProcA(control, WM_MOUSEMOVE, wparam, lparam);
  return DragMouseMove(control, tree, *state, lparam);
}

LRESULT OnLeftButtonUp(HWND control, HWND tree, FolderTreeState* state, WPARAM wparam,
                       LPARAM lparam) {
  if (!Dragging(state)) return DefWindowProcA(control, WM_LBUTTONUP, wparam, lparam);
  return DragDrop(control, tree, *state, lparam);
}

void OnTimer(HWND control, HWND tree, FolderTreeState* state, WPARAM timer) {
  if (Dragging(state)) DragTimer(control, tree, *state, timer);
}

void OnCaptureChanged(HWND control, HWND tree, FolderTreeState* state, LPARAM lparam) {
  // Capture passing to any window other than the control ends the drag; lparam names the window
  // that gains capture.
  if (Dragging(state) && reinterpret_cast<HWND>(lparam) != control) {
    DragCancel(control, tree, *state);
  }
}

// The mouse, timer and capture messages, which only a running drag heeds.
LRESULT OnDragMessage(HWND control, HWND tree, FolderTreeState* state, UINT message, WPARAM wparam,
                      LPARAM lparam) {
  switch (message) {
    case WM_MOUSEMOVE:
      return OnMouseMove(control, tree, state, wparam, lparam);
    case WM_LBUTTONUP:
      return OnLeftButtonUp(control, tree, state, wparam, lparam);
    case WM_TIMER:
      OnTimer(control, tree, state, wparam);
      break;
    default:
      // Only WM_CAPTURECHANGED reaches this case, given how FolderTreeWndProc dispatches.
      OnCaptureChanged(control, tree, state, lparam);
      break;
  }
  // Timer and capture messages still get default processing after the drag code.
  return DefWindowProcA(control, message, wparam, lparam);
}

void OnDestroy(HWND control, HWND tree, FolderTreeState* state) {
  // DragCancel is called whenever a state exists, whether or not a drag is running.
  if (state) DragCancel(control, tree, *state);
  // The tree view goes with the control; nothing may reach it afterwards.
  KeepTree(control, nullptr);
}

// --- private messages -------------------------------------------------------------

LRESULT OnRedraw(HWND control) {
  // The tree view covers the control and is clipped out of its client area,
  // so it is named explicitly.
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  // The private message reports 1.
  return 1;
}

LRESULT OnSetRootPath(HWND tree, WPARAM wparam, LPARAM lparam) {
  std::string path;
  // wparam is the buffer's byte count and lparam its characters; a refused path returns 0 and
  // leaves the root alone.
  if (!ReadPathBuffer(static_cast<int32_t>(wparam), reinterpret_cast<const char*>(lparam), path)) {
    return 0;
  }
  // The tree item handle that FolderTreeSetRoot returns becomes the message's result.
  return reinterpret_cast<LRESULT>(FolderTreeSetRoot(tree, path, -1, false));
}

LRESULT OnSetRootFolder(HWND tree, WPARAM wparam) {
  return reinterpret_cast<LRESULT>(
      FolderTreeSetRoot(tree, "", static_cast<int32_t>(wparam), false));
}

LRESULT OnSelectPath(HWND tree, WPARAM wparam, LPARAM lparam) {
  std::string path;
  if (!ReadPathBuffer(static_cast<int32_t>(wparam), reinterpret_cast<const char*>(lparam), path)) {
    return 0;
  }
  return reinterpret_cast<LRESULT>(FolderTreeSelectPath(tree, path));
}

LRESULT OnGetPath(HWND tree, WPARAM wparam, LPARAM lparam) {
  // wparam gives the room in bytes. The result is the count copied, and no NUL is written.
  return CopyPathOut(FolderTreeSelectedPath(tree), static_cast<int32_t>(wparam),
                     reinterpret_cast<char*>(lparam));
}

LRESULT OnGetPathLength(HWND tree) {
  // The length counts characters only, without a NUL.
  return static_cast<LRESULT>(FolderTreeSelectedPath(tree).size());
}

LRESULT OnExpandRoot(HWND tree, WPARAM wparam) {
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!state) return 0;
  // Without a root item nothing is expanded, yet 1 is still returned; 0 comes only when there is
  // no state.
  if (state->root_item) {
    SendMessageA(tree, TVM_EXPAND, wparam ? TVE_EXPAND : TVE_COLLAPSE,
                 reinterpret_cast<LPARAM>(state->root_item));
  }
  return 1;
}

LRESULT OnSetBackground(HWND tree, LPARAM lparam) {
  // The message result is the background colour TVM_SETBKCOLOR returns, the one in place before.
  const LRESULT previous = SendMessageA(tree, TVM_SETBKCOLOR, 0, lparam);
  // Writing the style back without and then with the lines makes the tree
  // view draw its lines anew against the new colour.
  const LONG style = GetWindowLongA(tree, GWL_STYLE);
  SetWindowLongA(tree, GWL_STYLE, style & ~static_cast<LONG>(TVS_HASLINES));
  SetWindowLongA(tree, GWL_STYLE, style);
  return previous;
}

LRESULT OnTreeMessage(HWND tree, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case FTM_SETROOTPATH:
      return OnSetRootPath(tree, wparam, lparam);
    case FTM_SETROOTFOLDER:
      return OnSetRootFolder(tree, wparam);
    case FTM_SELECTPATH:
      return OnSelectPath(tree, wparam, lparam);
    case FTM_GETPATH:
      return OnGetPath(tree, wparam, lparam);
    case FTM_GETPATHLEN:
      return OnGetPathLength(tree);
    case FTM_EXPANDROOT:
      return OnExpandRoot(tree, wparam);
    case FTM_SETBKCOLOR:
      return OnSetBackground(tree, lparam);
    default:
      return 0;
  }
}

// FTM_CLEAR and FTM_REDRAW return 1 even when there is no tree view.
LRESULT OnPrivateMessage(HWND control, HWND tree, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case FTM_CLEAR:
      if (tree) FolderTreeClear(tree);
      return 1;
    case FTM_REDRAW:
      return OnRedraw(control);
    default:
      // Without a tree view, and for unnamed values in the private range, the result is 0.
      return tree ? OnTreeMessage(tree, message, wparam, lparam) : 0;
  }
}

}  // namespace

// Looks up this thread's control window through ThreadWindowOfClass and returns its inner tree
// view.
HWND FolderTreeView() { return TreeOf(ThreadWindowOfClass(kClassName)); }

FolderTreeDragInfo FolderTreeDrag() {
  FolderTreeDragInfo info = {};
  // Cursor images are filled in even when no control or state exists; every other field then stays
  // zero.
  info.cursor_images = CursorImages();
  const FolderTreeState* state = FolderTreeStateOf(TreeOf(ThreadWindowOfClass(kClassName)));
  if (!state) return info;
  info.dragging = state->dragging;
  info.dragged = state->dragged;
  info.hover = state->hover;
  info.autoscroll = state->autoscroll;
  info.scroll_code = state->scroll_code;
  info.scroll_interval = state->scroll_interval;
  info.drag_images = state->drag_images;
  return info;
}

HWND FolderTreeCreate(HWND parent, const std::string& initial_path, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t control_id) {
  if (!RegisterFolderTreeClass()) return nullptr;
  HWND control = CreateWindowExA(
      WS_EX_CLIENTEDGE, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, x, y,
      width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
      GetModuleHandleA(nullptr), nullptr);
  if (!control) return nullptr;
  // A path too long for the buffer is not cut short: a shortened path could
  // name some other folder.
  if (!initial_path.empty() && initial_path.size() < static_cast<size_t>(kPathBufferMax)) {
    char buffer[kPathBufferMax] = {};
    std::memcpy(buffer, initial_path.data(),
                std::min(initial_path.size(), static_cast<size_t>(kPathBufferMax - 1)));
    SendMessageA(control, FTM_SELECTPATH, kPathBufferMax, reinterpret_cast<LPARAM>(buffer));
  }
  return control;
}

LRESULT CALLBACK FolderTreeWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Both are looked up again for each message. During WM_CREATE the slot is still zero, so both
  // are null.
  HWND tree = TreeOf(window);
  FolderTreeState* state = FolderTreeStateOf(tree);
  switch (message) {
    case WM_PAINT:
      return OnPaint(window, tree, wparam, lparam);
    case WM_CREATE:
      OnCreate(window);
      break;
    case WM_NOTIFY:
      return OnNotify(window, tree, state, wparam, lparam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_CAPTURECHANGED:
      return OnDragMessage(window, tree, state, message, wparam, lparam);
    case WM_SETFOCUS:
      return OnSetFocus(window, tree, wparam, lparam);
    case WM_SIZE:
      OnSize(window, tree);
      break;
    case WM_DESTROY:
      OnDestroy(window, tree, state);
      break;
    default:
      // Values from 0x7E8 to 0xBD0 go to the private message handlers; all others get default
      // handling.
      return IsPrivateMessageValue(message)
                 ? OnPrivateMessage(window, tree, message, wparam, lparam)
                 : DefWindowProcA(window, message, wparam, lparam);
  }
  // WM_CREATE, WM_SIZE and WM_DESTROY still get default processing after their handlers.
  return DefWindowProcA(window, message, wparam, lparam);
}
