/*
 * Test support for the folder tree control, built around one top-level host window. The host
 * records each WM_COMMAND it receives as a HostNote and fills its background with the skin's
 * colour. OpenHost initialises COM and the common controls and replaces any earlier host, so it
 * comes before any control is made; CloseHost destroys the window and deletes the Host. The static
 * slot is the state every helper shares. The rest read the inner SysTreeView32 through tree view
 * messages, send the control's path messages, make scratch folders and files, compare paths, and
 * copy a window's pixels as the screen shows them.
 */
#include "tests/foldertree/fthost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "skin/vtdraw.h"
#include "skin/vtui.h"
#include "tests/support/guitest.h"

namespace {

constexpr char kHostClass[] = "QRNFTHOST";

// Holds the single current host, because a window procedure is given no test object; it is null
// between CloseHost and the next OpenHost.
Host*& HostSlot() {
  static Host* host = nullptr;
  return host;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Host* host = HostSlot();
  // Only commands sent to the current host window are noted; the low word of wparam is the
  // sender's id and the high word the notification code.
  if (message == WM_COMMAND && host && window == host->window) {
    HostNote note = {LOWORD(wparam), HIWORD(wparam), lparam, {nullptr, nullptr}};
    // lparam is dereferenced only for FTN_DROP and only when it is non-null; otherwise drop stays
    // zeroed.
    if (note.code == FTN_DROP && lparam) note.drop = *reinterpret_cast<FolderDrop*>(lparam);
    host->notes.push_back(note);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(window, &r);
    // Returning 1 reports the background as erased, so the default erase does not run over the
    // skin fill.
    VTFILLRECT(reinterpret_cast<HDC>(wparam), 0, 0, r.right, r.bottom, VTGETSYSCOLOR(112));
    return 1;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void RegisterHostClass() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // A second registration of the same class would fail, so an existing class is reused; wc is
  // cleared afterwards before it is filled for registration.
  if (GetClassInfoExA(GetModuleHandleA(nullptr), kHostClass, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kHostClass;
  RegisterClassExA(&wc);
}

}  // namespace

void InitShellOnce() {
  static bool done = false;
  if (done) return;
  // done is set before the calls, so a failed initialisation is not tried again.
  done = true;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
}

Host& OpenHost(int width, int height) {
  InitShellOnce();
  // Any earlier host goes first, so at most one host exists and none of its notes carry into the
  // new one.
  CloseHost();
  RegisterHostClass();
  auto* host = new Host();
  HostSlot() = host;
  host->window = CreateWindowExA(
      0, kHostClass, "Folder tree test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
      40, 40, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ShowWindow(host->window, SW_SHOW);
  SetForegroundWindow(host->window);
  UpdateWindow(host->window);
  PumpMessages();
  // Messages from showing and activating are pumped before the notes are cleared, so a test starts
  // with none.
  host->notes.clear();
  return *host;
}

void CloseHost() {
  Host* host = HostSlot();
  if (!host) return;
  if (host->window && IsWindow(host->window)) DestroyWindow(host->window);
  // Pumped after DestroyWindow so anything queued by the destruction is handled before the Host is
  // deleted.
  PumpMessages();
  HostSlot() = nullptr;
  delete host;
}

Host& CurrentHost() { return *HostSlot(); }

int CountNotes(WORD code) {
  const Host* host = HostSlot();
  if (!host) return 0;
  return static_cast<int>(std::count_if(host->notes.begin(), host->notes.end(),
                                        [code](const HostNote& n) { return n.code == code; }));
}

// Returns the first child window of the control whose class is the tree view's, or null if the
// control has none.
HWND InnerTree(HWND control) {
  for (HWND child : ChildrenOf(control)) {
    if (ClassNameOf(child) == "SysTreeView32") return child;
  }
  return nullptr;
}

// A null parent walks the top-level items from TVGN_ROOT, any other parent its first child;
// TVGN_NEXT then follows the siblings until null, so a folder not yet expanded gives an empty
// list.
std::vector<HTREEITEM> ChildItems(HWND tree, HTREEITEM parent) {
  std::vector<HTREEITEM> out;
  auto item = reinterpret_cast<HTREEITEM>(
      parent ? SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent))
             : SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  while (item) {
    out.push_back(item);
    item = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
  }
  return out;
}

std::string LabelOf(HWND tree, HTREEITEM item) {
  char text[300] = {};
  TVITEMA t = {};
  t.mask = TVIF_HANDLE | TVIF_TEXT;
  t.hItem = item;
  t.pszText = text;
  t.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t));
  return text;
}

int ChildCountOf(HWND tree, HTREEITEM item) {
  TVITEMA t = {};
  t.mask = TVIF_HANDLE | TVIF_CHILDREN;
  t.hItem = item;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t));
  // cChildren is what the item declares. A folder that only offers its button can therefore read 1
  // before any child item has been inserted.
  return t.cChildren;
}

bool IsExpanded(HWND tree, HTREEITEM item) {
  const auto state = static_cast<UINT>(
      SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED));
  return (state & TVIS_EXPANDED) != 0;
}

HTREEITEM SelectedItem(HWND tree) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM DropHighlight(HWND tree) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
}

HTREEITEM RootItem(HWND tree) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

const FolderItem* RecordOf(HWND tree, HTREEITEM item) {
  TVITEMA t = {};
  t.mask = TVIF_HANDLE | TVIF_PARAM;
  t.hItem = item;
  // Null when TVM_GETITEM fails; otherwise the item's lParam read as the control's FolderItem
  // record.
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t))) return nullptr;
  return reinterpret_cast<const FolderItem*>(t.lParam);
}

std::string RecordPath(HWND tree, HTREEITEM item) {
  const FolderItem* record = RecordOf(tree, item);
  return record ? std::string(record->path) : std::string("<no record>");
}

HTREEITEM ChildLabelled(HWND tree, HTREEITEM parent, const std::string& label) {
  for (HTREEITEM item : ChildItems(tree, parent)) {
    if (LabelOf(tree, item) == label) return item;
  }
  return nullptr;
}

RECT RowOf(HWND tree, HTREEITEM item) {
  RECT r = {};
  // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT and overwrites it with
  // the rectangle; FALSE asks for the whole row rather than the label.
  std::memcpy(&r, &item, sizeof item);
  SendMessageA(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

std::string SelectedPath(HWND control) {
  // The length is fetched first, so the buffer holds the path plus a terminator. The returned
  // count then trims the buffer, and a zero or negative count gives an empty string.
  const auto length = static_cast<int>(SendMessageA(control, FTM_GETPATHLEN, 0, 0));
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  const auto n = static_cast<int>(
      SendMessageA(control, FTM_GETPATH, length, reinterpret_cast<LPARAM>(buffer.data())));
  buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
  return buffer;
}

LRESULT SendPathBuffer(HWND control, UINT message, const std::string& bytes) {
  // wparam carries the byte count, so the control is told the string's exact length.
  return SendMessageA(control, message, bytes.size(), reinterpret_cast<LPARAM>(bytes.data()));
}

std::string MakeFolder(const std::string& path) {
  std::error_code ec;
  // Errors are ignored: an existing folder or a failure both leave the call quiet, and the path is
  // returned either way.
  std::filesystem::create_directories(path, ec);
  std::string out = path;
  // For example "X:\t\sub" comes back as "X:\t\sub\", and an empty path comes back as a single
  // backslash.
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

void MakeFile(const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "x";
}

std::string LongPathOf(const std::string& path) {
  char buffer[MAX_PATH * 2] = {};
  DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
  // If GetLongPathNameA fails or the result would not fit, the input is used as it is.
  std::string out = (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : path;
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

// Two paths are equal when their long forms have the same length and match letter by letter
// ignoring case; "x:\Temp\" and "X:\TEMP" therefore compare equal.
bool SamePath(const std::string& a, const std::string& b) {
  std::string x = LongPathOf(a);
  std::string y = LongPathOf(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(x[i])) !=
        std::toupper(static_cast<unsigned char>(y[i]))) {
      return false;
    }
  }
  return true;
}

int CursorShowCount() {
  // ShowCursor returns the counter after its change, so showing once and subtracting 1 gives the
  // count before the call; the second call restores it.
  const int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

Pixels Capture(HWND window) {
  Pixels p;
  RECT r = {};
  GetClientRect(window, &r);
  p.width = r.right;
  p.height = r.bottom;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = p.width;
  // A negative height makes the DIB top-down, so bitmap row y is window row y and At(x, y) indexes
  // it directly.
  info.bmiHeader.biHeight = -p.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, p.width, p.height, screen, 0, 0, SRCCOPY);
  // Ensures the BitBlt has finished writing into the section before its bits are read.
  GdiFlush();
  const auto* raw = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < p.width * p.height; ++i) {
    const uint32_t v = raw[i];
    // 32-bit DIB pixels hold blue in the lowest byte and red third, while COLORREF puts red
    // lowest, so the channels are swapped through RGB.
    p.colours.push_back(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return p;
}
