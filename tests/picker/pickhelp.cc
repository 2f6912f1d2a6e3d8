/*
 * Gives the picker's tests their inputs and a way to act on a running picker. OleString holds
 * counted byte strings, and MakeFiles and MakeSubFolder build scratch folders. Session() returns
 * this thread's open picker's own session when there is one, and otherwise one process-wide
 * standby that ResetSession renews and ListHost wires a hidden list box into. RunSteps and
 * RunPicker chain the steps through RunSoon so that each runs inside the picker's modal loop,
 * guarded by a run number and a timeout timer. The press, select and choose helpers then act on
 * whatever Session() returns.
 */
#include "tests/picker/pickhelp.h"

#include <gtest/gtest.h>

#include <fstream>

#include "skin/skin.h"
#include "tests/support/guitest.h"

void ClearSettings() { Settings() = PickerSettings(); }

// Any character outside ASCII letters and digits becomes "_", as gtest wants for parameter names;
// "in file kept" gives "in_file_kept".
std::string TestName(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += plain ? c : '_';
  }
  return out;
}

OleString::OleString(const std::string& text) {
  // An empty text leaves text_ null, the exported accessors' form of the empty string; other texts
  // are copied byte for byte, embedded NULs included.
  if (!text.empty()) text_ = SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()));
}

// This also frees any string an exported accessor left here through slot().
OleString::~OleString() { SysFreeString(text_); }

std::string OleString::text() const {
  if (!text_) return std::string();
  return std::string(reinterpret_cast<const char*>(text_), SysStringByteLen(text_));
}

// --- scratch folders -----------------------------------------------------------------

std::string MakeFiles(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& entry : names) {
    // Each entry splits at its first "=": "a.txt=x=y" makes a.txt holding "x=y", and an entry with
    // no "=" names an empty file.
    const size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    // The name is appended straight to folder, so folder must end in a backslash.
    std::ofstream f(folder + name, std::ios::binary | std::ios::trunc);
    if (eq != std::string::npos) f << entry.substr(eq + 1);
  }
  return folder;
}

std::string MakeSubFolder(const std::string& folder, const std::string& name) {
  CreateDirectoryA((folder + name).c_str(), nullptr);
  return folder + name + "\\";
}

// --- the list host ---------------------------------------------------------------------

namespace {

constexpr char kHostClass[] = "QRNPICKTESTHOST";

void RegisterPlainClass(const char* name) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExA(GetModuleHandleA(nullptr), name, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

}  // namespace

ListHost::ListHost(bool multi, bool display_box) {
  RegisterPlainClass(kHostClass);
  window = CreateWindowExA(0, kHostClass, "list host", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_HASSTRINGS | LBS_NOTIFY |
                LBS_NOINTEGRALHEIGHT;
  if (multi) style |= LBS_MULTIPLESEL | LBS_EXTENDEDSEL;
  list = CreateWindowExA(0, "LISTBOX", "", style, 10, 10, 184, 164, window,
                         reinterpret_cast<HMENU>(2), GetModuleHandleA(nullptr), nullptr);
  if (display_box) {
    display =
        CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 10, 200, 300,
                        16, window, reinterpret_cast<HMENU>(4), GetModuleHandleA(nullptr), nullptr);
  }
  // Resetting first means that, with no picker window open, Session() returns a fresh standby
  // holding only the fields set below.
  ResetSession();
  PickerSession& s = Session();
  s.pickerWindow = window;
  s.fileList = list;
  s.nameBox = display;
  s.multiSelect = multi ? -1 : 0;
  s.mask = "*.*";
}

ListHost::~ListHost() {
  if (window) DestroyWindow(window);
  ResetSession();
}

void ListHost::Folder(const std::string& folder, const std::string& mask) {
  Session().searchFolder = folder + "*.*";
  Session().mask = mask;
}

std::vector<std::string> ListHost::Items() const {
  std::vector<std::string> out;
  const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> ListHost::Names() const {
  const auto& names = Session().listNames;
  // Entry 0 is skipped, so {x, "a", "b"} gives {"a", "b"}; an empty vector gives an empty result
  // rather than stepping past its end.
  return std::vector<std::string>(names.begin() + (names.empty() ? 0 : 1), names.end());
}

int32_t ListHost::Current() const {
  return static_cast<int32_t>(SendMessageA(list, LB_GETCURSEL, 0, 0));
}

// --- the modal picker ----------------------------------------------------------------

namespace {

constexpr int kStepDelay = 60;
constexpr UINT kGuardMs = 15000;
constexpr UINT kRestoreShift = WM_APP + 7;

// Raised at the start and at the end of every RunSteps, so a step tagged with an older number
// knows its run is over.
int& RunNumber() {
  static int number = 0;
  return number;
}

bool& TimedOut() {
  static bool timed_out = false;
  return timed_out;
}

// Each step schedules the next only after it has run, so steps fire about kStepDelay ms apart with
// the picker's loop working in between.
void ScheduleSteps(std::shared_ptr<std::vector<Step>> steps, size_t next, int run) {
  if (next >= steps->size()) return;
  RunSoon(kStepDelay, [steps, next, run] {
    // If run 3 has ended, RunNumber is 4, so a pending step of run 3 returns and the chain stops;
    // a closed picker stops it too.
    if (run != RunNumber() || !Session().running) return;
    (*steps)[next]();
    ScheduleSteps(steps, next + 1, run);
  });
}

void CALLBACK GuardFired(HWND, UINT, UINT_PTR id, DWORD) {
  // A thread timer with no window repeats, so it is killed at once to fire just one time.
  KillTimer(nullptr, id);
  TimedOut() = true;
  PickerSession& s = Session();
  if (s.running) PostMessageA(s.container ? s.container : s.pickerWindow, WM_CLOSE, 0, 0);
}

// Puts the keyboard state back once the keys posted before it are handled.
LRESULT CALLBACK ShiftRestoreProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRestoreShift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0;
    keys[VK_LSHIFT] = 0;
    SetKeyboardState(keys);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND ShiftRestorer() {
  static HWND window = nullptr;
  if (window && IsWindow(window)) return window;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ShiftRestoreProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QRNPICKSHIFT";
  RegisterClassExA(&wc);
  window = CreateWindowExA(0, "QRNPICKSHIFT", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  return window;
}

}  // namespace

void RunSteps(const std::function<void()>& call, const std::vector<Step>& steps) {
  // The steps and the guard must be scheduled before call, which blocks in the picker's modal
  // loop, the only place their timers can fire.
  const int run = ++RunNumber();
  TimedOut() = false;
  ScheduleSteps(std::make_shared<std::vector<Step>>(steps), 0, run);
  const UINT_PTR guard = SetTimer(nullptr, 0, kGuardMs, GuardFired);
  call();
  // This second raise makes any step still pending from this run do nothing.
  KillTimer(nullptr, guard);
  ++RunNumber();
  EXPECT_FALSE(TimedOut()) << "the steps did not end the picker";
}

PickOutcome RunPicker(const PickRequest& request, const std::vector<Step>& steps,
                      const std::string& name_in, const std::string& selection_in) {
  PickOutcome out;
  out.selection = selection_in;
  out.name = name_in;
  RunSteps([&] { out.result = VTPICKF(request, out.selection, out.name); }, steps);
  return out;
}

PickRequest CompactRequest(const std::string& start_path) {
  PickRequest r;
  r.startPath = start_path;
  r.title = "Choose a file";
  r.filters = "All files|*.*|Texts and logs|*.txt;*.log|Databases|*.db";
  r.buttons = "Cancel|Open|Other";
  r.listLabel = "Files";
  r.filterLabel = "Type";
  return r;
}

PickRequest FullRequest(const std::string& start_path) {
  PickRequest r = CompactRequest(start_path);
  r.treeLabel = "Folders";
  r.nameLabel = "Name";
  r.editMode = 1;
  return r;
}

void PressButton(int32_t k) {
  const PickerSession& s = Session();
  // A negative k cast to size_t is huge and fails this check too; a failed ASSERT returns from
  // this helper only.
  ASSERT_LT(static_cast<size_t>(k), s.buttonHandles.size());
  PostClick(s.buttonHandles[static_cast<size_t>(k)], 6, 6);
}

void PressKey(UINT vk, bool shift) {
  HWND target = GetFocus();
  if (shift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    keys[VK_LSHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  PostKey(target, vk);
  // Posted after the key, the restore is handled after the key's messages, so Shift is held for
  // exactly them.
  if (shift) PostMessageA(ShiftRestorer(), kRestoreShift, 0, 0);
}

int32_t FocusedTabStop() {
  const PickerSession& s = Session();
  HWND focus = GetFocus();
  // Climbing through the parents lets focus inside a tab stop's child count as that stop; no focus
  // or no match gives 0.
  for (HWND w = focus; w; w = GetParent(w)) {
    for (int32_t i = 1; i <= s.tabCount; ++i) {
      if (s.tabStops[static_cast<size_t>(i)] == w) return i;
    }
  }
  return 0;
}

void SelectItems(const std::vector<int>& items) {
  const PickerSession& s = Session();
  if (s.multiSelect) {
    // FALSE with index -1 clears every item first; {1, 2, 4} then selects three items with the
    // caret on 4.
    SendMessageA(s.fileList, LB_SETSEL, FALSE, -1);
    for (int i : items) SendMessageA(s.fileList, LB_SETSEL, TRUE, i);
    if (!items.empty()) SendMessageA(s.fileList, LB_SETCARETINDEX, items.back(), FALSE);
  } else if (!items.empty()) {
    SendMessageA(s.fileList, LB_SETCURSEL, items.front(), 0);
  }
  // A selection set by message raises no LBN_SELCHANGE, so the notification a click would give is
  // sent by hand with the list's id 2.
  SendMessageA(s.pickerWindow, WM_COMMAND, MAKEWPARAM(2, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(s.fileList));
}

void DoubleClickItem(int k) {
  const PickerSession& s = Session();
  RECT r = {};
  SendMessageA(s.fileList, LB_GETITEMRECT, k, reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
  // Down, up, double click, up is the order a real double click arrives in; being posted, they are
  // handled by the picker's loop.
  PostMessageA(s.fileList, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(s.fileList, WM_LBUTTONUP, 0, at);
  PostMessageA(s.fileList, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageA(s.fileList, WM_LBUTTONUP, 0, at);
}

void ChooseFilter(int k) {
  const PickerSession& s = Session();
  // CB_SETCURSEL raises no CBN_SELCHANGE, so the notification is sent by hand with the filter
  // box's id 3.
  SendMessageA(s.filterBox, CB_SETCURSEL, k, 0);
  SendMessageA(s.pickerWindow, WM_COMMAND, MAKEWPARAM(3, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(s.filterBox));
}

std::vector<std::string> ListTexts() {
  std::vector<std::string> out;
  HWND list = Session().fileList;
  const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

OwnerWindow::OwnerWindow(int x, int y, int width, int height) {
  RegisterPlainClass("QRNPICKOWNER");
  window = CreateWindowExA(0, "QRNPICKOWNER", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
                           width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(window);
  PumpMessages();
}

OwnerWindow::~OwnerWindow() {
  if (window && IsWindow(window)) DestroyWindow(window);
  PumpMessages();
}

namespace {

PickerSession& Standby() {
  // Never freed, so every reference Session() hands out stays valid for the whole process.
  static auto* standby = new PickerSession(NewSession());
  return *standby;
}

}  // namespace

PickerSession& Session() {
  HWND picker = ThreadWindowOfClass(kPickerClass);
  if (PickerSession* s = SessionOf(picker)) return *s;
  PickerSession& standby = Standby();
  // A picker window left behind without its session still shows here.
  if (picker) {
    // The root ancestor becomes container, so GuardFired's WM_CLOSE goes to the top-level window.
    standby.pickerWindow = picker;
    standby.container = GetAncestor(picker, GA_ROOT);
  }
  return standby;
}

void ResetSession() { Standby() = NewSession(); }

// Each wrapper acts on whatever Session() returns, so under a ListHost it works on the host's
// list.
void DLFILLLIST() { DLFILLLIST(Session()); }

void DLSHOWCURRENT() { DLSHOWCURRENT(Session()); }

void DLCOLLECT() { DLCOLLECT(Session()); }
