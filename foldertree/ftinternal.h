// What the folder tree's files share among themselves: the process-wide
// control record, the owned allocations and the small guards that release
// handles, interfaces and lists on every way out.
#pragma once

#include <cstdint>
#include <string>

#include "foldertree/foldertree.h"
#include "foldertree/ftshell.h"

// The window property that carries a tree view's FolderTreeState.
constexpr char kStateProperty[] = "#BffTVPRP";

using GetFileInfoWFn = DWORD_PTR(WINAPI*)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);

// The process-wide record of the folder tree control.
struct FolderTreeControl {
  int32_t class_registered;  // 0, or -1 once "vtBff" is registered
  HWND tree;                 // inner tree view of the control in use
  // Platform probe.
  int32_t nt_family;
  HMODULE shell32;
  GetFileInfoWFn get_file_info_w;
  // Drag.
  HIMAGELIST cursor_images;  // 32 x 32, the standard arrow; made once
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
  // What the control holds, for the accounting.
  int32_t records_held;
  int32_t lists_held;
};

FolderTreeControl& Control();

// The inner tree view of control, when it is the one in use.
HWND TreeOf(HWND control);

// The platform probe: sets the NT-family flag and finds SHGetFileInfoW.
// False when the NT family lacks it.
bool ProbePlatform();

// --- owned allocations -------------------------------------------------------------

// A zero-filled record from the process heap, or null.
FolderItem* NewFolderItem();
// Frees a record with the lists it owns (null is allowed).
void FreeFolderItem(FolderItem* record);
// A list of n bytes from the task allocator, or null.
LPITEMIDLIST NewPidl(size_t bytes);
// Notes a list the shell handed over; returns it.
LPITEMIDLIST TakePidl(LPITEMIDLIST list);
// Frees an owned list (null is allowed).
void FreePidl(LPITEMIDLIST list);
// An owned copy of a list; null when it is too large or memory runs out.
LPITEMIDLIST CopyPidl(LPCITEMIDLIST list);
// Frees the lists of a working record that never became an item.
void FreeWorkLists(FolderItem& work);
// Copies text into a record field of 261 bytes (at most 260 bytes of UTF-8).
// False when it did not fit: the field then holds its first characters only.
bool SetRecordText(char (&field)[261], const std::string& text);

// --- drag handlers (ftdrag.cc) ------------------------------------------------------

LRESULT DragBegin(HWND control, const NMTREEVIEWA& info);
LRESULT DragMouseMove(HWND control, LPARAM lparam);
LRESULT DragDrop(HWND control, LPARAM lparam);
void DragTimer(HWND control, UINT_PTR timer);
// Ends a drag without a drop (capture lost, Escape, control destroyed).
void DragCancel(HWND control);
// Makes the drag cursor image list once.
void MakeCursorImages();

// --- guards --------------------------------------------------------------------------

// One interface reference.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  explicit ComRef(T* q) : p(q) {}
  ~ComRef() {
    if (p) p->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* Detach() {
    T* q = p;
    p = nullptr;
    return q;
  }
};

// One owned identifier list.
struct PidlGuard {
  LPITEMIDLIST p = nullptr;
  PidlGuard() = default;
  explicit PidlGuard(LPITEMIDLIST q) : p(q) {}
  ~PidlGuard() { FreePidl(p); }
  PidlGuard(const PidlGuard&) = delete;
  PidlGuard& operator=(const PidlGuard&) = delete;
  LPITEMIDLIST Detach() {
    LPITEMIDLIST q = p;
    p = nullptr;
    return q;
  }
};

// The wait cursor for a long step; the previous cursor comes back.
struct WaitCursor {
  HCURSOR old;
  WaitCursor() : old(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(old); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Task-allocator memory that is not an identifier list.
struct TaskMemGuard {
  void* p;
  explicit TaskMemGuard(void* q) : p(q) {}
  ~TaskMemGuard() {
    if (p) CoTaskMemFree(p);
  }
  TaskMemGuard(const TaskMemGuard&) = delete;
  TaskMemGuard& operator=(const TaskMemGuard&) = delete;
};
