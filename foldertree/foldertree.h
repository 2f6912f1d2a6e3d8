// The folder tree control: a child window of class "vtBff" that shows the
// folders of the shell namespace in an inner tree view, loads sub-folders on
// first expansion, paints over the skin and lets the user drag one folder
// onto another.
//
// The owner talks to it with the private messages FTM_* and hears from it
// through WM_COMMAND notifications FTN_* (low word of wParam the control id,
// high word the code). One folder tree control exists at a time: its inner
// tree view, the platform probe and the drag are process-wide.
#pragma once

#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <shellapi.h>
#include "foldertree/ftshell.h"
// clang-format on

#include <cstddef>
#include <cstdint>
#include <string>

// --- private messages ----------------------------------------------------------
// A "path buffer" argument is a character count in wParam and the address of
// ANSI characters in lParam (see ReadPathBuffer in ftpure.h).
enum : UINT {
  FTM_CLEAR = WM_USER + 1000,          // -> 1
  FTM_REDRAW = WM_USER + 1001,         // -> 1
  FTM_SETROOTPATH = WM_USER + 1002,    // path buffer -> root item (last drive) or 0
  FTM_SETROOTFOLDER = WM_USER + 1003,  // CSIDL_* (negative: drives) -> root item
  FTM_SELECTPATH = WM_USER + 1004,     // path buffer -> selected item or 0
  FTM_GETPATH = WM_USER + 1005,        // room, buffer -> characters copied
  FTM_GETPATHLEN = WM_USER + 1006,     // -> length of the selected path
  FTM_EXPANDROOT = WM_USER + 1007,     // non-zero expand, 0 collapse -> 1
  FTM_SETBKCOLOR = WM_USER + 1008,     // lParam colour -> previous colour
};
static_assert(FTM_CLEAR == 0x7E8 && FTM_SETBKCOLOR == 0x7F0, "private message values");

// --- notifications (high word of wParam of WM_COMMAND) ------------------------
enum : WORD {
  FTN_CREATED = 1,     // posted, lParam the control window
  FTN_SELCHANGED = 2,  // sent, lParam the inner tree view
  FTN_RCLICK = 3,      // sent, lParam the inner tree view
  FTN_DROP = 6,        // sent, lParam a FolderDrop*, valid during the call
};

// What FTN_DROP carries: which item was dropped onto which.
struct FolderDrop {
  HTREEITEM dragged;
  HTREEITEM target;
};

// Drag timers of the control window.
enum : UINT_PTR {
  AUTOSCROLL_TIMER = 200,
  HOVER_EXPAND_TIMER = 201,
};

// Everything one tree item stands for; the item's data (lParam), freed only
// when the tree view deletes the item.
struct FolderItem {
  // File-system path. File-system mode: always ends in "\". Namespace mode:
  // the shell's path of the item, empty for folders without one.
  char path[261];
  // Display name in the parent folder (namespace mode only).
  char name[261];
  HTREEITEM item;
  // From the Desktop to this item; owned; null in file-system mode.
  LPITEMIDLIST absolute;
  // Relative to the parent folder; owned; null for the root and in
  // file-system mode.
  LPITEMIDLIST child;
  int32_t image;
  int32_t selected_image;
  int32_t reserved;
  HWND tree;
};

enum : int32_t {
  kFileSystemMode = 0,
  kNamespaceMode = 1,
};

// One per inner tree view, attached as the property "#BffTVPRP".
struct FolderTreeState {
  WNDPROC tree_proc;      // the tree view's own procedure
  HIMAGELIST images;      // the shell's small icons, never destroyed here
  LPITEMIDLIST root;      // namespace mode: the root list, owned
  IShellFolder* desktop;  // namespace mode: the desktop folder, one reference
  int32_t mode;           // kFileSystemMode or kNamespaceMode
  HTREEITEM root_item;    // 0 when the top level has no single root
  // The drag (ftdrag.cc) while one runs.
  int32_t dragging;
  HTREEITEM dragged;
  HIMAGELIST drag_images;
  int32_t cursor_hidden;  // 1 while the drag keeps the real cursor hidden
  HTREEITEM hover;
  int32_t autoscroll;
  int32_t scroll_code;
  uint32_t scroll_interval;
  POINT cursor;      // last cursor position of the drag, screen coordinates
  int32_t painting;  // 1 while the tree view paints itself
};

// --- the control ----------------------------------------------------------------

// Creates the control (and registers its class on first use) and selects
// the initial folder when one is given. The control window, or null.
HWND FolderTreeCreate(HWND parent, const std::string& initial_path, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t control_id);

LRESULT CALLBACK FolderTreeWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK TreeSubclassProc(HWND tree, UINT message, WPARAM wparam, LPARAM lparam);

// The inner tree view of the control in use (null when there is none).
HWND FolderTreeView();
// The record of an inner tree view (null when it has none).
FolderTreeState* FolderTreeStateOf(HWND tree);

// --- the namespace model ----------------------------------------------------------

// Roots the tree: at an existing folder (file-system mode), else at a special
// folder when special >= 0 (namespace mode), else the drive list. The root
// item (for the drive list the last drive item), or 0 with the tree as it was.
HTREEITEM FolderTreeSetRoot(HWND tree, const std::string& path, int32_t special, bool expand);
// Deletes every item; root item 0, file-system mode.
void FolderTreeClear(HWND tree);
// Inserts work as the last child of parent (0: top level). The new item owns
// the record's identifier lists from then on; when no item is made they are
// freed here. Returns the item or 0.
HTREEITEM FolderTreeAddItem(HWND tree, HTREEITEM parent, const std::string& fallback_label,
                            FolderItem& work);
// The expansion and deletion handler for every WM_NOTIFY of the control
// window: 1 for TVN_ITEMEXPANDING and TVN_DELETEITEM (handled), 0 otherwise.
int32_t FolderTreeExpand(HWND control, int32_t control_id, const NMHDR* notification);
// Selects the folder of path, opening its parents, in a tree rooted at the
// Desktop. The selected item, or 0.
HTREEITEM FolderTreeSelectPath(HWND tree, const std::string& path);
std::string FolderTreeSelectedPath(HWND tree);
std::string FolderTreeItemPath(HWND tree, HTREEITEM item);
// The item a drag would act on: the drop-highlighted item, else the selected.
HTREEITEM FolderTreeDropItem(HWND tree);
// The label an item shows, in UTF-8, and (when asked) whether it has
// children and its icon; false when the item cannot be read.
bool FolderTreeItemLabel(HWND tree, HTREEITEM item, std::string& label, int* children, int* image);

// --- identifier lists and names ------------------------------------------------------

// A new list (CoTaskMemAlloc) with the items of first followed by those of
// second; null when either is too large or memory runs out.
LPITEMIDLIST PidlAppend(LPCITEMIDLIST first, LPCITEMIDLIST second);
std::string PathFromPidl(LPCITEMIDLIST list);
// The in-folder display name of list in folder; "" on failure.
std::string DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST list);
// The chain of display names from the Desktop down to path, joined by "\".
std::string DisplayPathOf(const std::string& path);
// The tree's comparator in namespace mode (lParam1, lParam2, the folder).
int CALLBACK CompareFolderItems(LPARAM first, LPARAM second, LPARAM folder);

// --- accounting, for tests ---------------------------------------------------------

// Item records and identifier lists the control holds right now.
struct FolderTreeHoldings {
  int32_t records;
  int32_t lists;
};
FolderTreeHoldings FolderTreeHeld();

// The drag as it stands.
struct FolderTreeDragInfo {
  int32_t dragging;
  HTREEITEM dragged;
  HTREEITEM hover;
  int32_t autoscroll;
  int32_t scroll_code;       // SB_LINEUP or SB_LINEDOWN
  uint32_t scroll_interval;  // ms of the running autoscroll timer
  HIMAGELIST drag_images;    // made from the dragged item, or null
  HIMAGELIST cursor_images;  // the arrow added to every drag image
};
FolderTreeDragInfo FolderTreeDrag();
