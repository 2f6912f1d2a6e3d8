// How long QRN.EXE takes to show its database picker and fill it, from the
// key that chooses the menu command: over a folder of 1 database and over
// one of 2,000. Started by bench/picker.sh under Wine; not a test.
//
//   picker_time QRN.EXE WORK_FOLDER [REPEAT]
//
// For each folder size QRN is started in a fresh folder, the command is
// chosen with Alt+D, I (Database > Re-index) REPEAT times (the picker
// cancelled in between), and the fastest and slowest times are printed:
// until the picker is visible, and until its list holds every database.
// Then QRN.EXE is loaded as a library and its exported picker called over
// the same folders, with its folder tree and name box and without (the
// compact picker): the fastest time from the call until the picker is ready
// (shown, every file listed, nothing left queued), and the ratio of the two.
#include <windows.h>
// The OLE strings need the line above first.
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Process {
  PROCESS_INFORMATION pi = {};
  ~Process() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 9);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

struct Search {
  DWORD pid;
  std::string cls;
  HWND found;
};

BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != s->pid || !IsWindowVisible(w)) return TRUE;
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (s->cls == cls) {
    s->found = w;
    return FALSE;
  }
  // The picker sits inside its container.
  HWND inner = FindWindowExA(w, nullptr, s->cls.c_str(), nullptr);
  if (inner && IsWindowVisible(inner)) {
    s->found = inner;
    return FALSE;
  }
  return TRUE;
}

HWND Find(DWORD pid, const char* cls) {
  Search s{pid, cls, nullptr};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void Keys(const std::vector<std::pair<WORD, bool>>& keys) {
  std::vector<INPUT> in;
  for (const auto& k : keys) {
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k.first;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyA(k.first, 0));
    i.ki.dwFlags = k.second ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& f) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

int Run(const std::string& exe, const std::string& folder, int files, int repeat) {
  CreateDirectoryA(folder.c_str(), nullptr);
  for (int k = 1; k <= files; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "\\QRN%04d.B01", k);
    HANDLE h =
        CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Process q;
  std::string line = "\"" + exe + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &q.pi)) {
    std::fprintf(stderr, "cannot start %s\n", exe.c_str());
    return 1;
  }
  HWND main = nullptr;
  for (int i = 0; i < 600 && !main; ++i, Sleep(50)) main = Find(q.pi.dwProcessId, "KELSDI");
  if (!main) return 1;
  Sleep(500);
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  std::vector<double> shown, filled;
  for (int r = 0; r < repeat; ++r) {
    SetForegroundWindow(main);
    Sleep(200);
    Keys({{VK_MENU, false}, {'D', false}, {'D', true}, {VK_MENU, true}});
    Sleep(300);
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    Keys({{'I', false}, {'I', true}});
    HWND picker = nullptr;
    double seen = -1, full = -1;
    for (;;) {
      QueryPerformanceCounter(&now);
      const double t = Seconds(start, now, freq);
      if (t > 20) break;
      if (!picker) picker = Find(q.pi.dwProcessId, "KELDLG");
      if (picker && seen < 0) seen = t;
      if (picker) {
        DWORD_PTR count = 0;
        SendMessageTimeoutA(GetDlgItem(picker, 2), LB_GETCOUNT, 0, 0, SMTO_NORMAL, 1000, &count);
        if (static_cast<int>(count) >= files) {
          full = t;
          break;
        }
      }
      Sleep(1);
    }
    shown.push_back(seen);
    filled.push_back(full);
    if (picker) PostMessageA(GetDlgItem(picker, 5), BM_CLICK, 0, 0);
    for (int i = 0; i < 100 && Find(q.pi.dwProcessId, "KELDLG"); ++i) Sleep(50);
    Sleep(300);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(filled.begin(), filled.end());
  std::printf("%5d files: shown %.3f .. %.3f s, filled %.3f .. %.3f s (%d runs)\n", files,
              shown.front(), shown.back(), filled.front(), filled.back(), repeat);
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  return 0;
}

// --- the exported picker, called in this process -----------------------------

using PickF = int32_t(__stdcall*)(HWND, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                  int32_t, BSTR*, BSTR*, int32_t);

struct Watch {
  DWORD pid = 0;
  int files = 0;
  LARGE_INTEGER start = {};
  double ready = -1;
};
Watch* watch = nullptr;

// A timer of the calling thread: it fires inside the picker's own loop only
// when nothing else is queued there (no posted message, no input, nothing
// to paint), so its first tick that finds the picker shown with every file
// listed is the moment the picker is ready for the user. It notes the time
// from the call and cancels the picker.
void CALLBACK WhenIdle(HWND, UINT, UINT_PTR timer, DWORD) {
  LARGE_INTEGER freq, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&now);
  const double t = Seconds(watch->start, now, freq);
  HWND picker = Find(watch->pid, "KELDLG");
  const bool full = picker && static_cast<int>(SendMessageA(GetDlgItem(picker, 2), LB_GETCOUNT,
                                                            0, 0)) >= watch->files;
  if (!full && t < 20) return;
  if (full) watch->ready = t;
  KillTimer(nullptr, timer);
  if (picker) PostMessageA(GetDlgItem(picker, 5), BM_CLICK, 0, 0);
}

BSTR Ole(const std::string& text) {
  return text.empty() ? nullptr
                      : SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()));
}

// The fastest time, over repeat calls, from the call of the exported picker
// until it is shown with every file of folder listed and has nothing left
// to do: with the folder tree and name box (full) or without (compact).
double TimeExported(PickF pick, const std::string& folder, int files, bool full, int repeat) {
  double best = -1;
  for (int r = 0; r < repeat; ++r) {
    Watch w;
    w.pid = GetCurrentProcessId();
    w.files = files;
    watch = &w;
    BSTR start = Ole(folder + "\\*.B01"), title = Ole("Choose"), filters = Ole("Databases|*.B01");
    BSTR buttons = Ole("Cancel|&Open"), list = Ole("Databases");
    BSTR tree = full ? Ole("Folders") : nullptr, show = Ole("Show");
    BSTR name_label = full ? Ole("Name") : nullptr;
    BSTR selection = nullptr, name = nullptr;
    QueryPerformanceCounter(&w.start);
    SetTimer(nullptr, 0, 1, WhenIdle);
    pick(nullptr, start, title, filters, buttons, list, tree, show, nullptr, name_label, 0,
         &selection, &name, 0);
    for (BSTR b : {start, title, filters, buttons, list, tree, show, name_label, selection, name})
      SysFreeString(b);
    if (w.ready >= 0 && (best < 0 || w.ready < best)) best = w.ready;
  }
  return best;
}

int RunExported(const std::string& exe, const std::string& folder, int files, int repeat) {
  HMODULE qrn = LoadLibraryA(exe.c_str());
  auto pick = qrn ? reinterpret_cast<PickF>(reinterpret_cast<void (*)()>(
                        GetProcAddress(qrn, "VTPICKF")))
                  : nullptr;
  if (!pick) {
    std::fprintf(stderr, "cannot load VTPICKF from %s\n", exe.c_str());
    return 1;
  }
  CoInitialize(nullptr);
  const double full = TimeExported(pick, folder, files, true, repeat);
  const double compact = TimeExported(pick, folder, files, false, repeat);
  std::printf("%5d files, exported picker ready from the call: full %.3f s, compact %.3f s, "
              "full/compact %.2f (fastest of %d)\n",
              files, full, compact, compact > 0 ? full / compact : 0.0, repeat);
  return full < 0 || compact < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: picker_time QRN.EXE WORK_FOLDER [REPEAT]\n");
    return 2;
  }
  const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  int rc = 0;
  for (int files : {1, 2000}) {
    rc |= Run(argv[1], std::string(argv[2]) + "\\" + std::to_string(files), files, repeat);
  }
  // The folders stay from the runs above: the exported picker lists them.
  for (int files : {1, 2000}) {
    rc |= RunExported(argv[1], std::string(argv[2]) + "\\" + std::to_string(files), files, repeat);
  }
  return rc;
}
