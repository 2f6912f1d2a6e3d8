// The menu: the menu built from the [MENU] section of the resource file (its
// format and parser are in base/resfile.h), and the menu bar the "VTMENU"
// container draws, with its drop-downs and its keys.
//
// The drop-downs are the system's popup menus (TrackPopupMenuEx) whose
// entries are drawn here in the skin's colours; each entry keeps its caption
// as its menu string, so that GetMenuString and the system's own handling of
// the underlined letters go on working. While a drop-down is open, a message
// filter hook watches for Left and Right and for the mouse moving onto
// another caption of the bar: it closes the drop-down and the loop in
// TrackDropDowns opens the neighbour, as the system's own menu bar does.
// The drop-down windows made meanwhile get a flat edge in the skin's colours
// over the system's raised one.
#include <windows.h>
// The common controls need the line above first.
#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/resfile.h"
#include "base/vtfile.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

// The "VTMENU" container's messages, passed on by VTGETMESSAGE (vtframe.cc).
LRESULT MenuBarMessage(HWND bar, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

// The bar and the drop-downs, in pixels.
constexpr int kBarLead = 4;      // before the first caption
constexpr int kBarPadding = 11;  // each side of a caption
constexpr int kBarHotInset = 3;  // the highlight's distance from the bar's top and bottom
constexpr int kBarHotRound = 6;  // the highlight's corner
constexpr int kEntryLead = 30;   // text start in a drop-down: room for a check mark
constexpr int kEntryTail = 28;   // after the text (or the shortcut after a tab)
constexpr int kEntryShortcutGap = 28;
constexpr int kEntryExtraHeight = 12;
constexpr int kEntryMinWidth = 168;
constexpr int kEntryHotInset = 4;
constexpr int kSeparatorHeight = 9;
constexpr int kSeparatorInset = 10;

// --- small guards -------------------------------------------------------------

// A hook on this thread for as long as a drop-down is open.
class ThreadHook {
 public:
  ThreadHook(int kind, HOOKPROC proc)
      : hook_(SetWindowsHookExA(kind, proc, nullptr, GetCurrentThreadId())) {}
  ~ThreadHook() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  ThreadHook(const ThreadHook&) = delete;
  ThreadHook& operator=(const ThreadHook&) = delete;

 private:
  HHOOK hook_;
};

class WindowDcOf {
 public:
  explicit WindowDcOf(HWND window) : window_(window), dc_(GetWindowDC(window)) {}
  ~WindowDcOf() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDcOf(const WindowDcOf&) = delete;
  WindowDcOf& operator=(const WindowDcOf&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// --- drawing helpers --------------------------------------------------------------

void FillRounded(HDC dc, const RECT& area, COLORREF colour, int round) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, colour));
  if (!brush.get() || !pen.get()) return;
  Selected b(dc, brush.get());
  Selected p(dc, pen.get());
  RoundRect(dc, area.left, area.top, area.right, area.bottom, round, round);
}

SIZE TextSize(HDC dc, const std::string& text, UINT format) {
  RECT r = {0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            format | DT_CALCRECT | DT_SINGLELINE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// --- the [MENU] section -----------------------------------------------------------

// The section is read in the ANSI code page.
bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// The letter "&" marks in a caption, upper case; 0 when none.
char Mnemonic(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    char c = caption[i + 1];
    if (c == '&') {
      ++i;
      continue;
    }
    return AsciiUpper(c);
  }
  return 0;
}

// --- the menu, and each bar's state -------------------------------------------------

// The menu VTMENU built: one for the program, whichever window shows it.
struct MenuRecord {
  HMENU menu = nullptr;               // the last menu VTMENU built (the caller's to destroy)
  std::vector<MenuEntry> commands;    // its commands, for VTGETMENUSTRING
  std::vector<std::string> captions;  // drop-down captions; an entry's item data is index + 1
  // The bar whose drop-down is open: the message filter hook has no other
  // way to it. One menu loop at a time.
  HWND tracking_bar = nullptr;
};

// A bar's state, in a property of the bar from its first message until its
// WM_NCDESTROY.
struct BarState {
  int hot = -1;           // the highlighted caption
  int open = -1;          // the caption whose drop-down is open
  bool keyboard = false;  // the bar has the keyboard (after Alt or F10)
  bool tracking = false;  // a drop-down is open
  int next = -1;          // the drop-down to open when the open one has closed
  bool next_by_key = false;
  bool escaped = false;    // the open drop-down was left with Escape
  bool alt_down = false;   // Alt is down ...
  bool alt_alone = false;  // ... and no other key went down since
};

constexpr char kBarProperty[] = "VtMenuBar";

MenuRecord& Menus() {
  static auto* record = new MenuRecord();
  return *record;
}

size_t CaptionIndex(const std::string& caption) {
  std::vector<std::string>& captions = Menus().captions;
  for (size_t i = 0; i < captions.size(); ++i) {
    if (captions[i] == caption) return i;
  }
  captions.push_back(caption);
  return captions.size() - 1;
}

std::string CaptionOfData(ULONG_PTR data) {
  const std::vector<std::string>& captions = Menus().captions;
  return data >= 1 && data <= captions.size() ? captions[data - 1] : std::string();
}

HMENU CurrentMenu() {
  HMENU menu = Menus().menu;
  return menu && IsMenu(menu) ? menu : nullptr;
}

std::string MenuCaptionAt(HMENU menu, int position) {
  char buffer[256] = {};
  int n = GetMenuStringA(menu, static_cast<UINT>(position), buffer, sizeof buffer, MF_BYPOSITION);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// --- building the menu --------------------------------------------------------------

bool AddEntry(HMENU popup, const MenuEntry& entry) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
  info.fType = MFT_OWNERDRAW;
  std::string caption = entry.caption;
  if (caption.empty()) {
    info.fType |= MFT_SEPARATOR;
  } else {
    info.fMask |= MIIM_STRING;
    info.wID = static_cast<UINT>(entry.id);
    info.dwItemData = CaptionIndex(caption) + 1;
    info.dwTypeData = caption.data();
    info.cch = static_cast<UINT>(caption.size());
  }
  return InsertMenuItemA(popup, static_cast<UINT>(GetMenuItemCount(popup)), TRUE, &info) != 0;
}

HMENU BuildDropDown(const MenuColumn& column) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return nullptr;
  MENUINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = SkinBrush(SkinColour(kPanelFace));
  SetMenuInfo(popup, &info);
  for (const MenuEntry& e : column.entries) {
    if (!AddEntry(popup, e)) {
      DestroyMenu(popup);
      return nullptr;
    }
  }
  return popup;
}

HMENU BuildMenu(const std::vector<MenuColumn>& columns) {
  HMENU menu = CreateMenu();
  if (!menu) return nullptr;
  for (const MenuColumn& c : columns) {
    HMENU popup = BuildDropDown(c);
    if (!popup || !AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                               c.caption.c_str())) {
      if (popup) DestroyMenu(popup);
      DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

// --- the bar ------------------------------------------------------------------------------

struct BarItem {
  RECT rect;
  std::string caption;
};

std::vector<BarItem> BarItems(HWND bar) {
  std::vector<BarItem> items;
  HMENU menu = CurrentMenu();
  if (!menu) return items;
  RECT client;
  GetClientRect(bar, &client);
  WindowDc dc(bar);
  if (!dc.get()) return items;
  Selected font(dc.get(), SkinMenuFont());
  int x = kBarLead;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    BarItem item;
    item.caption = MenuCaptionAt(menu, i);
    int width = TextSize(dc.get(), item.caption, 0).cx + 2 * kBarPadding;
    item.rect = RECT{x, 0, x + width, client.bottom};
    x += width;
    items.push_back(item);
  }
  return items;
}

int BarItemAt(HWND bar, POINT client_point) {
  std::vector<BarItem> items = BarItems(bar);
  for (size_t i = 0; i < items.size(); ++i) {
    if (PtInRect(&items[i].rect, client_point)) return static_cast<int>(i);
  }
  return -1;
}

int BarItemOfKey(WPARAM key) {
  HMENU menu = CurrentMenu();
  if (!menu) return -1;
  bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
  if (!letter) return -1;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (Mnemonic(MenuCaptionAt(menu, i)) == static_cast<char>(key)) return i;
  }
  return -1;
}

void RedrawBar(HWND bar) {
  if (!bar || !IsWindow(bar)) return;
  InvalidateRect(bar, nullptr, FALSE);
  UpdateWindow(bar);
}

BarState* FoundBarState(HWND bar) { return static_cast<BarState*>(GetPropA(bar, kBarProperty)); }

// The state of bar, made on first use; null only when no property can be set.
BarState* BarStateOf(HWND bar) {
  if (BarState* known = FoundBarState(bar)) return known;
  auto fresh = std::make_unique<BarState>();
  if (!SetPropA(bar, kBarProperty, fresh.get())) return nullptr;
  return fresh.release();
}

void ForgetBar(HWND bar) {
  std::unique_ptr<BarState> gone(static_cast<BarState*>(RemovePropA(bar, kBarProperty)));
  if (Menus().tracking_bar == bar) Menus().tracking_bar = nullptr;
}

void PaintBar(HWND bar, const BarState& r) {
  PaintCanvas canvas(bar);
  if (!canvas.ok()) return;
  const RECT& client = canvas.client();
  HDC dc = canvas.dc();
  COLORREF face = SkinColour(kMenuFace);
  Fill(dc, client, face);
  RECT rule = {0, client.bottom - 1, client.right, client.bottom};
  Fill(dc, rule, Mix(face, SkinColour(kFrameLine), 64, 256));

  std::vector<BarItem> items = BarItems(bar);
  // A disabled bar (while the program is busy) is drawn greyed, as its
  // entries are when disabled.
  const bool enabled = IsWindowEnabled(bar) != FALSE;
  SavedDc saved(dc);
  SelectObject(dc, SkinMenuFont());
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < items.size(); ++i) {
    int index = static_cast<int>(i);
    bool lit = enabled && (index == r.open || index == r.hot);
    RECT area = items[i].rect;
    if (lit) {
      RECT hot = {area.left, area.top + kBarHotInset, area.right, area.bottom - kBarHotInset};
      FillRounded(dc, hot, SkinColour(kMenuHotFace), kBarHotRound);
    }
    COLORREF ink = SkinColour(lit ? kMenuHotText : kMenuText);
    if (!enabled) ink = Mix(ink, face, 140, 256);
    SetTextColor(dc, ink);
    DrawTextA(dc, items[i].caption.c_str(), static_cast<int>(items[i].caption.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  canvas.Show();
}

void SetHot(HWND bar, BarState& r, int hot) {
  if (r.hot == hot) return;
  r.hot = hot;
  RedrawBar(bar);
}

void EnterKeyboardMode(HWND bar, BarState& r) {
  r.keyboard = true;
  if (r.hot < 0) r.hot = 0;
  RedrawBar(bar);
}

void LeaveKeyboardMode(HWND bar, BarState& r) {
  if (!r.keyboard) return;
  r.keyboard = false;
  r.hot = -1;
  RedrawBar(bar);
}

// The caption under the mouse, if the mouse is over the bar.
int BarItemUnderCursor(HWND bar) {
  POINT at;
  if (!GetCursorPos(&at) || WindowFromPoint(at) != bar) return -1;
  ScreenToClient(bar, &at);
  return BarItemAt(bar, at);
}

// While a drop-down is open: keys and mouse messages that move to another
// drop-down of the bar, or that close it by clicking its own caption.
bool FilterDropDownMessage(HWND bar, BarState& r, const MSG& m) {
  HMENU menu = CurrentMenu();
  if (!menu || !bar) return false;
  int count = GetMenuItemCount(menu);
  if (m.message == WM_KEYDOWN) {
    if (m.wParam == VK_ESCAPE) r.escaped = true;
    if ((m.wParam != VK_LEFT && m.wParam != VK_RIGHT) || count < 2) return false;
    int step = m.wParam == VK_RIGHT ? 1 : count - 1;
    r.next = (r.open + step) % count;
    r.next_by_key = true;
    EndMenu();
    return true;
  }
  if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONDOWN) return false;
  POINT at = m.pt;
  if (WindowFromPoint(at) != bar) return false;
  ScreenToClient(bar, &at);
  int item = BarItemAt(bar, at);
  if (item < 0) return false;
  if (item == r.open) {
    if (m.message != WM_LBUTTONDOWN) return false;
    r.next = -1;  // a click on the open caption closes its drop-down
  } else {
    r.next = item;
    r.next_by_key = false;
  }
  EndMenu();
  return true;
}

LRESULT CALLBACK DropDownFilter(int code, WPARAM wparam, LPARAM lparam) {
  HWND bar = Menus().tracking_bar;
  BarState* r = bar ? FoundBarState(bar) : nullptr;
  if (code == MSGF_MENU && r && r->tracking && lparam) {
    if (FilterDropDownMessage(bar, *r, *reinterpret_cast<const MSG*>(lparam))) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The system draws a drop-down's edge raised, in its own colours: it is
// drawn over, after the system has painted, as one flat line of the skin.
void PaintDropDownEdge(HWND dropdown) {
  RECT outer;
  GetWindowRect(dropdown, &outer);
  OffsetRect(&outer, -outer.left, -outer.top);
  WindowDcOf dc(dropdown);
  if (!dc.get()) return;
  COLORREF face = SkinColour(kPanelFace);
  COLORREF line = Mix(face, SkinColour(kFrameLine), 150, 256);
  RECT inner = outer;
  InflateRect(&inner, -1, -1);
  for (const auto& ring : {std::make_pair(outer, line), std::make_pair(inner, face)}) {
    const RECT& r = ring.first;
    Fill(dc.get(), RECT{r.left, r.top, r.right, r.top + 1}, ring.second);
    Fill(dc.get(), RECT{r.left, r.bottom - 1, r.right, r.bottom}, ring.second);
    Fill(dc.get(), RECT{r.left, r.top, r.left + 1, r.bottom}, ring.second);
    Fill(dc.get(), RECT{r.right - 1, r.top, r.right, r.bottom}, ring.second);
  }
}

LRESULT CALLBACK DropDownFrameProc(HWND dropdown, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_NCPAINT:
    case WM_PAINT: {
      LRESULT result = DefSubclassProc(dropdown, message, wparam, lparam);
      PaintDropDownEdge(dropdown);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(dropdown, DropDownFrameProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(dropdown, message, wparam, lparam);
}

// The drop-down windows the system makes while ours are open get the flat edge.
LRESULT CALLBACK DropDownCreation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    auto window = reinterpret_cast<HWND>(wparam);
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, "#32768") == 0) SetWindowSubclass(window, DropDownFrameProc, 1, 0);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Shows the drop-down of caption at under it until it closes: chosen is the
// command chosen there, 0 for none. False when the caption has none.
bool OpenDropDown(HWND bar, BarState& r, HMENU menu, int at, bool select_first, UINT& chosen) {
  HMENU popup = GetSubMenu(menu, at);
  std::vector<BarItem> items = BarItems(bar);
  if (!popup || at >= static_cast<int>(items.size())) return false;
  r.open = r.hot = at;
  r.next = -1;
  r.escaped = false;
  RedrawBar(bar);
  RECT place = items[static_cast<size_t>(at)].rect;
  MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&place), 2);
  TPMPARAMS keep_clear = {sizeof keep_clear, place};
  // A drop-down opened from the keyboard starts on its first entry.
  if (select_first) PostMessageA(bar, WM_KEYDOWN, VK_DOWN, 0);
  chosen = static_cast<UINT>(TrackPopupMenuEx(
      popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RETURNCMD | TPM_LEFTBUTTON,
      place.left, place.bottom, bar, &keep_clear));
  return true;
}

// Opens the drop-down of caption `first` and whichever the user moves on to;
// a chosen command goes to the main window as WM_COMMAND.
void TrackDropDowns(HWND bar, BarState& state, int first, bool by_key) {
  HMENU menu = CurrentMenu();
  if (state.tracking || !menu) return;
  HWND main = GetAncestor(bar, GA_ROOT);
  Menus().tracking_bar = bar;
  state.tracking = true;
  state.keyboard = false;
  ThreadHook filter(WH_MSGFILTER, DropDownFilter);
  ThreadHook creation(WH_CBT, DropDownCreation);
  // The bar, and its state with it, may go while a drop-down is open.
  BarState* r = &state;
  UINT chosen = 0;
  int at = first;
  int last = first;
  bool select_first = by_key;
  while (at >= 0 && OpenDropDown(bar, *r, menu, at, select_first, chosen)) {
    last = at;
    r = IsWindow(bar) ? FoundBarState(bar) : nullptr;
    if (chosen || !r) break;
    at = r->next;
    select_first = r->next_by_key;
  }
  if (Menus().tracking_bar == bar) Menus().tracking_bar = nullptr;
  if (r) {
    bool back_to_bar = !chosen && r->escaped;
    r->tracking = false;
    r->open = -1;
    r->keyboard = back_to_bar;
    r->hot = back_to_bar ? last : BarItemUnderCursor(bar);
    RedrawBar(bar);
  }
  if (chosen) PostMessageA(main, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// --- drop-down entries --------------------------------------------------------------------

bool MeasureEntry(MEASUREITEMSTRUCT& measure) {
  if (measure.CtlType != ODT_MENU) return false;
  if (measure.itemData == 0) {
    measure.itemWidth = 0;
    measure.itemHeight = kSeparatorHeight;
    return true;
  }
  std::string caption = CaptionOfData(measure.itemData);
  size_t tab = caption.find('\t');
  WindowDc dc(nullptr);
  if (!dc.get()) return false;
  Selected font(dc.get(), SkinMenuFont());
  SIZE text = TextSize(dc.get(), caption.substr(0, tab), 0);
  int width = kEntryLead + text.cx + kEntryTail;
  if (tab != std::string::npos) {
    width += kEntryShortcutGap + TextSize(dc.get(), caption.substr(tab + 1), DT_NOPREFIX).cx;
  }
  measure.itemWidth = static_cast<UINT>(width < kEntryMinWidth ? kEntryMinWidth : width);
  measure.itemHeight = static_cast<UINT>(text.cy + kEntryExtraHeight);
  return true;
}

void DrawCheck(HDC dc, const RECT& entry, COLORREF colour) {
  int x = entry.left + 11;
  int y = (entry.top + entry.bottom) / 2;
  Line(dc, x, y, x + 3, y + 3, colour, 2);
  Line(dc, x + 3, y + 3, x + 9, y - 4, colour, 2);
}

bool DrawEntry(const DRAWITEMSTRUCT& draw) {
  if (draw.CtlType != ODT_MENU) return false;
  HDC dc = draw.hDC;
  RECT area = draw.rcItem;
  COLORREF face = SkinColour(kPanelFace);
  SavedDc saved(dc);
  Fill(dc, area, face);
  if (draw.itemData == 0) {
    int y = (area.top + area.bottom) / 2;
    RECT rule = {area.left + kSeparatorInset, y, area.right - kSeparatorInset, y + 1};
    Fill(dc, rule, Mix(face, SkinColour(kFrameLine), 72, 256));
    return true;
  }
  bool disabled = (draw.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  bool selected = (draw.itemState & ODS_SELECTED) != 0 && !disabled;
  if (selected) {
    RECT hot = {area.left + kEntryHotInset, area.top + 1, area.right - kEntryHotInset,
                area.bottom - 1};
    FillRounded(dc, hot, SkinColour(kMenuHotFace), kBarHotRound);
  }
  COLORREF ink = SkinColour(selected ? kMenuHotText : kMenuText);
  if (disabled) ink = Mix(ink, face, 140, 256);
  if (draw.itemState & ODS_CHECKED) DrawCheck(dc, area, ink);

  std::string caption = CaptionOfData(draw.itemData);
  size_t tab = caption.find('\t');
  std::string text = caption.substr(0, tab);
  SelectObject(dc, SkinMenuFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  RECT place = {area.left + kEntryLead, area.top, area.right - kEntryTail, area.bottom};
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  if (draw.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &place, format);
  if (tab != std::string::npos) {
    std::string shortcut = caption.substr(tab + 1);
    SetTextColor(dc, Mix(ink, face, 96, 256));
    DrawTextA(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &place,
              DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
  return true;
}

// A letter typed in an open drop-down: the entry it marks is chosen.
LRESULT OnMenuChar(WPARAM wparam, LPARAM lparam) {
  HMENU popup = reinterpret_cast<HMENU>(lparam);
  char key = static_cast<char>(LOWORD(wparam));
  key = AsciiUpper(key);
  int count = popup ? GetMenuItemCount(popup) : 0;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_STATE;
    if (!GetMenuItemInfoA(popup, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fState & MFS_DISABLED) continue;
    if (info.dwItemData && Mnemonic(CaptionOfData(info.dwItemData)) == key) {
      return MAKELRESULT(i, MNC_EXECUTE);
    }
  }
  return 0;
}

// --- bar messages -------------------------------------------------------------------------

void OnBarMouseMove(HWND bar, BarState& r, LPARAM lparam) {
  if (r.tracking || r.keyboard) return;
  POINT at = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  int item = BarItemAt(bar, at);
  if (item >= 0) {
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, bar, 0};
    TrackMouseEvent(&leave);
  }
  SetHot(bar, r, item);
}

void OnBarMouseLeave(HWND bar, BarState& r) {
  if (!r.tracking && !r.keyboard) SetHot(bar, r, -1);
}

void OnBarButtonDown(HWND bar, BarState& r, LPARAM lparam) {
  POINT at = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  int item = BarItemAt(bar, at);
  LeaveKeyboardMode(bar, r);
  if (item >= 0) TrackDropDowns(bar, r, item, false);
}

LRESULT ForwardToMain(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND main = GetAncestor(bar, GA_ROOT);
  if (main && main != bar) SendMessageA(main, message, wparam, lparam);
  return 1;
}

// --- keys of the main loop ------------------------------------------------------------

int32_t OnSysKeyDown(HWND bar, BarState& r, const MSG& msg) {
  if (msg.wParam == VK_MENU) {
    if (!(msg.lParam & (1 << 30))) {  // not a repeat
      r.alt_down = true;
      r.alt_alone = true;
    }
    return 1;
  }
  r.alt_alone = false;
  if (msg.wParam == VK_F10) {
    if (GetKeyState(VK_SHIFT) < 0) return 0;
    if (r.keyboard) {
      LeaveKeyboardMode(bar, r);
    } else {
      EnterKeyboardMode(bar, r);
    }
    return 1;
  }
  // A letter with Alt held (and not, say, a key while no window has the focus).
  int item = msg.lParam & (1 << 29) ? BarItemOfKey(msg.wParam) : -1;
  if (item >= 0) {
    TrackDropDowns(bar, r, item, true);
    return 1;
  }
  LeaveKeyboardMode(bar, r);
  return 0;
}

int32_t OnSysKeyUp(HWND bar, BarState& r, const MSG& msg) {
  if (msg.wParam == VK_F10) return 1;
  if (msg.wParam != VK_MENU) return 0;
  bool tap = r.alt_down && r.alt_alone;
  r.alt_down = r.alt_alone = false;
  if (tap) {
    if (r.keyboard) {
      LeaveKeyboardMode(bar, r);
    } else {
      EnterKeyboardMode(bar, r);
    }
  }
  return 1;
}

// A key while the bar has the keyboard.
int32_t OnBarKey(HWND bar, BarState& r, const MSG& msg) {
  int count = CurrentMenu() ? GetMenuItemCount(CurrentMenu()) : 0;
  if (count <= 0) {
    LeaveKeyboardMode(bar, r);
    return 0;
  }
  switch (msg.wParam) {
    case VK_LEFT:
    case VK_RIGHT: {
      int step = msg.wParam == VK_RIGHT ? 1 : count - 1;
      SetHot(bar, r, ((r.hot < 0 ? 0 : r.hot) + step) % count);
      return 1;
    }
    case VK_RETURN:
    case VK_DOWN:
    case VK_UP:
    case VK_SPACE:
      TrackDropDowns(bar, r, r.hot < 0 ? 0 : r.hot, true);
      return 1;
    case VK_ESCAPE:
      LeaveKeyboardMode(bar, r);
      return 1;
    default: {
      int item = BarItemOfKey(msg.wParam);
      if (item >= 0) TrackDropDowns(bar, r, item, true);
      return 1;
    }
  }
}

LRESULT OnMenuBarMessage(HWND bar, BarState& r, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintBar(bar, r);
      return 1;
    case WM_ENABLE:
      if (!wparam) SetHot(bar, r, -1);
      RedrawBar(bar);
      return 1;
    case WM_MOUSEMOVE:
      OnBarMouseMove(bar, r, lparam);
      return 1;
    case WM_MOUSELEAVE:
      OnBarMouseLeave(bar, r);
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnBarButtonDown(bar, r, lparam);
      return 1;
    case WM_MEASUREITEM:
      return MeasureEntry(*reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)) ? TRUE : 0;
    case WM_DRAWITEM:
      return DrawEntry(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)) ? TRUE : 0;
    case WM_MENUCHAR:
      return OnMenuChar(wparam, lparam);
    case WM_INITMENUPOPUP:
    case WM_MENUSELECT:
      return ForwardToMain(bar, message, wparam, lparam);
    case WM_CANCELMODE:
      LeaveKeyboardMode(bar, r);
      return 0;
    default:
      return 0;
  }
}

// Takes the highlight and the keyboard off the bar of window, a main window
// of this process, and redraws it: the menu it shows has changed.
BOOL CALLBACK ResetBarsOf(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  HWND bar = FindWindowExA(window, nullptr, "VTMENU", nullptr);
  BarState* r = bar ? FoundBarState(bar) : nullptr;
  if (!r) return TRUE;
  r->hot = r->open = -1;
  r->keyboard = false;
  InvalidateRect(bar, nullptr, FALSE);
  return TRUE;
}

}  // namespace

// --- the calls -----------------------------------------------------------------------------

void VTREADM(const std::string& resource_file, std::string& menu_text,
             std::vector<std::string>& items, std::vector<std::vector<std::string>>& actions,
             int32_t& status) {
  std::string content = VTBUFIN(resource_file, status);
  std::vector<MenuColumn> columns = ParseMenuSection(content, AnsiLeadByte);
  menu_text = MenuSectionText(columns);
  items.assign(1, std::string());
  actions.assign(1, std::vector<std::string>{std::string(), std::string()});
  for (const MenuColumn& c : columns) {
    for (const MenuEntry& e : c.entries) {
      if (e.caption.empty()) continue;
      items.push_back(e.caption);
      actions.push_back(std::vector<std::string>{std::to_string(e.id), e.action});
    }
  }
}

HMENU VTMENU(const std::string& menu_text, const std::vector<std::string>&,
             const std::vector<std::vector<std::string>>&) {
  std::vector<MenuColumn> columns = ParseMenuSection(menu_text, AnsiLeadByte);
  MenuRecord& r = Menus();
  r.menu = columns.empty() ? nullptr : BuildMenu(columns);
  r.commands.clear();
  if (r.menu) {
    for (const MenuColumn& c : columns) {
      for (const MenuEntry& e : c.entries) {
        if (!e.caption.empty()) r.commands.push_back(e);
      }
    }
  }
  EnumWindows(ResetBarsOf, 0);
  return r.menu;
}

std::string VTMACTE(int32_t command_id, const std::vector<std::vector<std::string>>& actions) {
  for (const std::vector<std::string>& row : actions) {
    int32_t id = 0;
    if (row.size() >= 2 && ParseMenuId(row[0], id) && id == command_id) return row[1];
  }
  return std::string();
}

std::string VTGETMENUSTRING(int32_t command_id) {
  for (const MenuEntry& e : Menus().commands) {
    if (e.id == command_id) return e.caption;
  }
  return std::string();
}

int32_t VTDIALOGMESSAGE(HWND main_window, MSG& message) {
  if (!main_window || !message.hwnd) return 0;
  if (message.hwnd != main_window && !IsChild(main_window, message.hwnd)) return 0;
  HWND bar = FindWindowExA(main_window, nullptr, "VTMENU", nullptr);
  if (!bar || !CurrentMenu()) return 0;
  BarState* state = BarStateOf(bar);
  if (!state) return 0;
  BarState& r = *state;
  const bool keyboard = r.keyboard;
  switch (message.message) {
    case WM_SYSKEYDOWN:
      return OnSysKeyDown(bar, r, message);
    case WM_SYSKEYUP:
      return OnSysKeyUp(bar, r, message);
    case WM_KEYDOWN:
      return keyboard ? OnBarKey(bar, r, message) : 0;
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
      return keyboard ? 1 : 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      if (keyboard && message.hwnd != bar) LeaveKeyboardMode(bar, r);
      return 0;
    default:
      return 0;
  }
}

LRESULT MenuBarMessage(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCDESTROY) {
    ForgetBar(bar);
    return 0;
  }
  BarState* state = BarStateOf(bar);
  return state ? OnMenuBarMessage(bar, *state, message, wparam, lparam) : 0;
}
