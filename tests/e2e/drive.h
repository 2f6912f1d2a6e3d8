// What a driver needs to work the real QRN.EXE from outside, as another
// program or a user would: start it, find its windows, boxes and pickers,
// read them, and send it input. Keys and clicks go through the system's
// input queue (SendInput), so they arrive as a user's do.
//
// Tests run from the folder that holds QRN.EXE, QRN.SYS and LUMATEX.VTL.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/resfile.h"
#include "base/vtfile.h"
#include "datafile/record.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace drive {
namespace fs = std::filesystem;

inline std::wstring Wide(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  }
  return wide;
}

inline std::string Utf8(const wchar_t* wide, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], n, nullptr, nullptr);
  return text;
}

// A window's text as UTF-8, read as UTF-16.
inline std::string WideTextOf(HWND w) {
  wchar_t buf[4096] = {};
  const int n = GetWindowTextW(w, buf, 4096);
  return Utf8(buf, n > 0 ? n : 0);
}

inline std::string Here() {
  char buf[MAX_PATH];
  GetCurrentDirectoryA(sizeof buf, buf);
  std::string s = buf;
  if (s.back() != '\\') s += '\\';
  return s;
}

struct Qrn {
  PROCESS_INFORMATION pi = {};
  ~Qrn() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  // Names and arguments in UTF-8, given to the system as UTF-16.
  bool Start(const std::string& exe, const std::string& args, const std::string& cwd) {
    std::wstring line = Wide("\"" + exe + "\"" + (args.empty() ? "" : " " + args));
    const std::wstring program = Wide(exe), folder = Wide(cwd);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    return CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          cwd.empty() ? nullptr : folder.c_str(), &si, &pi) != 0;
  }
  // The exit code, or STILL_ACTIVE when QRN has not ended within ms.
  DWORD WaitExit(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
};

struct Found {
  DWORD pid;
  std::vector<HWND> windows;
};

inline BOOL CALLBACK CollectWindow(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == f->pid && IsWindowVisible(w)) f->windows.push_back(w);
  return TRUE;
}

inline std::string ClassOf(HWND w) {
  char buf[128];
  int n = GetClassNameA(w, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

inline std::string TextOf(HWND w) {
  char buf[8192];
  int n = static_cast<int>(SendMessageA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)));
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

inline std::vector<HWND> WindowsOf(DWORD pid) {
  Found f{pid, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&f));
  return f.windows;
}

// Waits for a visible top-level window of the process: the main window
// ("KELSDI") or a box (any other class).
inline HWND WaitForWindow(DWORD pid, bool main_window, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  do {
    for (HWND w : WindowsOf(pid)) {
      if ((ClassOf(w) == "KELSDI") == main_window) return w;
    }
    Sleep(50);
  } while (static_cast<int>(end - GetTickCount()) > 0);
  return nullptr;
}

inline BOOL CALLBACK CollectChild(HWND w, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

inline std::vector<HWND> ChildWindows(HWND w) {
  std::vector<HWND> out;
  EnumChildWindows(w, CollectChild, reinterpret_cast<LPARAM>(&out));
  return out;
}

// The text a box shows: its "Static" children's texts, in UTF-8.
inline std::string BoxText(HWND box) {
  std::string text;
  for (HWND c : ChildWindows(box)) {
    if (ClassOf(c) == "Static") text += WideTextOf(c);
  }
  return text;
}

inline void CloseBox(HWND box) {
  for (HWND c : ChildWindows(box)) {
    if (ClassOf(c) == "Button") {
      PostMessageA(c, BM_CLICK, 0, 0);
      return;
    }
  }
  PostMessageA(box, WM_CLOSE, 0, 0);
}

inline std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  int32_t status = 0;
  VTREADSTR(Here() + "QRN.SYS", texts, status);
  if (texts.size() < 180) texts.resize(180);
  return texts;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    exe_ = Here() + "QRN.EXE";
    ASSERT_TRUE(FileExists(exe_));
  }
  std::string dir_, exe_;
};

inline std::string DemoData() {
  return MakeRecord("first member", "ALPHA") + std::string(40, '#') +
         MakeRecord("second member", "BETA") +
         MakeRecord("gone",
                    "\x0F"
                    "ETA") +
         MakeRecord("third member", "GAMMA") + "torn";
}

class EndToEndWindow : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    pos_file_ = VTGETTEMPPATH() + "QRN.cfg";
    std::remove(pos_file_.c_str());
    ASSERT_TRUE(q_.Start(exe_, "", dir_));
    main_ = WaitForWindow(q_.pi.dwProcessId, true, 30000);
    ASSERT_NE(nullptr, main_);
  }
  std::string pos_file_;
  Qrn q_;
  HWND main_ = nullptr;
};

// --- the menu commands, worked through the pickers and boxes ------------------

// A visible top-level window of the process with the given class.
inline HWND WaitForClass(DWORD pid, const std::string& cls, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  do {
    for (HWND w : WindowsOf(pid)) {
      if (ClassOf(w) == cls) return w;
    }
    Sleep(50);
  } while (static_cast<int>(end - GetTickCount()) > 0);
  return nullptr;
}

// The picker window: top-level, or inside its container.
inline HWND Picker(DWORD pid) {
  for (HWND w : WindowsOf(pid)) {
    if (ClassOf(w) == "KELDLG") return w;
    HWND inner = FindWindowExA(w, nullptr, "KELDLG", nullptr);
    if (inner && IsWindowVisible(inner)) return inner;
  }
  return nullptr;
}

inline bool WaitNoPicker(DWORD pid, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while (Picker(pid)) {
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    Sleep(50);
  }
  return true;
}

// True once no visible window of that class is left.
inline bool WaitGone(DWORD pid, const std::string& cls, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    bool seen = false;
    for (HWND w : WindowsOf(pid)) seen = seen || ClassOf(w) == cls;
    if (!seen) return true;
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    Sleep(50);
  }
}

inline HWND ChildOfClass(HWND parent, const std::string& cls) {
  for (HWND c : ChildWindows(parent)) {
    if (ClassOf(c) == cls) return c;
  }
  return nullptr;
}

inline std::string StatusText(HWND main) {
  HWND status = ChildOfClass(main, "VTSTATUS");
  return status ? TextOf(status) : std::string("(no status line)");
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The picker's list texts as UTF-8, in upper case (it shows names in lower
// case).
inline std::vector<std::string> PickerItems(HWND picker) {
  std::vector<std::string> items;
  HWND list = GetDlgItem(picker, 2);
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // Across processes the text comes as UTF-16 whatever is asked for.
    wchar_t wide[MAX_PATH + 1] = {};
    const LRESULT got =
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
    std::string item = Utf8(wide, got > 0 && got <= MAX_PATH ? static_cast<int>(got) : 0);
    // Keys come at their full length, padded with blanks.
    item.erase(item.find_last_not_of(' ') + 1);
    items.push_back(Upper(item));
  }
  return items;
}

// Selects the named list items, as clicks would, and tells the picker.
inline void PickItems(HWND picker, const std::vector<std::string>& names) {
  HWND list = GetDlgItem(picker, 2);
  const std::vector<std::string> items = PickerItems(picker);
  const bool multi = (GetWindowLongA(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  if (multi) SendMessageA(list, LB_SETSEL, FALSE, -1);
  for (const std::string& name : names) {
    auto it = std::find(items.begin(), items.end(), Upper(name));
    ASSERT_NE(items.end(), it) << name
                               << " is not listed; listed: " << ::testing::PrintToString(items);
    const WPARAM k = static_cast<WPARAM>(it - items.begin());
    if (multi) {
      SendMessageA(list, LB_SETSEL, TRUE, static_cast<LPARAM>(k));
      SendMessageA(list, LB_SETCARETINDEX, k, FALSE);
    } else {
      SendMessageA(list, LB_SETCURSEL, k, 0);
    }
  }
  SendMessageA(picker, WM_COMMAND, MAKEWPARAM(2, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// A mouse click on picker button k (1 = top).
inline void PressPickerButton(HWND picker, int k) {
  HWND button = GetDlgItem(picker, 4 + k);
  ASSERT_NE(nullptr, button) << "button " << k;
  PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 6));
  PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(6, 6));
}

inline void PressBoxButton(HWND box, const std::string& caption) {
  for (HWND c : ChildWindows(box)) {
    if (ClassOf(c) == "Button" && TextOf(c) == caption) {
      PostMessageA(c, BM_CLICK, 0, 0);
      return;
    }
  }
  ADD_FAILURE() << "no button " << caption;
}

class MenuCommands : public EndToEndWindow {
 protected:
  // Sends a menu command and waits for its picker.
  HWND Command(int id) {
    PostMessageA(main_, WM_COMMAND, static_cast<WPARAM>(id), 0);
    return NextPicker(nullptr);
  }
  // The member picker that follows the database picker.
  HWND NextPicker(HWND previous) {
    DWORD end = GetTickCount() + 15000;
    do {
      HWND w = Picker(q_.pi.dwProcessId);
      if (w && w != previous) return w;
      Sleep(50);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return nullptr;
  }
  // Rebuilds the database from the menu, answering its question, and
  // returns the box that follows (nullptr when none came).
  HWND RebuildFromMenu(const std::string& name) {
    ChooseDatabase(Command(101), name);
    HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
    if (!box) return nullptr;
    PressBoxButton(box, "&Rebuild");
    if (!WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000)) return nullptr;
    return WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
  }
  // Chooses a database in the database picker.
  void ChooseDatabase(HWND picker, const std::string& name) {
    PickItems(picker, {name});
    PressPickerButton(picker, 2);
  }
  // Waits for the command to end: no picker, and the menu, greyed while a
  // command runs, usable again; or a new box up, which the test reads.
  void WaitIdle() {
    ASSERT_TRUE(WaitNoPicker(q_.pi.dwProcessId, 15000));
    std::vector<HWND> before;
    for (HWND w : WindowsOf(q_.pi.dwProcessId)) {
      if (ClassOf(w) == "VTMSGBOX") before.push_back(w);
    }
    HWND menu = ChildOfClass(main_, "VTMENU");
    DWORD end = GetTickCount() + 60000;
    while (menu && !IsWindowEnabled(menu) && static_cast<int>(end - GetTickCount()) > 0) {
      HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 0);
      if (box && std::find(before.begin(), before.end(), box) == before.end()) break;
      Sleep(50);
    }
    DWORD_PTR r = 0;
    SendMessageTimeoutA(main_, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &r);
  }
  void TearDown() override {
    PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(0u, q_.WaitExit(15000));
  }
  const std::vector<std::string> t_ = Texts();
};

// --- input through the system's queue ----------------------------------------

// Brings the window's top-level window to the front, so that keys reach it.
inline void Foreground(HWND w) {
  HWND root = GetAncestor(w, GA_ROOT);
  SetForegroundWindow(root);
  for (int i = 0; i < 40 && GetForegroundWindow() != root; ++i) Sleep(25);
}

// Sends inputs and waits a moment for them to be taken.
inline void Send(std::vector<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  Sleep(60);
}

inline INPUT KeyInput(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// A key pressed and released, with modifiers held (VK_SHIFT, VK_CONTROL,
// VK_MENU) around it.
inline void Key(WORD vk, std::vector<WORD> modifiers = {}) {
  std::vector<INPUT> in;
  for (WORD m : modifiers) in.push_back(KeyInput(m, false));
  in.push_back(KeyInput(vk, false));
  in.push_back(KeyInput(vk, true));
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) in.push_back(KeyInput(*m, true));
  Send(in);
}

// Types text of letters, digits, blanks and the punctuation of file names.
inline void Type(const std::string& text) {
  for (char c : text) {
    const SHORT vk = VkKeyScanA(c);
    if (vk == -1) continue;
    std::vector<WORD> mods;
    if (vk & 0x100) mods.push_back(VK_SHIFT);
    Key(static_cast<WORD>(vk & 0xFF), mods);
  }
}

inline INPUT MouseInput(POINT screen, DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = static_cast<LONG>((screen.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) /
                               (GetSystemMetrics(SM_CXSCREEN) - 1));
  in.mi.dy = static_cast<LONG>((screen.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) /
                               (GetSystemMetrics(SM_CYSCREEN) - 1));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  return in;
}

// The centre of a window, in screen co-ordinates.
inline POINT CentreOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Left clicks at a screen point: one, or two within the double-click time.
inline void ClickAt(POINT p, int clicks = 1) {
  Send({MouseInput(p, 0)});
  std::vector<INPUT> in;
  for (int i = 0; i < clicks; ++i) {
    in.push_back(MouseInput(p, MOUSEEVENTF_LEFTDOWN));
    in.push_back(MouseInput(p, MOUSEEVENTF_LEFTUP));
  }
  Send(in);
}

inline void Click(HWND w, int clicks = 1) { ClickAt(CentreOf(w), clicks); }

// Clicks list item k of a list box (its row, near the left edge), with the
// modifiers held (VK_CONTROL adds to a selection, VK_SHIFT extends it).
inline void ClickListItem(HWND list, int k, std::vector<WORD> modifiers = {}) {
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
  POINT p{item.left + 8, (item.top + item.bottom) / 2};
  ClientToScreen(list, &p);
  std::vector<INPUT> in;
  for (WORD m : modifiers) in.push_back(KeyInput(m, false));
  Send(in);
  ClickAt(p);
  in.clear();
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) in.push_back(KeyInput(*m, true));
  Send(in);
}

}  // namespace drive
