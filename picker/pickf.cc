// VTPICKF: builds the picker window, runs its modal loop and hands back what
// was chosen.
//
// Layout (pixels inside the picker window; M = 10). Every picker is as wide
// as every other with the same buttons: the buttons stand at x 398, each as
// wide as the widest caption + 40 and never narrower than 140, so that one
// program's pickers all have one width. The full picker has the folder tree
// column at x 10 (kept free when no tree is shown) and the file list at
// x 204; under the lists, the filter box at (10, 210) and the name box at
// (204, 210) reaching under the buttons. The compact picker (no tree, no
// name box, no editing) has one wide list from x 10 to the buttons. A
// picker with nothing under its lists (no filter box shown, no name box)
// gives that room to the lists.
#include <objbase.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/vttext.h"
#include "base/widetext.h"
#include "foldertree/foldertree.h"
#include "picker/pickinternal.h"
#include "skin/skincolours.h"
#include "skin/vtctl.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

constexpr int32_t kTrue = -1;
constexpr int32_t kMargin = 10;
constexpr int32_t kFullListX = 204;
constexpr int32_t kFullButtonX = 398;
constexpr int32_t kCompactListX = 10;
constexpr int32_t kClientHeight = 246;
constexpr int32_t kButtonPadding = 40;
constexpr int32_t kMinButtonWidth = 140;
constexpr int32_t kButtonHeight = 20;
constexpr int32_t kButtonStep = 25;
constexpr int32_t kButtonGap = 8;  // between the buttons and the owner's caption
constexpr int32_t kListTop = 24;
constexpr int32_t kListHeight = 164;
constexpr int32_t kLabelTop = 9;
constexpr int32_t kLowerLabelTop = 195;
constexpr int32_t kLowerTop = 210;
constexpr int32_t kFilterDropHeight = 104;
constexpr int32_t kNameFrameHeight = 24;
constexpr int32_t kNameLimit = 260;
constexpr int32_t kLabelInk = kPanelInk;
constexpr int32_t kLabelFace = kPanelFace;

constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP |
                             LBS_DISABLENOSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS |
                             LBS_OWNERDRAWFIXED | LBS_NOTIFY;
constexpr DWORD kFilterStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_HASSTRINGS |
                               CBS_OWNERDRAWFIXED | CBS_DROPDOWNLIST;
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDisplayStyle = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP;
static_assert(kListStyle == 0x50311151 && kFilterStyle == 0x50210213, "control styles");
static_assert(kEditStyle == 0x50010080 && kDisplayStyle == 0x5000000C, "control styles");

struct Layout {
  bool compact = false;
  bool lower = true;  // the filter box or the name box under the lists
  int32_t listX = kFullListX;
  int32_t listWidth = kColumnWidth;
  int32_t listHeight = kListHeight;
  int32_t buttonX = kFullButtonX;
  int32_t buttonWidth = 0;
  int32_t width = 0;
  int32_t height = kClientHeight;
  std::vector<std::string> captions;  // 1..n
};

struct Placement {
  int32_t x = 0;
  int32_t y = 0;
};

// Draws on the picker's background image from VTGETDC to VTRELEASEDC.
struct Drawing {
  HWND window;
  HDC dc;
  explicit Drawing(HWND w) : window(w), dc(VTGETDC(w)) {}
  ~Drawing() {
    if (dc) VTRELEASEDC(window, dc);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;
};

// COM for the folder tree, when the calling program has not started it.
struct ComScope {
  bool started = false;
  ComScope() = default;
  void Start() { started = SUCCEEDED(CoInitialize(nullptr)); }
  ~ComScope() {
    if (started) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

// Everything VTPICKF changes outside its own record, put back on every way
// out: the owner enabled again (when the picker disabled it), the window and
// its container hidden and destroyed, the engine's images and buttons
// released, the owner active again, and a quit message that was not the
// picker's own posted anew.
// The rest of a double click on whatever ended the picker (a button, an item
// of the list) must not reach what lies under that point once the picker
// has gone: the owner's close button, say. After a picker ended by a click,
// a message hook of the thread turns the left clicks that follow at that
// point within the double-click time (by the time of the input, however
// late the thread gets to them) into WM_NULL when they are meant for the
// owner's window; the first later input takes the hook down, and so does
// the next picker.
struct ClickShield {
  HHOOK hook = nullptr;
  DWORD time = 0;  // of the click that ended the picker
  POINT at = {};
  HWND beneath = nullptr;  // the owner's top-level window; null: any window
  ClickShield() = default;
  ~ClickShield() { Disarm(); }
  ClickShield(const ClickShield&) = delete;
  ClickShield& operator=(const ClickShield&) = delete;
  void Disarm() {
    if (hook) UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
};

ClickShield& Shield() {
  static ClickShield shield;
  return shield;
}

bool IsLeftClick(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK ShieldProc(int code, WPARAM wparam, LPARAM lparam) {
  ClickShield& shield = Shield();
  HHOOK hook = shield.hook;
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (code == HC_ACTION && wparam == PM_REMOVE && msg) {
    const bool input = (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) ||
                       (msg->message >= WM_NCMOUSEMOVE && msg->message <= WM_NCXBUTTONDBLCLK) ||
                       (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST);
    const DWORD since = msg->time - shield.time;
    if (input && since > GetDoubleClickTime()) {
      shield.Disarm();
    } else if (IsLeftClick(msg->message) &&
               (!shield.beneath || GetAncestor(msg->hwnd, GA_ROOT) == shield.beneath) &&
               std::abs(msg->pt.x - shield.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
               std::abs(msg->pt.y - shield.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK)) {
      msg->message = WM_NULL;
    }
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

void ShieldAfterClick(const MSG& ending, HWND owner) {
  ClickShield& shield = Shield();
  shield.Disarm();
  shield.time = ending.time;
  shield.at = ending.pt;
  shield.beneath = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  shield.hook = SetWindowsHookExA(WH_GETMESSAGE, ShieldProc, nullptr, GetCurrentThreadId());
}

struct OpenPicker {
  PickerSession& s;
  bool owner_disabled = false;
  bool foreign_quit = false;
  WPARAM quit_code = 0;
  bool ended_by_click = false;
  MSG last_input = {};

  explicit OpenPicker(PickerSession& session) : s(session) {}
  ~OpenPicker() {
    s.running = 0;
    if (owner_disabled && IsWindow(s.owner)) EnableWindow(s.owner, TRUE);
    // The owner is active again before the picker goes: hiding the active
    // window first leaves the choice of the next one (and of the keyboard)
    // to the system, and the first keys after the picker could go nowhere.
    if (RealOwner()) HandBack();
    if (s.pickerWindow && IsWindow(s.pickerWindow)) ShowWindow(s.pickerWindow, SW_HIDE);
    if (s.container && IsWindow(s.container)) ShowWindow(s.container, SW_HIDE);
    if (RealOwner()) HandBack();
    if (s.backgroundBitmap) VTDELETEMEMBMP(s.backgroundBitmap);
    for (size_t k = 1; k < s.buttonHandles.size(); ++k) VTDELETEMEMBMP(s.buttonHandles[k]);
    if (s.pickerWindow && IsWindow(s.pickerWindow)) DestroyWindow(s.pickerWindow);
    if (s.container && IsWindow(s.container)) DestroyWindow(s.container);
    // The session goes with this call: a window that outlived it keeps none.
    if (IsWindow(s.pickerWindow)) AttachSession(s.pickerWindow, nullptr);
    if (IsWindow(s.container)) AttachSession(s.container, nullptr);
    if (ended_by_click) ShieldAfterClick(last_input, RealOwner() ? s.owner : nullptr);
    if (foreign_quit) PostQuitMessage(static_cast<int>(quit_code));
  }
  OpenPicker(const OpenPicker&) = delete;
  OpenPicker& operator=(const OpenPicker&) = delete;

  // Activation and the keyboard back to the owner's top-level window.
  void HandBack() const {
    HWND top = GetAncestor(s.owner, GA_ROOT);
    if (!top) top = s.owner;
    SetForegroundWindow(top);
    SetActiveWindow(top);
    HWND focus = GetFocus();
    if (focus != s.owner && !IsChild(s.owner, focus)) SetFocus(s.owner);
  }

  bool RealOwner() const { return s.owner && s.owner != GetDesktopWindow() && IsWindow(s.owner); }

  // The desktop is never disabled: every window would stop taking input.
  void DisableOwner() {
    if (RealOwner() && IsWindowEnabled(s.owner)) {
      EnableWindow(s.owner, FALSE);
      owner_disabled = true;
    }
  }

  void RunLoop() {
    s.running = kTrue;
    MSG msg;
    for (;;) {
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        if (!s.ended) {
          foreign_quit = true;
          quit_code = msg.wParam;
        }
        break;
      }
      if (got == -1) break;
      // The last click or key: whatever ended the picker came with it.
      const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
      if (IsLeftClick(msg.message) || key) last_input = msg;
      if (DLDIALOGMESSAGE(s.pickerWindow, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    ended_by_click = s.ended && IsLeftClick(last_input.message);
    s.running = 0;
  }
};

int32_t TextWidth(HWND window, const std::string& text) {
  int32_t width = 0, height = 0;
  VTGETTEXTEXTENT(window, VTDEFAULTFONT(), text, width, height);
  return width;
}

Layout LayOut(const PickRequest& r, const PickerSession& s) {
  Layout l;
  l.compact = !s.editing && r.nameLabel.empty() && r.treeLabel.empty();
  l.listX = l.compact ? kCompactListX : kFullListX;
  l.listWidth = l.compact ? kFullButtonX - kMargin - kCompactListX : kColumnWidth;
  l.buttonX = kFullButtonX;
  // Over the keys of an index the filter box is not shown (MakeFilterBox).
  l.lower = !l.compact || Settings().pickInFile.empty();
  if (!l.lower) l.listHeight = kClientHeight - kListTop - kMargin;
  const int32_t n = SplitWords(r.buttons, "|", l.captions);
  int32_t widest = 0;
  for (int32_t k = 1; k <= n; ++k) widest = std::max(widest, TextWidth(s.owner, l.captions[k]));
  l.buttonWidth = std::max(widest + kButtonPadding, kMinButtonWidth);
  l.width = l.buttonX + l.buttonWidth + kMargin;
  return l;
}

// The buttons' column, in screen co-ordinates, for a picker at p.
RECT ButtonColumn(const Layout& l, const Placement& p) {
  const int32_t n = std::max<int32_t>(1, static_cast<int32_t>(l.captions.size()) - 1);
  RECT r;
  r.left = p.x + VTGETSYSTEMMETRICS(4) + l.buttonX;
  r.right = r.left + l.buttonWidth;
  r.top = p.y + VTGETSYSTEMMETRICS(1) + kListTop;
  r.bottom = r.top + kButtonStep * (n - 1) + kButtonHeight;
  return r;
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Centred on the owner, then kept on the screen (the lower bound first, so
// that a picker wider than the screen starts left of it). The buttons never
// lie over the owner's caption and menu bar: the second click of a double
// click on a button that ends the picker would land on what lies beneath
// (the owner's close button, say) once the picker has gone. The picker moves
// down until its buttons are below that band, or above it when the screen
// has no room below.
Placement Place(const PickerSession& s, const Layout& l) {
  const int32_t outer_width = l.width + VTGETSYSTEMMETRICS(4) + VTGETSYSTEMMETRICS(5);
  const int32_t outer_height = l.height + VTGETSYSTEMMETRICS(1) + VTGETSYSTEMMETRICS(6);
  const int32_t screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screen_height = GetSystemMetrics(SM_CYSCREEN);
  RECT ref = {0, 0, screen_width, screen_height};
  const bool owned = s.owner && s.owner != GetDesktopWindow() && GetWindowRect(s.owner, &ref);
  if (!owned) ref = RECT{0, 0, screen_width, screen_height};
  Placement p;
  p.x = std::max<int32_t>(0, ref.left + ((ref.right - ref.left) - outer_width) / 2);
  p.x = std::min(p.x, screen_width - outer_width);
  p.y = std::max<int32_t>(0, ref.top + ((ref.bottom - ref.top) - outer_height) / 2);
  p.y = std::min(p.y, screen_height - outer_height);
  if (!owned) return p;
  const RECT band = {ref.left, ref.top, ref.right,
                     ref.top + VTGETSYSTEMMETRICS(1) + VTGETSYSTEMMETRICS(2)};
  const RECT column = ButtonColumn(l, p);
  if (!Overlap(column, band)) return p;
  const int32_t below = p.y + (band.bottom + kButtonGap - column.top);
  if (below + outer_height <= screen_height) {
    p.y = below;
  } else {
    p.y = std::max<int32_t>(0, p.y - (column.bottom + kButtonGap - band.top));
  }
  return p;
}

void RegisterPickerClass() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DIRLISTPROC;
  wc.hInstance = PickerInstance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kPickerClass;
  // A class registered already is used as it is.
  RegisterClassExA(&wc);
}

HWND MakeControl(const PickerSession& s, DWORD ex_style, const char* cls, DWORD style, int32_t x,
                 int32_t y, int32_t w, int32_t h, int32_t id) {
  return CreateWindowExA(ex_style, cls, "", style, x, y, w, h, s.pickerWindow,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), PickerInstance(),
                         nullptr);
}

// The name box shows and takes names outside the ANSI code page: a window
// of UTF-16 text.
HWND MakeNameControl(const PickerSession& s, DWORD ex_style, const wchar_t* cls, DWORD style,
                     int32_t x, int32_t y, int32_t w, int32_t h) {
  return CreateWindowExW(ex_style, cls, L"", style, x, y, w, h, s.pickerWindow,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNameBoxId)),
                         PickerInstance(), nullptr);
}

void DrawLabel(HDC dc, const std::string& text, int32_t x, int32_t y) {
  VTPRINT3DU(dc, text, x, y, VTGETSYSCOLOR(kLabelInk), VTGETSYSCOLOR(kLabelFace), VTCAPTIONFONT(),
             1);
}

void MakeBackground(const Layout& l, HDC dc, const PickRequest& r) {
  if (!dc) return;
  if (HBITMAP pattern = VTCTLBACK()) VTTILEBLT(dc, 0, 0, l.width, l.height, pattern);
  VTDRAWEDGE(dc, 1, 1, l.width - 2, l.height - 2, kEdgeEtched, 15);
  DrawLabel(dc, r.treeLabel, 13, kLabelTop);
  DrawLabel(dc, r.listLabel, l.listX + 3, kLabelTop);
}

void MakeFolderTree(PickerSession& s, const Layout& l, const PickRequest& r, ComScope& com) {
  if (r.treeLabel.empty()) return;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  com.Start();
  // The tree starts at its root; the list's folder is opened in it once the
  // picker shows (kOpenTreeFolderMessage).
  s.folderTree = FolderTreeCreate(s.pickerWindow, std::string(), kMargin, kListTop, kColumnWidth,
                                  l.listHeight, kFolderTreeId);
  if (!s.folderTree) return;
  VTSETCTLFONT(s.folderTree, VTDEFAULTFONT());
  DLADDTABSTOP(s, s.folderTree);
}

void MakeFileList(PickerSession& s, const Layout& l) {
  DWORD style = kListStyle;
  if (VTPICKMULTI(0) != 0) {
    style |= LBS_MULTIPLESEL | LBS_EXTENDEDSEL;
    s.multiSelect = kTrue;
  }
  s.fileList = MakeControl(s, WS_EX_CLIENTEDGE, "LISTBOX", style, l.listX, kListTop, l.listWidth,
                           l.listHeight, kFileListId);
  if (s.fileList) {
    VTSETCTLFONT(s.fileList, VTDEFAULTFONT());
    VTSETCOLOR(s.fileList, VTGETSYSCOLOR(kControlText), VTGETSYSCOLOR(kControlBack));
    DLADDTABSTOP(s, s.fileList);
  }
  s.filterIndex = -1;
}

void AddFilters(PickerSession& s, const std::string& filters) {
  if (filters.empty() || !s.filterBox) return;
  std::vector<std::string> parts;
  const int32_t m = SplitWords(filters, "|", parts);
  for (int32_t i = 1; i <= m; i += 2) {
    const int32_t index = VTADDSTRINGCOMBO(s.filterBox, " " + parts[static_cast<size_t>(i)]);
    if (index < 0) continue;
    const std::string pattern = i + 1 <= m ? parts[static_cast<size_t>(i) + 1] : std::string();
    const size_t entry = static_cast<size_t>(index) + 1;
    if (s.filterPatterns.size() <= entry) s.filterPatterns.resize(entry + 1);
    s.filterPatterns[entry] = pattern;
    if (pattern.find(s.mask) != std::string::npos) s.filterIndex = index;
  }
  if (s.filterIndex >= 0) {
    SendMessageA(s.filterBox, CB_SETCURSEL, static_cast<WPARAM>(s.filterIndex), 0);
    VTBUTTONTIP(s.pickerWindow, s.filterBox,
                FilterTip(VTGETTEXTCOMBO(s.filterBox, s.filterIndex),
                          s.filterPatterns[static_cast<size_t>(s.filterIndex) + 1]));
  }
}

// The filter box. Over the keys of an index a filter changes nothing (the
// keys are read once): the box is made, for what the caller asks of it, but
// neither shown nor labelled nor reached with Tab.
void MakeFilterBox(PickerSession& s, const PickRequest& r, HDC dc) {
  const bool shown = Settings().pickInFile.empty();
  if (shown) DrawLabel(dc, r.filterLabel, 13, kLowerLabelTop);
  const DWORD style = shown ? kFilterStyle : kFilterStyle & ~WS_VISIBLE & ~WS_TABSTOP;
  s.filterBox = MakeControl(s, WS_EX_CLIENTEDGE, "COMBOBOX", style, kMargin, kLowerTop,
                            kColumnWidth, kFilterDropHeight, kFilterBoxId);
  if (s.filterBox) {
    if (shown) DLADDTABSTOP(s, s.filterBox);
    VTSETCTLFONT(s.filterBox, VTDEFAULTFONT());
  }
  AddFilters(s, r.filters);
  s.lastFilterIndex = s.filterIndex;
}

void MakeNameBox(PickerSession& s, const Layout& l, const PickRequest& r, HDC dc) {
  if (l.compact) return;
  const int32_t bw = l.buttonWidth;
  VTDRAWEDGE(dc, kFullListX, kLowerTop, bw + 195, kNameFrameHeight,
             s.editing ? kEdgeField : kEdgeEtched, 15);
  DrawLabel(dc, r.nameLabel, 207, kLowerLabelTop);
  if (s.editing) {
    VTFILLRECT(dc, 206, 213, bw + 191, 19, VTGETSYSCOLOR(kControlBack));
    s.nameBox = MakeNameControl(s, 0, L"EDIT", kEditStyle, 207, 215, bw + 189, 15);
    if (!s.nameBox) return;
    VTSETCTLFONT(s.nameBox, VTDEFAULTFONT());
    VTLIMITTEXTEDIT(s.nameBox, kNameLimit);
    DLADDTABSTOP(s, s.nameBox);
    VTSETCTLTEXT(s.nameBox, s.nameText);
  } else if (!r.nameLabel.empty()) {
    s.nameBox =
        MakeNameControl(s, WS_EX_STATICEDGE, L"STATIC", kDisplayStyle, 208, 214, bw + 188, 16);
    if (!s.nameBox) return;
    VTSETCTLFONT(s.nameBox, VTDEFAULTFONT());
    VTSETCOLOR(s.nameBox, VTGETSYSCOLOR(kControlText), VTGETSYSCOLOR(kControlBack));
  }
}

void MakeButtons(PickerSession& s, const Layout& l) {
  s.lastFixedId = kLastFixedId;
  ButtonStyleRecord style;
  style.bytes[kButtonFaceByte] = 1;
  for (size_t k = 1; k < l.captions.size(); ++k) {
    const int32_t id = kLastFixedId + static_cast<int32_t>(k);
    HWND button = VTBUT3D(s.pickerWindow, l.captions[k], VTCAPTIONFONT(), l.buttonX,
                          kListTop + kButtonStep * static_cast<int32_t>(k - 1), l.buttonWidth,
                          kButtonHeight, id, style);
    s.buttonIds.push_back(id);
    s.buttonHandles.push_back(button);
    s.buttonCaptions.push_back(l.captions[k]);
    if (button) DLADDTABSTOP(s, button);
  }
}

// The folder a start path names, made full: a start path without a folder,
// or with one relative to the current folder, starts there, so that the
// folder tree shows the folder the list shows and the chosen paths are
// full ones.
std::string FullFolder(const std::string& folder) {
  wchar_t full[MAX_PATH + 1] = {};
  const std::string relative = folder.empty() ? std::string(".") : folder;
  const bool absolute =
      folder.size() >= 2 && (folder[1] == ':' || (folder[0] == '\\' && folder[1] == '\\'));
  if (absolute) return folder;
  std::wstring wide;
  if (Utf8ToWide(relative, &wide) != 0) return folder;
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
  if (n == 0 || n > MAX_PATH) return folder;
  std::string out = WideToUtf8Shown(std::wstring(full, n));
  if (out.back() != '\\') out += '\\';
  return out;
}

// A fresh session from the arguments; returns the container style the title
// asks for.
int32_t StartSession(PickerSession& s, const PickRequest& r, const std::string& name) {
  VTNOTICONISE(0);
  s.firstPatternOnly = r.firstPatternOnly;
  s.owner = r.owner ? r.owner : GetDesktopWindow();
  int32_t container_style = kPopupStyleDark;
  s.title = r.title;
  if (!s.title.empty() && s.title[0] == '#') {
    s.title.erase(0, 1);
    container_style = kPopupStyleLight;
  }
  s.treeLabel = r.treeLabel;
  s.listLabel = r.listLabel;
  s.filterLabel = r.filterLabel;
  s.nameLabel = r.nameLabel;
  s.leftOut = OwnFilesOf(Settings().leaveOutLibrary);
  Settings().leaveOutLibrary.clear();
  s.nameText = name;
  const size_t bar = name.find('|');
  if (bar != std::string::npos) {
    s.preselectPath = name.substr(0, bar);
    s.hasPreselect = kTrue;
    s.nameText = name.substr(bar + 1);
  }
  std::string folder;
  VTSPLITN(r.startPath, folder, s.mask);
  folder = FullFolder(folder);
  if (s.mask.empty()) s.mask = "*.*";
  s.searchFolder = folder + "*.*";
  if (r.editMode != 0) {
    s.editing = kTrue;
    s.listMode = r.editMode;
  }
  return container_style;
}

// The picker window's background and controls.
void MakeControls(PickerSession& s, const Layout& l, const PickRequest& request, ComScope& com) {
  s.backgroundBitmap = VTCREATEMEMBMP(s.pickerWindow, l.width, l.height);
  Drawing drawing(s.pickerWindow);
  MakeBackground(l, drawing.dc, request);
  MakeFolderTree(s, l, request, com);
  MakeFileList(s, l);
  MakeFilterBox(s, request, drawing.dc);
  MakeNameBox(s, l, request, drawing.dc);
  MakeButtons(s, l);
}

// Frames the filled picker in the engine's container (or shows it unframed)
// and gives the focus to the control the user acts on first.
void ShowPicker(PickerSession& s, const Placement& at, int32_t container_style) {
  VTPOPUPCONTAINER(s.pickerWindow, "", at.x, at.y, 0, 0, DIRLISTPROC, 0, container_style);
  s.container = PopupOf(s.pickerWindow);
  AttachSession(s.container, &s);
  if (!s.container) {
    // Without the engine's frame the picker still shows, unframed.
    ShowWindow(s.pickerWindow, SW_SHOW);
    SetForegroundWindow(s.pickerWindow);
  }
  // The focus starts where the user acts: the name edit when a name is to
  // be typed, else the file list (on its current item, or with the focus
  // mark on its first one when nothing is chosen).
  HWND start = s.editing && s.nameBox ? s.nameBox : s.fileList;
  if (start) SetFocus(start);
  if (s.folderTree) PostMessageA(s.pickerWindow, kOpenTreeFolderMessage, 0, 0);
}

}  // namespace

int32_t VTPICKF(const PickRequest& request, std::string& selection, std::string& name) {
  if (PickerOpen()) return 0;
  OnePicker one;
  // What is left of the last picker's click is not this picker's business.
  Shield().Disarm();
  PickerSession s = NewSession();
  const int32_t container_style = StartSession(s, request, name);
  const Layout l = LayOut(request, s);
  const Placement at = Place(s, l);

  RegisterPickerClass();
  ComScope com;  // outlives the window and the folder tree in it
  OpenPicker open(s);
  s.pickerWindow =
      CreateWindowExA(0, kPickerClass, s.title.c_str(), WS_POPUP | WS_CLIPCHILDREN, at.x, at.y,
                      l.width, l.height, s.owner, nullptr, PickerInstance(), &s);
  if (!s.pickerWindow) return 0;
  MakeControls(s, l, request, com);
  DLFILLLIST(s);
  DLSHOWCURRENT(s);
  if (s.editing && s.nameBox) {
    const auto end = static_cast<WPARAM>(s.nameText.size());
    SendMessageA(s.nameBox, EM_SETSEL, end, static_cast<LPARAM>(end));
  }
  ShowPicker(s, at, container_style);
  open.DisableOwner();
  if (IsWindow(s.pickerWindow)) open.RunLoop();
  selection = s.selectionText;
  name = s.editing ? TypedPath(s, s.nameText) : s.nameText;
  return s.result;
}
