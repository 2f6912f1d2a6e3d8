// What the folder tree's files share among themselves beside the records
// (ftrecords.h): the drag handlers, the icon answer, the drag cursor and the
// small guards that release handles, interfaces and lists on every way out.
// A tree's own state is on its tree view (FolderTreeState, a window property: the tree view's class
// is not ours); the control window keeps its tree view in its extra bytes.
#pragma once

#include <cstdint>
#include <string>

#include "foldertree/foldertree.h"
#include "foldertree/ftrecords.h"
#include "foldertree/ftshell.h"

// The drag cursor image list (32 x 32, the standard arrow): made once for the
// process and shared by every tree, never destroyed.
HIMAGELIST CursorImages();

// Answers the tree's question for the icons of an item that waits for them
// (TVN_GETDISPINFO): asks the shell once, and the tree keeps the answer.
void FolderTreeDispInfo(HWND tree, NMHDR* notification);

// --- drag handlers (ftdrag.cc) ------------------------------------------------------

// Each works on the control window, its tree view and the tree's state.
LRESULT DragBegin(HWND control, HWND tree, FolderTreeState& state, const NMTREEVIEWA& info);
LRESULT DragMouseMove(HWND control, HWND tree, FolderTreeState& state, LPARAM lparam);
LRESULT DragDrop(HWND control, HWND tree, FolderTreeState& state, LPARAM lparam);
void DragTimer(HWND control, HWND tree, FolderTreeState& state, UINT_PTR timer);
// Ends a drag without a drop (capture lost, Escape, control destroyed).
void DragCancel(HWND control, HWND tree, FolderTreeState& state);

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
