// The folder tree's records and what they are made with: the platform probe,
// the item records and identifier lists every tree owns (counted for the
// tests), and the state record each tree view carries. The window, the model,
// the painting and the drag use these; they call back into none of them.
#pragma once

#include <cstdint>
#include <string>

#include "foldertree/foldertree.h"
#include "foldertree/ftshell.h"

// The window property that carries a tree view's FolderTreeState.
constexpr char kStateProperty[] = "#BffTVPRP";

using GetFileInfoWFn = DWORD_PTR(WINAPI*)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);

// What the platform offers the tree, probed once for the process (it cannot
// change while the process runs): whether it is of the NT family, and there
// Shell32 with its SHGetFileInfoW.
struct PlatformProbe {
  int32_t nt_family;  // -1 on the NT family, else 0
  HMODULE shell32;
  GetFileInfoWFn get_file_info_w;
};
const PlatformProbe& Platform();

// True when the platform has what the tree needs: the NT family must offer
// SHGetFileInfoW.
bool PlatformUsable();

// --- item records and identifier lists ---------------------------------------------

// A zero-filled record from the process heap, or null.
FolderItem* NewFolderItem();
// The record of a new item of tree, made from work, which hands it its
// lists; null (with work's lists freed) when memory runs out.
FolderItem* RecordFromWork(HWND tree, FolderItem& work, int32_t image, int32_t selected_image);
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
// The text of a record field, up to its first NUL.
std::string RecordText(const char (&field)[261]);
// The record of a tree item (its lParam), or null when the item cannot be
// read.
FolderItem* FolderItemOf(HWND tree, HTREEITEM item);

// --- the tree view's state -----------------------------------------------------------

// A zero-filled state from the process heap, or null.
FolderTreeState* NewTreeState();
// Attaches state to tree as its property; when that fails the state is freed
// and the result is false.
bool AttachTreeState(HWND tree, FolderTreeState* state);
// Releases what the state holds (the root list, the desktop folder), takes
// it off the tree and frees it.
void FreeTreeState(HWND tree, FolderTreeState* state);
