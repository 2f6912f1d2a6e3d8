/*
 * Drives real windows from a test on the calling thread: message pumps, one-shot thread timers
 * that run an action inside whatever modal loop is pumping at the time, window lookup by class,
 * posted and synthesized input, and a test main window whose procedure records the messages the VT
 * layer lets through. The pending actions and the seen messages live in function-local vectors
 * that are never freed. OpenTestFrame clears the seen list after its own setup, so WasSeen only
 * reports what happens afterwards.
 */
#include "tests/support/guitest.h"

#include <memory>

#include "skin/vtui.h"

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void PumpFor(int ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  // Taking the signed difference of the tick counts keeps the loop correct when GetTickCount wraps
  // around. The final pump drains whatever arrived during the last sleep.
  while (static_cast<int>(end - GetTickCount()) > 0) {
    PumpMessages();
    Sleep(5);
  }
  PumpMessages();
}

namespace {

struct Pending {
  std::function<void()> action;
  UINT_PTR timer = 0;
};

std::vector<std::unique_ptr<Pending>>& PendingActions() {
  // Allocated once and never freed, so no destructor runs on it at exit.
  static auto* p = new std::vector<std::unique_ptr<Pending>>();
  return *p;
}

// The timers have no window, so any message loop on this thread dispatches them, modal loops
// included.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto& all = PendingActions();
  for (auto& p : all) {
    if (p && p->timer == id) {
      // The timer is killed and the entry emptied before the action runs, so each action fires
      // only once. The function returns right after action() because the action may call RunSoon,
      // whose push_back can move the vector and leave p dangling.
      KillTimer(nullptr, id);
      p->timer = 0;
      auto action = std::move(p->action);
      p.reset();
      action();
      return;
    }
  }
  // A timer id with no matching entry is killed too, so it does not keep firing.
  KillTimer(nullptr, id);
}

}  // namespace

void RunSoon(int delay_ms, std::function<void()> action) {
  auto p = std::make_unique<Pending>();
  p->action = std::move(action);
  p->timer = SetTimer(nullptr, 0, static_cast<UINT>(delay_ms), OnTimer);
  PendingActions().push_back(std::move(p));
}

namespace {
struct FindData {
  std::string cls;
  DWORD thread;
  bool any;
  std::vector<HWND> found;
};
BOOL CALLBACK FindProc(HWND w, LPARAM lp) {
  auto* d = reinterpret_cast<FindData*>(lp);
  if (!IsWindowVisible(w)) return TRUE;
  // Without any_thread, only windows of the calling thread count; with it, windows of any thread
  // in this process count.
  if (!d->any && GetWindowThreadProcessId(w, nullptr) != d->thread) return TRUE;
  if (!d->any) {
  } else {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
  }
  // An empty class name matches every visible window that passed the checks above.
  if (d->cls.empty() || ClassNameOf(w) == d->cls) d->found.push_back(w);
  return TRUE;
}
BOOL CALLBACK ChildProc(HWND w, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}
}  // namespace

std::vector<HWND> FindTopWindows(const std::string& class_name, bool any_thread) {
  FindData d{class_name, GetCurrentThreadId(), any_thread, {}};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&d));
  return d.found;
}

std::string WindowTextOf(HWND window) {
  int n = GetWindowTextLengthA(window);
  // The buffer has one extra byte for the terminator. It is then cut to the count GetWindowTextA
  // returns, which is zero on failure.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = GetWindowTextA(window, s.data(), n + 1);
  s.resize(static_cast<size_t>(n > 0 ? n : 0));
  return s;
}

std::string ClassNameOf(HWND window) {
  char buf[256];
  int n = GetClassNameA(window, buf, sizeof buf);
  // A class name longer than the buffer comes back cut short.
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> out;
  // EnumChildWindows also visits children of children, so the list holds every descendant.
  EnumChildWindows(window, ChildProc, reinterpret_cast<LPARAM>(&out));
  return out;
}

void PostKey(HWND window, UINT vk) {
  PostMessageA(window, WM_KEYDOWN, vk, 1);
  PostMessageA(window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void PostClick(HWND window, int x, int y) {
  // MAKELPARAM puts x in the low word and y in the high word, which is the layout mouse messages
  // expect.
  LPARAM at = MAKELPARAM(x, y);
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(window, WM_LBUTTONUP, 0, at);
}

void MoveMouse(int x, int y, DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  // Absolute SendInput coordinates run from 0 to 65535 across the primary screen. On a screen 1920
  // pixels wide, x = 0 maps to 0 and x = 1919 maps to 65535.
  in.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

namespace {

constexpr char kTestFrameClass[] = "QRNTESTFRAME";
constexpr int kTestHolderHeight = 52;

LRESULT CALLBACK TestFrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A nonzero result from VTGETMESSAGE means the message was handled there; it is returned without
  // being recorded.
  if (LRESULT r = VTGETMESSAGE(window, message, wparam, lparam)) return r;
  SeenMessages().push_back(SeenMessage{window, message, wparam, lparam});
  // The low four bits of a WM_SYSCOMMAND code are masked off before the compare with SC_CLOSE.
  // Returning 0 keeps the window open.
  if (message == WM_SYSCOMMAND && (wparam == 0 || (wparam & 0xFFF0) == SC_CLOSE)) return 0;
  return DefWindowProcA(window, message, wparam, lparam);
}

void RegisterTestFrameClass() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // The class is registered once per process; later frames find it already there.
  if (GetClassInfoExA(GetModuleHandleA(nullptr), kTestFrameClass, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TestFrameProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  wc.hIconSm = wc.hIcon;
  wc.lpszClassName = kTestFrameClass;
  RegisterClassExA(&wc);
}

}  // namespace

std::vector<SeenMessage>& SeenMessages() {
  static auto* seen = new std::vector<SeenMessage>();
  return *seen;
}

TestFrame OpenTestFrame(const std::string& title, int left, int top) {
  RegisterTestFrameClass();
  TestFrame f;
  const int32_t inside = VTXMINI();
  int32_t width = 0, height = 0;
  // Fills width and height with the outer size for a holder inside wide and kTestHolderHeight
  // high.
  VTSETMAXSIZE(inside, kTestHolderHeight, width, height);
  f.main = CreateWindowExA(0, kTestFrameClass, title.c_str(), WS_POPUP | WS_SYSMENU, left, top,
                           width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  f.bar = VTHOLDER(f.main, "VTMENU", 0, 0, TestFrameProc);
  f.holder = VTHOLDER(f.main, "VTHOLDER", 0, 0, TestFrameProc);
  // WS_CLIPCHILDREN keeps the holder's own painting out of the areas of its children, such as the
  // progress bar.
  SetWindowLongA(f.holder, GWL_STYLE, GetWindowLongA(f.holder, GWL_STYLE) | WS_CLIPCHILDREN);
  f.status = VTSTATUSWINDOW(f.main, "");
  // Centres the bar in the holder: with inside = 600 it starts at x = 200.
  f.progress = VTPROGRESS32(f.holder, 99, (inside - 200) / 2, 18, 201, 17, 1);
  ShowWindow(f.main, SW_SHOW);
  SetForegroundWindow(f.main);
  UpdateWindow(f.main);
  PumpMessages();
  // Drops the messages produced while the frame was created and shown.
  SeenMessages().clear();
  return f;
}

void CloseTestFrame(TestFrame& frame) {
  if (frame.main && IsWindow(frame.main)) DestroyWindow(frame.main);
  PumpMessages();
  // Resets every handle to null, so a second close finds no main window.
  frame = TestFrame();
}

bool WasSeen(HWND window, UINT message) {
  for (const SeenMessage& m : SeenMessages()) {
    if (m.window == window && m.message == message) return true;
  }
  return false;
}

bool WasSeen(HWND window, UINT message, WPARAM wparam) {
  for (const SeenMessage& m : SeenMessages()) {
    if (m.window == window && m.message == message && m.wparam == wparam) return true;
  }
  return false;
}

bool PumpMainLoopUntil(HWND main, const std::function<bool()>& done, int max_ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(max_ms);
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message that VTDIALOGMESSAGE takes is neither translated nor dispatched.
      if (VTDIALOGMESSAGE(main, msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    // Once the deadline passes, done() is asked one last time, after the final drain.
    if (static_cast<int>(end - GetTickCount()) <= 0) return done();
    Sleep(5);
  }
}
