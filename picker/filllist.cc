// Filling the picker's file list from a folder or from the keys of a B-tree
// index, and reading its current item.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "btree/qbt.h"
#include "engine/findguard.h"
#include "engine/vtctl.h"
#include "engine/vtfile.h"
#include "engine/vttext.h"
#include "engine/vtui.h"
#include "picker/pickinternal.h"

namespace {

constexpr int32_t kTrue = -1;
constexpr int32_t kKeyLength = 12;
// The longest search pattern (folder and mask) the file search takes:
// MAX_PATH less its terminating NUL. A longer one lists nothing; cut short,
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

// The name a found entry is known by: its long name, or its short one when
// the long name has characters the ANSI code page cannot show (which come
// back as "?" and would name no file).
std::string EntryName(const WIN32_FIND_DATAA& found) {
  std::string name(found.cFileName);
  if (name.find('?') != std::string::npos && found.cAlternateFileName[0]) {
    name = found.cAlternateFileName;
  }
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
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareNames(a, b) == 0;
}

std::string TrimKey(const std::string& key) {
  const size_t keep = key.find_last_not_of(std::string(" \0", 2));
  return keep == std::string::npos ? std::string() : key.substr(0, keep + 1);
}

void SetExtent(HWND list, int32_t extent) {
  if (list) SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}

void EmptyList(PickerSession& s) {
  if (s.fileList) SendMessageA(s.fileList, LB_RESETCONTENT, 0, 0);
  s.listNames.assign(1, std::string());
  s.listExtensions.assign(1, std::string());
}

// Makes item current; in a list of several selected items it is selected
// and gets the caret.
void MakeCurrent(const PickerSession& s, int32_t item) {
  if (!s.fileList) return;
  if (s.multiSelect) {
    SendMessageA(s.fileList, LB_SETSEL, TRUE, static_cast<LPARAM>(item));
    SendMessageA(s.fileList, LB_SETCARETINDEX, static_cast<WPARAM>(item), FALSE);
  } else {
    SendMessageA(s.fileList, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
}

// The keys of index, at most kMaxKeys, into the list and listNames.
int32_t LoadKeys(PickerSession& s, const std::string& index) {
  // An empty file would be made into a new index by opening it: a picker
  // only reads.
  if (VTEXIST(index) == 0 || VTFILESIZE(index) <= 0) return 0;
  IndexGuard guard;
  int32_t status = 0;
  if (qBtOpen(index, kKeyLength, guard.handle, status) != 0) return 0;
  const int32_t n = qBtKeyNbr(guard.handle);
  if (n <= 0) return 0;
  const int32_t limit = std::min(n, kMaxKeys);
  s.listNames.reserve(static_cast<size_t>(limit) + 1);
  int32_t count = 0;
  std::string key;
  int32_t record = 0;
  int32_t rc = qBtFirst(guard.handle, key, record, status);
  while (rc == 0 && status == 0 && count < limit) {
    ++count;
    s.listNames.push_back(TrimKey(key));
    s.listExtensions.emplace_back();
    VTADDSTRINGLISTBOX(s.fileList, key);
    if (count == limit) break;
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

struct Listed {
  std::string name;
  std::string extension;
};

std::vector<Listed> FolderEntries(PickerSession& s, const std::string& exclude,
                                  const std::string& extensions) {
  std::vector<Listed> listed;
  if (s.searchFolder.empty() || s.searchSpec.size() > kMaxSearchLength) return listed;
  WIN32_FIND_DATAA found = {};
  FindGuard search(FindFirstFileA(s.searchSpec.c_str(), &found));
  if (!search.ok()) return listed;
  do {
    std::string name = EntryName(found);
    if (name.empty() || name[0] == '.') continue;
    if (!ListableAttributes(found.dwFileAttributes)) continue;
    if (!Passes(name, exclude, extensions)) continue;
    Listed entry;
    const size_t dot = name.rfind('.');
    if (s.listMode == 2 && dot != std::string::npos) {
      entry.extension = name.substr(dot);
      s.hiddenExtension = entry.extension;
      name.erase(dot);
    }
    entry.name = s.listMode == 2 ? name : LowerCase(name);
    listed.push_back(entry);
  } while (FindNextFileA(search.get(), &found));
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
  for (size_t k = 0; k < listed.size(); ++k) {
    s.listNames.push_back(listed[k].name);
    s.listExtensions.push_back(listed[k].extension);
    if (s.hasPreselect && SameText(folder + listed[k].name, s.preselectPath)) {
      selected = static_cast<int32_t>(k) + 1;
    }
    VTADDSTRINGLISTBOX(s.fileList, listed[k].name);
    int32_t width = 0, height = 0;
    VTGETTEXTEXTENT(s.fileList, VTDEFAULTFONT(), listed[k].name, width, height);
    widest = std::max(widest, width);
  }
  MakeCurrent(s, selected > 0 ? selected - 1 : 0);
  SetExtent(s.fileList, widest);
}

}  // namespace

void DLFILLLIST() {
  PickerSession& s = Session();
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

void DLSHOWCURRENT() {
  PickerSession& s = Session();
  s.currentIndex =
      s.fileList ? static_cast<int32_t>(SendMessageA(s.fileList, LB_GETCURSEL, 0, 0)) : -1;
  if (s.currentIndex < 0) s.currentIndex = -1;
  const size_t entry = static_cast<size_t>(s.currentIndex) + 1;
  if (s.currentIndex < 0 || entry >= s.listNames.size()) return;
  s.selectionText = FolderOf(s.searchSpec) + s.listNames[entry];
  if (s.selectionText == s.shownPath) return;
  if (!s.editing && s.nameBox) {
    // A static control takes "&" as a mnemonic mark: every one is doubled.
    VTSETCTLTEXT(s.nameBox, " " + ReplaceAll(LowerCase(s.selectionText), "&", "&&"));
  }
  s.shownPath = s.selectionText;
}
