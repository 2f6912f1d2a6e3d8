// A host window of the tests' own for the folder tree control, which notes
// every notification the control sends it, and small readers of the inner
// tree view.
#pragma once

// clang-format off
#include "foldertree/foldertree.h"
#include "foldertree/ftshell.h"
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One WM_COMMAND from the control.
struct HostNote {
  WORD id;
  WORD code;
  LPARAM lparam;
  FolderDrop drop;  // copied during the call, for FTN_DROP
};

// The host: a plain top-level window painted in the skin's panel face.
struct Host {
  HWND window = nullptr;
  std::vector<HostNote> notes;
};

// Opens the host (at most one at a time) and clears its notes.
Host& OpenHost(int width = 420, int height = 360);
void CloseHost();
Host& CurrentHost();
// How many notes of a code the host has had.
int CountNotes(WORD code);

// COM and the common controls, once per process.
void InitShellOnce();

// --- reading the tree ---------------------------------------------------------------
HWND InnerTree(HWND control);
std::vector<HTREEITEM> ChildItems(HWND tree, HTREEITEM parent);  // parent 0: top level
std::string LabelOf(HWND tree, HTREEITEM item);
int ChildCountOf(HWND tree, HTREEITEM item);
bool IsExpanded(HWND tree, HTREEITEM item);
HTREEITEM SelectedItem(HWND tree);
HTREEITEM DropHighlight(HWND tree);
HTREEITEM RootItem(HWND tree);
const FolderItem* RecordOf(HWND tree, HTREEITEM item);
std::string RecordPath(HWND tree, HTREEITEM item);
// The item whose label is label among the children of parent (0: top level).
HTREEITEM ChildLabelled(HWND tree, HTREEITEM parent, const std::string& label);
// The item's rectangle (whole row) in tree view client coordinates.
RECT RowOf(HWND tree, HTREEITEM item);

// --- the control's messages ---------------------------------------------------------
// FTM_GETPATH with room for the whole path, read back as a string.
std::string SelectedPath(HWND control);
LRESULT SendPathBuffer(HWND control, UINT message, const std::string& bytes);

// --- scratch folders -----------------------------------------------------------------
// A folder below the test's scratch folder, made with its parents; returns
// it with a trailing backslash.
std::string MakeFolder(const std::string& path);
void MakeFile(const std::string& path);
// The long, case-true form of an existing path (no trailing backslash).
std::string LongPathOf(const std::string& path);
bool SamePath(const std::string& a, const std::string& b);

// The client area of a window as the screen shows it.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> colours;
  COLORREF At(int x, int y) const { return colours[static_cast<size_t>(y * width + x)]; }
};
Pixels Capture(HWND window);

// The display's cursor count: negative while the cursor is hidden.
int CursorShowCount();
