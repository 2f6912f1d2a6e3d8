// Filling the picker's file list from a folder or from the keys of a B-tree
// index, and reading its current item.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/findguard.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "base/widetext.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/salvage.h"
#include "picker/pickinternal.h"
#include "skin/gdiguard.h"
#include "skin/vtctl.h"
#include "skin/vtui.h"

namespace {

constexpr int32_t kTrue = -1;
constexpr int32_t kKeyLength = 12;
// The longest search pattern (folder and mask) the file search takes:
// MAX_PATH less its terminating NUL, in UTF-16 characters. A longer one lists nothing; cut short,
// it would name another folder or mask.
constexpr size_t kMaxSearchLength = MAX_PATH - 1;

// Closes the index on every way out (harmless on a handle never opened).
struct IndexGuard {
  int32_t handle = 0;
  IndexGuard() = default;
  ~IndexGuard() { qBtClose(handle); }
  IndexGuard(const IndexGuard&) = delete;
  IndexGuard& operator=(const IndexGuard&) = delete;
};

// A mask of several patterns as an extension list: *.bas;*.inc gives
// *.BAS|*.INC| .
std::string ExtensionListOf(const std::string& mask) {
  std::string list = ReplaceAll(VTUCASE(mask), ";", "|");
  const size_t first = list.find_first_not_of('|');
  list.erase(0, first == std::string::npos ? list.size() : first);
  const size_t last = list.find_last_not_of('|');
  list.erase(last == std::string::npos ? 0 : last + 1);
  return list + "|";
}

// Plain files only: read-only, archive, both, normal or no attribute at all.
bool ListableAttributes(DWORD attributes) {
  switch (attributes & 0xFF) {
    case 0x00:
    case FILE_ATTRIBUTE_READONLY:
    case FILE_ATTRIBUTE_ARCHIVE:
    case FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY:
    case FILE_ATTRIBUTE_NORMAL:
      return true;
    default:
      return false;
  }
}

// The name a found entry is known by, in UTF-8; empty for a name that is
// no valid UTF-16 (it could name no file given back).
std::string EntryName(const WIN32_FIND_DATAW& found) {
  std::string name;
  WideToUtf8(found.cFileName, &name);
  return name;
}

// Whether a file with this name passes the exclude and extension lists
// (both already in upper case).
bool Passes(const std::string& name, const std::string& exclude, const std::string& extensions) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return extensions.empty();
  const std::string ext = VTUCASE(name.substr(dot)) + "|";
  bool listed = true;
  if (!exclude.empty() && exclude.find(ext) != std::string::npos) listed = false;
  if (!extensions.empty()) listed = extensions.find(ext) != std::string::npos;
  return listed;
}

// a-z compare as A-Z, every other byte by its value.
int CompareNames(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareNames(a, b) == 0;
}

// While a list is filled: the wait cursor (a large folder or index takes a
// moment), room for the items made at once, and no drawing until the end.
struct Filling {
  HWND list;
  HCURSOR before;
  Filling(HWND l, size_t items)
      : list(l), before(SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)))) {
    if (!list) return;
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_INITSTORAGE, static_cast<WPARAM>(items), static_cast<LPARAM>(items * 16));
  }
  ~Filling() {
    if (list) {
      SendMessageA(list, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(list, nullptr, TRUE);
    }
    SetCursor(before);
  }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
};

void SetExtent(HWND list, int32_t extent) {
  if (list) SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}

void EmptyList(PickerSession& s) {
  if (s.fileList) SendMessageA(s.fileList, LB_RESETCONTENT, 0, 0);
  s.listNames.assign(1, std::string());
  s.listExtensions.assign(1, std::string());
}

// Makes item current; in a list of several selected items it is selected
// and gets the caret. With item -1 nothing is chosen: the focus mark stands
// on the first item, and the first arrow key chooses it (DLDIALOGMESSAGE).
void MakeCurrent(const PickerSession& s, int32_t item) {
  if (!s.fileList) return;
  if (item < 0) {
    if (!s.multiSelect) SendMessageA(s.fileList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageA(s.fileList, LB_SETCARETINDEX, 0, FALSE);
    return;
  }
  if (s.multiSelect) {
    SendMessageA(s.fileList, LB_SETSEL, TRUE, static_cast<LPARAM>(item));
    SendMessageA(s.fileList, LB_SETCARETINDEX, static_cast<WPARAM>(item), FALSE);
  } else {
    SendMessageA(s.fileList, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
}

// Every key of index, into the list and listNames.
int32_t LoadKeys(PickerSession& s, const std::string& index) {
  // An empty file would be made into a new index by opening it: a picker
  // only reads.
  if (!CurrentFileSystem()->Exists(index) || VTFILESIZE(index) <= 0) return 0;
  IndexGuard guard;
  int32_t status = 0;
  if (qBtOpen(index, kKeyLength, guard.handle, status) != 0) return 0;
  const int32_t n = qBtKeyNbr(guard.handle);
  if (n <= 0) return 0;
  s.listNames.reserve(static_cast<size_t>(n) + 1);
  Filling filling(s.fileList, static_cast<size_t>(n));
  int32_t count = 0;
  std::string key;
  int32_t record = 0;
  int32_t rc = qBtFirst(guard.handle, key, record, status);
  while (rc == 0 && status == 0 && count < n) {
    ++count;
    s.listNames.push_back(TrimKey(key));
    s.listExtensions.emplace_back();
    VTADDSTRINGLISTBOX(s.fileList, key);
    if (count == n) break;
    rc = qBtNext(guard.handle, key, record, status);
  }
  return count;
}

void FillFromIndex(PickerSession& s) {
  std::string index = Settings().pickInFile;
  // Within one picker the keys are read once; a new picker's list is empty
  // and is filled again.
  if (index == Settings().pickLastFile && s.keysLoaded && s.keysLoadedFrom == index) {
    SetExtent(s.fileList, kColumnWidth);
    return;
  }
  EmptyList(s);
  const int32_t count = LoadKeys(s, index);
  if (count > 0 && s.fileList) SetFocus(s.fileList);
  VTPICKLASTFILE(index, 1);
  s.keysLoadedFrom = index;
  s.keysLoaded = kTrue;
  SetExtent(s.fileList, kColumnWidth);
}

// Whether a found entry is one of the files the session leaves out: only an
// entry of an own file's size is asked for its identity.
bool LeftOut(const PickerSession& s, const std::string& folder, const WIN32_FIND_DATAW& found,
             const std::string& name) {
  if (s.leftOut.empty()) return false;
  const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  bool candidate = false;
  for (const OwnFile& own : s.leftOut) candidate = candidate || own.size == size;
  if (!candidate) return false;
  FileId id;
  if (CurrentFileSystem()->Identity(folder + name, &id) != 0) return false;
  for (const OwnFile& own : s.leftOut) {
    if (own.id == id) return true;
  }
  return false;
}

struct Listed {
  std::string name;
  std::string extension;
};

std::vector<Listed> FolderEntries(PickerSession& s, const std::string& exclude,
                                  const std::string& extensions) {
  std::vector<Listed> listed;
  std::wstring pattern;
  if (s.searchFolder.empty() || Utf8ToWide(s.searchSpec, &pattern) != 0) return listed;
  if (pattern.size() > kMaxSearchLength) return listed;
  WIN32_FIND_DATAW found = {};
  FindGuard search(FindFirstFileW(pattern.c_str(), &found));
  if (!search.ok()) return listed;
  const std::string folder = FolderOf(s.searchSpec);
  do {
    std::string name = EntryName(found);
    if (name.empty() || name[0] == '.') continue;
    if (!ListableAttributes(found.dwFileAttributes)) continue;
    if (!Passes(name, exclude, extensions)) continue;
    if (LeftOut(s, folder, found, name)) continue;
    Listed entry;
    const size_t dot = name.rfind('.');
    if (s.listMode == 2 && dot != std::string::npos) {
      entry.extension = name.substr(dot);
      s.hiddenExtension = entry.extension;
      name.erase(dot);
    }
    entry.name = s.listMode == 2 ? name : LowerCase(name);
    listed.push_back(entry);
  } while (FindNextFileW(search.get(), &found));
  return listed;
}

void FillFromFolder(PickerSession& s, std::string extensions) {
  const std::string exclude = VTUCASE(Settings().excludeExtensions);
  if (extensions.empty()) extensions = Settings().includeExtensions;
  extensions = VTUCASE(extensions);
  EmptyList(s);
  std::vector<Listed> listed = FolderEntries(s, exclude, extensions);
  if (listed.empty()) {
    SetExtent(s.fileList, kColumnWidth);
    return;
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return CompareNames(a.name, b.name) < 0;
  });
  const std::string folder = FolderOf(s.searchSpec);
  int32_t selected = 0;
  int32_t widest = 0;
  {
    Filling filling(s.fileList, listed.size());
    // One device context measures every name.
    WindowDc dc(s.fileList);
    Selected font(dc.get(), VTDEFAULTFONT());
    for (size_t k = 0; k < listed.size(); ++k) {
      s.listNames.push_back(listed[k].name);
      s.listExtensions.push_back(listed[k].extension);
      if (s.hasPreselect && SameText(folder + listed[k].name, s.preselectPath)) {
        selected = static_cast<int32_t>(k) + 1;
      }
      VTADDSTRINGLISTBOX(s.fileList, listed[k].name);
      SIZE size = {};
      const std::wstring shown = Utf8ToWideShown(listed[k].name);
      if (dc.get() &&
          GetTextExtentPoint32W(dc.get(), shown.data(), static_cast<int>(shown.size()), &size)) {
        widest = std::max<int32_t>(widest, size.cx);
      }
    }
  }
  // Only what the caller names is chosen for the user.
  MakeCurrent(s, selected - 1);
  SetExtent(s.fileList, widest);
}

// The selected items of a list of several, in list order.
std::vector<int> SelectedItems(const PickerSession& s) {
  const LRESULT k = s.fileList ? SendMessageA(s.fileList, LB_GETSELCOUNT, 0, 0) : 0;
  if (k == LB_ERR || k <= 0) return {};
  std::vector<int> items(static_cast<size_t>(k), 0);
  const LRESULT got = SendMessageA(s.fileList, LB_GETSELITEMS, static_cast<WPARAM>(k),
                                   reinterpret_cast<LPARAM>(items.data()));
  items.resize(got > 0 && got <= k ? static_cast<size_t>(got) : 0);
  std::sort(items.begin(), items.end());
  return items;
}

// The item the choice stands on. In a list of one selected item, the
// selected one. In a list of several, the item with the caret when it is
// selected, else the first selected one: an item that only has the caret is
// not chosen.
int32_t CurrentItem(const PickerSession& s) {
  if (!s.fileList) return -1;
  const LRESULT current = SendMessageA(s.fileList, LB_GETCURSEL, 0, 0);
  if (!s.multiSelect) return current < 0 ? -1 : static_cast<int32_t>(current);
  const LRESULT caret = SendMessageA(s.fileList, LB_GETCARETINDEX, 0, 0);
  if (caret >= 0 && SendMessageA(s.fileList, LB_GETSEL, static_cast<WPARAM>(caret), 0) > 0) {
    return static_cast<int32_t>(caret);
  }
  const std::vector<int> chosen = SelectedItems(s);
  return chosen.empty() ? -1 : chosen.front();
}

// What the name display shows for a list of several: the one chosen path,
// or the folder and the chosen names (as many as fit in a line).
std::string ChosenText(const PickerSession& s) {
  constexpr size_t kLongest = 260;
  const std::vector<int> chosen = SelectedItems(s);
  if (chosen.size() <= 1) return s.selectionText;
  std::string text = FolderOf(s.searchSpec);
  bool first = true;
  for (int item : chosen) {
    const size_t entry = static_cast<size_t>(item) + 1;
    if (item < 0 || entry >= s.listNames.size()) continue;
    if (text.size() > kLongest) {
      text += ", ...";
      break;
    }
    text += (first ? "" : ", ") + s.listNames[entry];
    first = false;
  }
  return text;
}

}  // namespace

std::vector<OwnFile> OwnFilesOf(const std::string& data_file) {
  std::vector<OwnFile> own;
  if (data_file.empty()) return own;
  FileSystem* fs = CurrentFileSystem();
  for (const std::string& name : {data_file, DatabaseFileName(data_file, DbFile::kIndex),
                                  JournalName(data_file), SalvageName(data_file)}) {
    OwnFile file;
    int64_t size = 0;
    if (fs->Identity(name, &file.id) != 0 || !file.id.known) continue;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) continue;
    size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    file.size = static_cast<uint64_t>(size);
    own.push_back(file);
  }
  return own;
}

void DLFILLLIST(PickerSession& s) {
  std::string listing_mask = s.mask;
  std::string extensions;
  if (s.mask.find(';') != std::string::npos) {
    extensions = ExtensionListOf(s.mask);
    listing_mask = "*.*";
  }
  const size_t folder_length = s.searchFolder.size() >= 3 ? s.searchFolder.size() - 3 : 0;
  s.searchSpec = s.searchFolder.substr(0, folder_length) + listing_mask;
  std::string choice = s.mask;
  VTFILTERCHOICE(choice, 1);
  if (!Settings().pickInFile.empty()) {
    FillFromIndex(s);
  } else {
    FillFromFolder(s, extensions);
  }
}

void DLSHOWCURRENT(PickerSession& s) {
  s.currentIndex = CurrentItem(s);
  const size_t entry = static_cast<size_t>(s.currentIndex) + 1;
  // With no current item nothing is chosen: the name display and the choice
  // are emptied, so that what a folder without entries leaves behind is
  // never the previous folder's file.
  if (s.currentIndex < 0 || entry >= s.listNames.size()) {
    s.currentIndex = -1;
    s.selectionText.clear();
  } else {
    s.selectionText = FolderOf(s.searchSpec) + s.listNames[entry];
  }
  const std::string shown = s.multiSelect ? ChosenText(s) : s.selectionText;
  if (shown == s.shownPath && s.shownValid) return;
  if (!s.editing && s.nameBox) {
    // A static control takes "&" as a mnemonic mark: every one is doubled.
    VTSETCTLTEXT(s.nameBox,
                 shown.empty() ? std::string() : " " + ReplaceAll(LowerCase(shown), "&", "&&"));
  }
  s.shownPath = shown;
  s.shownValid = kTrue;
}
