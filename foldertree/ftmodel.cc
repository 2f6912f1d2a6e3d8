// The folder tree's model: rooting the tree, one record per item, lazy
// loading of sub-folders from the file system or the shell namespace, and the
// conversions between folder paths and items.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/findguard.h"
#include "base/widetext.h"
#include "foldertree/foldertree.h"
#include "foldertree/ftinternal.h"
#include "foldertree/ftpure.h"
#include "foldertree/ftrecords.h"

namespace {

constexpr int32_t kLabelMax = 259;
constexpr DWORD kAskedAttributes = SFGAO_HASSUBFOLDER | SFGAO_SHARE;

// Working records collected before they become items. Whatever lists are
// still held when the batch goes (records that were skipped) are freed.
struct WorkBatch {
  std::vector<FolderItem> items;
  WorkBatch() = default;
  ~WorkBatch() {
    for (FolderItem& work : items) FreeWorkLists(work);
  }
  WorkBatch(const WorkBatch&) = delete;
  WorkBatch& operator=(const WorkBatch&) = delete;
};

// An empty identifier list: the Desktop itself.
LPCITEMIDLIST EmptyList() {
  static const USHORT terminator = 0;
  return reinterpret_cast<LPCITEMIDLIST>(&terminator);
}

void SetChildCount(HWND tree, HTREEITEM item, int count) {
  TVITEMA t = {};
  t.mask = TVIF_HANDLE | TVIF_CHILDREN;
  t.hItem = item;
  t.cChildren = count;
  SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&t));
}

bool IsExistingFolder(const std::string& path) {
  std::wstring wide;
  if (Utf8ToWide(path, &wide) != 0) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Paths and labels are UTF-8 in the records.
std::wstring Widen(const std::string& text) { return Utf8ToWideShown(text); }

// A text the shell gave in the ANSI code page, as UTF-8.
std::string FromAnsi(const std::string& text) {
  std::string utf8;
  return AnsiToUtf8(text, &utf8) == 0 ? utf8 : text;
}

// The icon and label of a new item (step one of the shell's answers). In
// namespace mode the label is the record's name, and the icon is asked for
// only when the tree first draws the item (FolderTreeDispInfo).
void QueryIconAndLabel(const FolderTreeState& state, const FolderItem& work, int32_t& image,
                       std::string& label) {
  if (state.mode == kFileSystemMode) {
    SHFILEINFOW wide_info = {};
    if (SHGetFileInfoW(Widen(work.path).c_str(), 0, &wide_info, sizeof wide_info,
                       SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME)) {
      image = wide_info.iIcon;
      label = WideToUtf8Shown(
          std::wstring(wide_info.szDisplayName, wcsnlen(wide_info.szDisplayName, MAX_PATH)));
    }
    return;
  }
  label = RecordText(work.name);
  image = I_IMAGECALLBACK;
}

// The closed icon of a namespace item.
int32_t ClosedIcon(const FolderItem& record) {
  SHFILEINFOA info = {};
  if (record.absolute && SHGetFileInfoA(reinterpret_cast<LPCSTR>(record.absolute), 0, &info,
                                        sizeof info, SHGFI_SYSICONINDEX | SHGFI_PIDL)) {
    return info.iIcon;
  }
  return 0;
}

// The open icon and the attributes of a new item. A failed query leaves
// open icon 0 and "has sub-folders", so that the first expansion settles it.
// In namespace mode only the attributes are asked for; the open icon waits
// with the closed one (I_IMAGECALLBACK), and with icons_only the attributes
// are not asked for.
void QueryOpenIconAndAttributes(const FolderTreeState& state, const FolderItem& work,
                                int32_t& selected_image, DWORD& attributes,
                                bool icons_only = false) {
  const bool names = state.mode == kNamespaceMode;
  const bool icon = !names || icons_only;
  const UINT flags = (icon ? SHGFI_SYSICONINDEX | SHGFI_OPENICON : 0) |
                     (icons_only ? 0 : SHGFI_ATTRIBUTES | SHGFI_ATTR_SPECIFIED) |
                     (names ? SHGFI_PIDL : 0);
  selected_image = icon ? 0 : I_IMAGECALLBACK;
  attributes = SFGAO_HASSUBFOLDER;
  if (names && !work.absolute) return;
  const PlatformProbe& c = Platform();
  if (c.nt_family) {
    SHFILEINFOW info = {};
    info.dwAttributes = kAskedAttributes;
    const std::wstring wide = names ? std::wstring() : Widen(work.path);
    LPCWSTR what = names ? reinterpret_cast<LPCWSTR>(work.absolute) : wide.c_str();
    if (c.get_file_info_w(what, 0, &info, sizeof info, flags)) {
      if (icon) selected_image = info.iIcon;
      if (!icons_only) attributes = info.dwAttributes;
    }
    return;
  }
  SHFILEINFOW info = {};
  info.dwAttributes = kAskedAttributes;
  const std::wstring wide = names ? std::wstring() : Widen(work.path);
  LPCWSTR what = names ? reinterpret_cast<LPCWSTR>(work.absolute) : wide.c_str();
  if (SHGetFileInfoW(what, 0, &info, sizeof info, flags)) {
    if (icon) selected_image = info.iIcon;
    if (!icons_only) attributes = info.dwAttributes;
  }
}

// The icons of an item whose icons wait (I_IMAGECALLBACK), asked for now.
void SettleIcons(const FolderTreeState& state, FolderItem& record) {
  if (record.image != I_IMAGECALLBACK && record.selected_image != I_IMAGECALLBACK) return;
  record.image = ClosedIcon(record);
  DWORD attributes = 0;
  QueryOpenIconAndAttributes(state, record, record.selected_image, attributes, true);
}

// --- rooting ----------------------------------------------------------------------------

HTREEITEM RootAtFolder(HWND tree, FolderTreeState& state, const std::string& path) {
  std::string folder;
  if (!IsExistingFolder(path) || !WithOneBackslash(path, folder)) return nullptr;
  FolderTreeClear(tree);
  FreePidl(state.root);
  state.root = nullptr;
  FolderItem work = {};
  // A path cut short would name another folder.
  if (!SetRecordText(work.path, folder)) return nullptr;
  state.root_item = FolderTreeAddItem(tree, nullptr, FolderFallbackLabel(folder), work);
  return state.root_item;
}

HTREEITEM RootAtSpecialFolder(HWND tree, FolderTreeState& state, int32_t special) {
  LPITEMIDLIST found = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, special, &found)) || !found) return nullptr;
  PidlGuard root(TakePidl(found));
  IShellFolder* desktop_folder = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop_folder)) || !desktop_folder) return nullptr;
  ComRef<IShellFolder> desktop(desktop_folder);
  PidlGuard copy(CopyPidl(root.p));
  if (!copy.p) return nullptr;
  FolderItem work = {};
  // Without the whole path the item stands for no file-system folder.
  if (!SetRecordText(work.path, PathFromPidl(copy.p))) work.path[0] = 0;
  SetRecordText(work.name, DisplayNameOf(desktop.p, copy.p));
  FolderTreeClear(tree);
  FreePidl(state.root);
  state.root = root.Detach();
  if (state.desktop) state.desktop->Release();
  state.desktop = desktop.Detach();
  state.mode = kNamespaceMode;
  work.absolute = copy.Detach();
  state.root_item = FolderTreeAddItem(tree, nullptr, RecordText(work.path), work);
  return state.root_item;
}

HTREEITEM RootAtDrives(HWND tree, FolderTreeState& state) {
  FolderTreeClear(tree);
  FreePidl(state.root);
  state.root = nullptr;
  HTREEITEM last = nullptr;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = DriveRootOf(letter);
    if (!IsListedDriveType(GetDriveTypeA(root.c_str()))) continue;
    FolderItem work = {};
    SetRecordText(work.path, root);
    if (HTREEITEM item = FolderTreeAddItem(tree, nullptr, root, work)) last = item;
  }
  return last;
}

// --- loading sub-folders -------------------------------------------------------------

enum class Listing { kFailed, kEmpty, kListed };

// The sub-folder paths of folder (which ends in a backslash), unsorted.
Listing ListSubFolders(const std::string& folder, std::vector<std::string>& paths) {
  WIN32_FIND_DATAW found = {};
  std::wstring mask;
  if (SystemPath(folder + "*.*", &mask) != 0) return Listing::kFailed;
  FindGuard find(FindFirstFileW(mask.c_str(), &found));
  if (!find.ok()) {
    // A folder without a single entry is listed, just empty.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Listing::kEmpty : Listing::kFailed;
  }
  do {
    std::string name;
    if (WideToUtf8(found.cFileName, &name) != 0) continue;
    std::string path;
    // A sub-folder whose path would not fit a record is left out rather
    // than cut into the path of some other folder.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsListedFolderName(name) &&
        ChildFolderPath(folder, name, path)) {
      paths.push_back(path);
    }
  } while (FindNextFileW(find.get(), &found));
  return Listing::kListed;
}

void LoadFileSystemChildren(HWND tree, HTREEITEM item, const FolderItem& record) {
  std::string folder;
  if (!WithOneBackslash(RecordText(record.path), folder)) return;
  WaitCursor wait;
  std::vector<std::string> paths;
  if (ListSubFolders(folder, paths) == Listing::kFailed) return;
  SortPathKeys(paths);
  int inserted = 0;
  for (const std::string& path : paths) {
    FolderItem work = {};
    // A folder whose path a record cannot hold is left out: cut short, the
    // path would name another folder.
    if (!SetRecordText(work.path, path)) continue;
    if (FolderTreeAddItem(tree, item, FolderFallbackLabel(path), work)) ++inserted;
  }
  if (inserted == 0) SetChildCount(tree, item, 0);
}

// Collects the sub-folders of folder below the record's list. False when the
// folder could not be listed.
bool CollectNamespaceChildren(HWND control, IShellFolder* folder, const FolderItem& record,
                              WorkBatch& batch) {
  IEnumIDList* found = nullptr;
  if (FAILED(folder->EnumObjects(control, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, &found))) {
    return false;
  }
  ComRef<IEnumIDList> items(found);
  if (!items.p) return true;  // listed, nothing there
  for (;;) {
    LPITEMIDLIST next = nullptr;
    ULONG fetched = 0;
    if (items.p->Next(1, &next, &fetched) != S_OK) {
      FreePidl(TakePidl(next));
      break;
    }
    PidlGuard child(TakePidl(next));
    if (!child.p || fetched == 0 || PidlSize(child.p) <= 2) continue;
    PidlGuard absolute(PidlAppend(record.absolute, child.p));
    if (!absolute.p) continue;
    FolderItem work = {};
    // Without the whole path the item stands for no file-system folder.
    if (!SetRecordText(work.path, PathFromPidl(absolute.p))) work.path[0] = 0;
    SetRecordText(work.name, DisplayNameOf(folder, child.p));
    work.absolute = absolute.Detach();
    work.child = child.Detach();
    batch.items.push_back(work);
  }
  return true;
}

void LoadNamespaceChildren(HWND control, HWND tree, FolderTreeState& state, HTREEITEM item,
                           const FolderItem& record) {
  if (!record.absolute || !state.desktop) return;
  WaitCursor wait;
  // The Desktop lists itself; every other folder is bound to. A folder that
  // cannot be bound is left unlisted (it keeps its button) rather than being
  // shown with the Desktop's contents.
  ComRef<IShellFolder> bound;
  IShellFolder* folder = state.desktop;
  if (PidlSize(record.absolute) > 2) {
    void* out = nullptr;
    if (FAILED(state.desktop->BindToObject(record.absolute, nullptr, IID_IShellFolder, &out)) ||
        !out) {
      return;
    }
    bound.p = static_cast<IShellFolder*>(out);
    folder = bound.p;
  }
  WorkBatch batch;
  const bool listed = CollectNamespaceChildren(control, folder, record, batch);
  int inserted = 0;
  for (FolderItem& work : batch.items) {
    if (work.name[0] == 0) continue;
    if (FolderTreeAddItem(tree, item, RecordText(work.name), work)) ++inserted;
  }
  if (inserted > 0) {
    TVSORTCB sort = {};
    sort.hParent = item;
    sort.lpfnCompare = CompareFolderItems;
    sort.lParam = reinterpret_cast<LPARAM>(folder);
    SendMessageA(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
  }
  if (inserted == 0 && listed) SetChildCount(tree, item, 0);
}

void OnItemExpanding(HWND control, int32_t control_id, const NMTREEVIEWA& info) {
  HWND tree = GetDlgItem(control, control_id);
  if (!tree || tree != info.hdr.hwndFrom) return;
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!state) return;
  if (info.action == TVE_COLLAPSE) return;
  const HTREEITEM item = info.itemNew.hItem;
  if (!item) return;
  // Children are read once, at the first expansion.
  if (SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) return;
  const FolderItem* record = FolderItemOf(tree, item);
  if (!record) return;
  if (state->mode == kFileSystemMode) {
    LoadFileSystemChildren(tree, item, *record);
  } else {
    LoadNamespaceChildren(control, tree, *state, item, *record);
  }
}

void OnDeleteItem(const NMTREEVIEWA& info) {
  auto* record = reinterpret_cast<FolderItem*>(info.itemOld.lParam);
  // Only records this control made carry the tree view they belong to.
  if (!record || record->tree != info.hdr.hwndFrom) return;
  FreeFolderItem(record);
}

// Inserts record as the last child of parent (0: top level), with its icons,
// a button when it has sub-folders and the share overlay when shared.
HTREEITEM InsertRecord(HWND tree, HTREEITEM parent, FolderItem& record, const std::string& label,
                       DWORD attributes) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  TVITEMW& t = insert.item;
  t.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  std::wstring shown = Widen(label);
  t.pszText = &shown[0];
  t.iImage = record.image;
  t.iSelectedImage = record.selected_image;
  t.cChildren = (attributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
  t.lParam = reinterpret_cast<LPARAM>(&record);
  if (attributes & SFGAO_SHARE) {
    t.mask |= TVIF_STATE;
    t.state = INDEXTOOVERLAYMASK(1);
    t.stateMask = TVIS_OVERLAYMASK;
  }
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Looks for the item labelled text among item and its following siblings.
HTREEITEM FindLabel(HWND tree, HTREEITEM item, const std::string& text, int& children) {
  for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                               reinterpret_cast<LPARAM>(item)))) {
    int has_children = 0;
    std::string label;
    if (!FolderTreeItemLabel(tree, item, label, &has_children, nullptr)) continue;
    if (text == label) {
      children = has_children;
      return item;
    }
  }
  return nullptr;
}

}  // namespace

HTREEITEM FolderTreeSetRoot(HWND tree, const std::string& path, int32_t folder_id, bool expand) {
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!tree || !state) return nullptr;
  if (!PlatformUsable()) return nullptr;
  const std::string trimmed = TrimBlanks(path);
  HTREEITEM result = nullptr;
  if (!trimmed.empty()) {
    result = RootAtFolder(tree, *state, trimmed);
  } else if (folder_id >= 0) {
    result = RootAtSpecialFolder(tree, *state, folder_id);
  } else {
    result = RootAtDrives(tree, *state);
  }
  if (result && expand && state->root_item) {
    PostMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(state->root_item));
  }
  return result;
}

void FolderTreeClear(HWND tree) {
  if (!tree) return;
  SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  if (FolderTreeState* state = FolderTreeStateOf(tree)) {
    state->root_item = nullptr;
    state->mode = kFileSystemMode;
  }
}

HTREEITEM FolderTreeAddItem(HWND tree, HTREEITEM parent, const std::string& fallback_label,
                            FolderItem& work) {
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!tree || !state || !PlatformUsable()) {
    FreeWorkLists(work);
    return nullptr;
  }
  if (parent) SetChildCount(tree, parent, 1);
  int32_t image = 0;
  std::string label;
  QueryIconAndLabel(*state, work, image, label);
  int32_t selected_image = 0;
  DWORD attributes = 0;
  QueryOpenIconAndAttributes(*state, work, selected_image, attributes);
  if (label.empty()) label = fallback_label;
  if (label.size() > kLabelMax) label.resize(kLabelMax);

  FolderItem* record = RecordFromWork(tree, work, image, selected_image);
  if (!record) return nullptr;
  const HTREEITEM item = InsertRecord(tree, parent, *record, label, attributes);
  if (!item) {
    // Never an item, so never a deletion notice: freed here.
    FreeFolderItem(record);
    return nullptr;
  }
  record->item = item;
  return item;
}

int32_t FolderTreeExpand(HWND control, int32_t control_id, const NMHDR* notification) {
  if (!notification) return 0;
  const auto& info = *reinterpret_cast<const NMTREEVIEWA*>(notification);
  switch (notification->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
      OnItemExpanding(control, control_id, info);
      return 1;
    case TVN_DELETEITEMA:
    case TVN_DELETEITEMW:
      OnDeleteItem(info);
      return 1;
    default:
      return 0;
  }
}

namespace {

// Scrolls the tree sideways so that the label of an item deep in it shows:
// selecting an item brings it into view only up and down.
void ShowLabel(HWND tree, HTREEITEM item) {
  RECT label = {};
  std::memcpy(&label, &item, sizeof item);  // the message's way of naming the item
  if (!SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label))) return;
  RECT client = {};
  GetClientRect(tree, &client);
  if (label.left >= client.left && label.right <= client.right) return;
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  if (!GetScrollInfo(tree, SB_HORZ, &info)) return;
  // Room for the item's button and icon before its label.
  const int pos = std::max(0, info.nPos + static_cast<int>(label.left - client.left) - 40);
  SendMessageA(tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
}

// No drawing of a tree view for a guard's lifetime; then one repaint.
struct NoRedraw {
  HWND tree;
  explicit NoRedraw(HWND t) : tree(t) { SendMessageA(tree, WM_SETREDRAW, FALSE, 0); }
  ~NoRedraw() {
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree, nullptr, TRUE);
  }
  NoRedraw(const NoRedraw&) = delete;
  NoRedraw& operator=(const NoRedraw&) = delete;
};

}  // namespace

HTREEITEM FolderTreeSelectPath(HWND tree, const std::string& path) {
  if (!tree || !FolderTreeStateOf(tree)) return nullptr;
  if (path.find("\\\\") != std::string::npos) return nullptr;
  if (!IsExistingFolder(path)) return nullptr;
  const std::string display = DisplayPathOf(path);
  if (display.empty()) return nullptr;
  const std::vector<std::string> parts = SplitDisplayPath(display);
  auto at = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  WaitCursor wait;
  // The folders on the way open unseen; the tree is drawn once, at the end.
  NoRedraw quiet(tree);
  for (size_t i = 0; i < parts.size(); ++i) {
    int children = 0;
    HTREEITEM found = FindLabel(tree, at, parts[i], children);
    if (!found) return nullptr;
    if (i + 1 == parts.size()) {
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
      ShowLabel(tree, found);
      return found;
    }
    if (children == 0) return nullptr;
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    at = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(found)));
  }
  return nullptr;
}

std::string FolderTreeSelectedPath(HWND tree) {
  if (!tree) return std::string();
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  return FolderTreeItemPath(tree, item);
}

std::string FolderTreeItemPath(HWND tree, HTREEITEM item) {
  if (!tree || !item || !FolderTreeStateOf(tree)) return std::string();
  const FolderItem* record = FolderItemOf(tree, item);
  if (!record) return std::string();
  return RecordText(record->path);
}

bool FolderTreeItemLabel(HWND tree, HTREEITEM item, std::string& label, int* children, int* image) {
  label.clear();
  if (!tree || !item) return false;
  wchar_t text[261] = {};
  TVITEMW t = {};
  // The image only when asked for: an item's icon may not be known yet, and
  // asking for it costs a question to the shell.
  t.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_CHILDREN | (image ? TVIF_IMAGE : 0);
  t.hItem = item;
  t.pszText = text;
  t.cchTextMax = 260;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&t))) return false;
  label = WideToUtf8Shown(std::wstring(text, wcsnlen(text, 260)));
  if (children) *children = t.cChildren;
  if (image) *image = t.iImage;
  FolderItem* record = FolderItemOf(tree, item);
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (image && *image == I_IMAGECALLBACK && record && state) {
    SettleIcons(*state, *record);
    *image = record->image;
  }
  return true;
}

void FolderTreeDispInfo(HWND tree, NMHDR* notification) {
  FolderTreeState* state = FolderTreeStateOf(tree);
  if (!state || !notification) return;
  auto& info = reinterpret_cast<NMTVDISPINFOA*>(notification)->item;
  auto* record = reinterpret_cast<FolderItem*>(info.lParam);
  if (!record) record = FolderItemOf(tree, info.hItem);
  if (!record) return;
  SettleIcons(*state, *record);
  if (info.mask & TVIF_IMAGE) info.iImage = record->image;
  if (info.mask & TVIF_SELECTEDIMAGE) info.iSelectedImage = record->selected_image;
  // The tree keeps them: it asks once.
  info.mask |= TVIF_DI_SETITEM;
}

HTREEITEM FolderTreeDropItem(HWND tree) {
  if (!tree) return nullptr;
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
  if (item) return item;
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

LPITEMIDLIST PidlAppend(LPCITEMIDLIST first, LPCITEMIDLIST second) {
  const uint32_t size = PidlJoinedSize(first, second);
  if (size == 0) return nullptr;
  LPITEMIDLIST joined = NewPidl(size);
  if (joined) PidlJoinInto(joined, first, second);
  return joined;
}

std::string PathFromPidl(LPCITEMIDLIST list) {
  wchar_t path[MAX_PATH + 1] = {};
  if (!list || !SHGetPathFromIDListW(list, path)) return std::string();
  return WideToUtf8Shown(std::wstring(path, wcsnlen(path, MAX_PATH)));
}

std::string DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST list) {
  if (!folder) return std::string();
  LPCITEMIDLIST which = list ? list : EmptyList();
  STRRET name = {};
  if (FAILED(folder->GetDisplayNameOf(which, SHGDN_INFOLDER, &name))) return std::string();
  switch (name.uType) {
    case STRRET_WSTR: {
      // The wide text is the caller's to free.
      TaskMemGuard wide(name.pOleStr);
      if (!name.pOleStr) return std::string();
      return WideToUtf8Shown(name.pOleStr);
    }
    case STRRET_OFFSET: {
      const uint16_t size = PidlSize(which);
      if (name.uOffset >= size) return std::string();
      const char* chars = reinterpret_cast<const char*>(which) + name.uOffset;
      return FromAnsi(std::string(chars, strnlen(chars, size - name.uOffset)));
    }
    case STRRET_CSTR:
      return FromAnsi(std::string(name.cStr, strnlen(name.cStr, sizeof name.cStr)));
    default:
      return std::string();
  }
}

std::string DisplayPathOf(const std::string& path) {
  // Longer paths are no ANSI paths; a shortened one could be another folder.
  if (path.size() > static_cast<size_t>(kPathBufferMax)) return std::string();
  IShellFolder* desktop_folder = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop_folder)) || !desktop_folder) return std::string();
  ComRef<IShellFolder> desktop(desktop_folder);
  std::string chain = DisplayNameOf(desktop.p, nullptr) + "\\";

  wchar_t wide[kPathBufferMax + 1] = {};
  const std::wstring whole_path = Widen(path);
  const size_t length = std::min(whole_path.size(), static_cast<size_t>(kPathBufferMax));
  std::memcpy(wide, whole_path.data(), length * sizeof(wchar_t));
  LPITEMIDLIST parsed = nullptr;
  ULONG eaten = 0;
  if (SUCCEEDED(desktop.p->ParseDisplayName(nullptr, nullptr, wide, &eaten, &parsed, nullptr)) &&
      parsed) {
    PidlGuard whole(TakePidl(parsed));
    desktop.p->AddRef();
    ComRef<IShellFolder> current(desktop.p);
    for (const void* at = whole.p; PidlFirstItemSize(at) > 0; at = PidlNextItem(at)) {
      const uint16_t size = PidlFirstItemSize(at);
      std::vector<unsigned char> one(size + 2u, 0);
      std::memcpy(one.data(), at, size);
      auto item = reinterpret_cast<LPCITEMIDLIST>(one.data());
      AppendDisplayName(chain, DisplayNameOf(current.p, item));
      void* next = nullptr;
      if (FAILED(current.p->BindToObject(item, nullptr, IID_IShellFolder, &next)) || !next) break;
      current.p->Release();
      current.p = static_cast<IShellFolder*>(next);
    }
  }
  while (!chain.empty() && chain.back() == '\\') chain.pop_back();
  return chain;
}

int CALLBACK CompareFolderItems(LPARAM first, LPARAM second, LPARAM folder) {
  const auto* a = reinterpret_cast<const FolderItem*>(first);
  const auto* b = reinterpret_cast<const FolderItem*>(second);
  auto* shell_folder = reinterpret_cast<IShellFolder*>(folder);
  if (!a || !b || !a->child || !b->child || !shell_folder) return 0;
  const HRESULT result = shell_folder->CompareIDs(0, a->child, b->child);
  if (FAILED(result)) return 0;
  return static_cast<int16_t>(HRESULT_CODE(result));
}
