// The folder tree's records: the platform probe, the item records and
// identifier lists (counted, for the tests) and the state record of each tree
// view. Everything here is below the window and the model: it calls neither.
#include "foldertree/ftrecords.h"

#include <algorithm>
#include <cstring>

#include "foldertree/ftpure.h"

namespace {

// What every tree of the process holds: records and lists come from the
// process heap and the task allocator, whichever tree they are for.
FolderTreeHoldings& Held() {
  static FolderTreeHoldings held = {};
  return held;
}

}  // namespace

const PlatformProbe& Platform() {
  static const PlatformProbe probe = [] {
    PlatformProbe p = {};
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    p.nt_family =
        (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) ? -1 : 0;
    if (!p.nt_family) return p;
    HMODULE shell = GetModuleHandleA("Shell32.Dll");
    if (!shell) shell = LoadLibraryA("Shell32.dll");
    p.shell32 = shell;
    FARPROC entry = shell ? GetProcAddress(shell, "SHGetFileInfoW") : nullptr;
    p.get_file_info_w = reinterpret_cast<GetFileInfoWFn>(reinterpret_cast<void (*)()>(entry));
    return p;
  }();
  return probe;
}

bool PlatformUsable() {
  const PlatformProbe& p = Platform();
  return !p.nt_family || (p.shell32 && p.get_file_info_w);
}

// --- item records and identifier lists ------------------------------------------------

FolderItem* NewFolderItem() {
  auto* record =
      static_cast<FolderItem*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(FolderItem)));
  if (record) ++Held().records;
  return record;
}

FolderItem* RecordFromWork(HWND tree, FolderItem& work, int32_t image, int32_t selected_image) {
  FolderItem* record = NewFolderItem();
  if (!record) {
    FreeWorkLists(work);
    return nullptr;
  }
  *record = work;
  // The record owns the lists from here on.
  work.absolute = nullptr;
  work.child = nullptr;
  record->tree = tree;
  record->image = image;
  record->selected_image = selected_image;
  return record;
}

void FreeFolderItem(FolderItem* record) {
  if (!record) return;
  FreeWorkLists(*record);
  HeapFree(GetProcessHeap(), 0, record);
  --Held().records;
}

LPITEMIDLIST NewPidl(size_t bytes) {
  auto* list = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(bytes));
  if (list) ++Held().lists;
  return list;
}

LPITEMIDLIST TakePidl(LPITEMIDLIST list) {
  if (list) ++Held().lists;
  return list;
}

void FreePidl(LPITEMIDLIST list) {
  if (!list) return;
  CoTaskMemFree(list);
  --Held().lists;
}

LPITEMIDLIST CopyPidl(LPCITEMIDLIST list) {
  const uint16_t size = PidlSize(list);
  if (size == 0) return nullptr;
  LPITEMIDLIST copy = NewPidl(size);
  if (copy) std::memcpy(copy, list, size);
  return copy;
}

void FreeWorkLists(FolderItem& work) {
  FreePidl(work.child);
  FreePidl(work.absolute);
  work.child = nullptr;
  work.absolute = nullptr;
}

bool SetRecordText(char (&field)[261], const std::string& text) {
  size_t n = std::min(text.size(), sizeof field - 1);
  // Cut at the start of a character, never inside one.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
  return n == text.size();
}

std::string RecordText(const char (&field)[261]) {
  return std::string(field, strnlen(field, sizeof field));
}

FolderItem* FolderItemOf(HWND tree, HTREEITEM item) {
  if (!tree || !item) return nullptr;
  TVITEMA t = {};
  t.mask = TVIF_HANDLE | TVIF_PARAM;
  t.hItem = item;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t))) return nullptr;
  return reinterpret_cast<FolderItem*>(t.lParam);
}

FolderTreeHoldings FolderTreeHeld() { return Held(); }

// --- the tree view's state ------------------------------------------------------------

FolderTreeState* NewTreeState() {
  return static_cast<FolderTreeState*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(FolderTreeState)));
}

bool AttachTreeState(HWND tree, FolderTreeState* state) {
  if (SetPropA(tree, kStateProperty, state)) return true;
  HeapFree(GetProcessHeap(), 0, state);
  return false;
}

FolderTreeState* FolderTreeStateOf(HWND tree) {
  if (!tree) return nullptr;
  return static_cast<FolderTreeState*>(GetPropA(tree, kStateProperty));
}

void FreeTreeState(HWND tree, FolderTreeState* state) {
  FreePidl(state->root);
  state->root = nullptr;
  if (state->desktop) state->desktop->Release();
  state->desktop = nullptr;
  RemovePropA(tree, kStateProperty);
  HeapFree(GetProcessHeap(), 0, state);
}
