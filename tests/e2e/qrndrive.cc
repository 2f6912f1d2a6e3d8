// Works the real QRN.EXE from outside, as another program or a user would:
// starts it with a command line, finds and reads its boxes, presses their
// buttons, sends it commands and checks what it leaves on disk.
//
// Run from the folder that holds QRN.EXE, QRN.SYS and LUMATEX.VTL. Besides
// the tests, "qrndrive --about" and "qrndrive --close" act on a running QRN
// (for the screenshot script).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/resfile.h"
#include "engine/vtfile.h"
#include "rebuild/record.h"
#include "tests/jobfixture.h"
#include "tests/testutil.h"

namespace {

namespace fs = std::filesystem;

std::string Here() {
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
  bool Start(const std::string& exe, const std::string& args, const std::string& cwd) {
    std::string line = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          cwd.empty() ? nullptr : cwd.c_str(), &si, &pi) != 0;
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

BOOL CALLBACK CollectWindow(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == f->pid && IsWindowVisible(w)) f->windows.push_back(w);
  return TRUE;
}

std::string ClassOf(HWND w) {
  char buf[128];
  int n = GetClassNameA(w, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::string TextOf(HWND w) {
  char buf[8192];
  int n = static_cast<int>(SendMessageA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)));
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<HWND> WindowsOf(DWORD pid) {
  Found f{pid, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&f));
  return f.windows;
}

// Waits for a visible top-level window of the process: the main window
// ("KELSDI") or a box (any other class).
HWND WaitForWindow(DWORD pid, bool main_window, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  do {
    for (HWND w : WindowsOf(pid)) {
      if ((ClassOf(w) == "KELSDI") == main_window) return w;
    }
    Sleep(50);
  } while (static_cast<int>(end - GetTickCount()) > 0);
  return nullptr;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

std::vector<HWND> ChildWindows(HWND w) {
  std::vector<HWND> out;
  EnumChildWindows(w, CollectChild, reinterpret_cast<LPARAM>(&out));
  return out;
}

// The text a box shows: its "Static" children's texts.
std::string BoxText(HWND box) {
  std::string text;
  for (HWND c : ChildWindows(box)) {
    if (ClassOf(c) == "Static" && !TextOf(c).empty()) text += TextOf(c);
  }
  return text;
}

void CloseBox(HWND box) {
  for (HWND c : ChildWindows(box)) {
    if (ClassOf(c) == "Button") {
      PostMessageA(c, BM_CLICK, 0, 0);
      return;
    }
  }
  PostMessageA(box, WM_CLOSE, 0, 0);
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  int32_t status = 0;
  VTREADSTR(Here() + "QRN.SYS", texts, status);
  texts.resize(31);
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

std::string DemoData() {
  return MakeRecord("first member", "ALPHA") + std::string(40, '#') +
         MakeRecord("second member", "BETA") + MakeRecord("gone", "\x0F" "ETA") +
         MakeRecord("third member", "GAMMA") + "torn";
}

TEST_F(EndToEnd, CommandLineRebuildEndsByItselfWithoutABox) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  Qrn q;
  ASSERT_TRUE(q.Start(exe_, dir_ + "qrn001.b01", dir_));
  DWORD code = q.WaitExit(30000);
  std::vector<HWND> left = WindowsOf(q.pi.dwProcessId);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(MakeRecord("third member", "GAMMA") + MakeRecord("second member", "BETA") +
                MakeRecord("first member", "ALPHA"),
            ReadFileBytes(dir_ + "QRN001.B01"));
  auto index = ReadIndex(dir_ + "QRN001.I01");
  ASSERT_EQ(3u, index.size());
  EXPECT_EQ(static_cast<int32_t>(MakeRecord("third member", "GAMMA").size()),
            index["GAMMA       "]);
  EXPECT_FALSE(FileExists(dir_ + "QRNTMP.B01"));
}

TEST_F(EndToEnd, CommandLineReindexLeavesTheData) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  Qrn q;
  ASSERT_TRUE(q.Start(exe_, dir_ + "QRN001.B01 /i", dir_));
  EXPECT_EQ(0u, q.WaitExit(30000));
  EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "QRN001.B01"));
  EXPECT_EQ(3u, ReadIndex(dir_ + "QRN001.I01").size());
}

TEST_F(EndToEnd, FailingJobShowsOneBoxThenEnds) {
  const std::vector<std::string> t = Texts();
  WriteFileBytes(dir_ + "QRN001.B01", std::string(500, 'q'));  // no marker: code 18
  Qrn q;
  ASSERT_TRUE(q.Start(exe_, dir_ + "QRN001.B01", dir_));
  HWND box = WaitForWindow(q.pi.dwProcessId, false, 30000);
  ASSERT_NE(nullptr, box);
  std::string text = BoxText(box);
  std::string path = dir_ + "QRN001.B01";
  for (char& c : path) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const std::string expected_start = path + t[29] + "1\r\n";
  EXPECT_EQ(expected_start, text.substr(0, expected_start.size())) << text;
  EXPECT_NE(std::string::npos, text.find("marker")) << text;
  EXPECT_EQ(STILL_ACTIVE, q.WaitExit(300)) << "QRN waits for the box";
  CloseBox(box);
  EXPECT_EQ(0u, q.WaitExit(15000));
  EXPECT_EQ(std::string(500, 'q'), ReadFileBytes(dir_ + "QRN001.B01"));
}

TEST_F(EndToEnd, MissingResourceFileShowsABoxAndExitsWith2) {
  // A dot in the folder's name: QRN still looks beside itself for QRN.SYS.
  const std::string folder = dir_ + "MY.TOOLS\\";
  fs::create_directories(folder);
  fs::copy_file(exe_, folder + "QRN.EXE");
  Qrn q;
  ASSERT_TRUE(q.Start(folder + "QRN.EXE", "", folder));
  HWND box = WaitForWindow(q.pi.dwProcessId, false, 30000);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("QRN", TextOf(box));
  EXPECT_EQ(folder + "QRN.SYS missing !", BoxText(box));
  EXPECT_EQ(nullptr, WaitForWindow(q.pi.dwProcessId, true, 200)) << "no main window";
  CloseBox(box);
  EXPECT_EQ(2u, q.WaitExit(15000));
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

TEST_F(EndToEndWindow, CloseCommandWritesThePositionAndEnds) {
  SetWindowPos(main_, nullptr, 123, 87, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(main_, SW_MINIMIZE);
  Sleep(200);
  PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, q_.WaitExit(15000));
  EXPECT_EQ(std::string("\x7B\x00\x57\x00", 4), ReadFileBytes(pos_file_));
}

TEST_F(EndToEndWindow, EndActionWritesThePositionAndEnds) {
  SetWindowPos(main_, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Sleep(200);
  PostMessageA(main_, WM_COMMAND, 199, 0);  // Exit: its action is END
  EXPECT_EQ(0u, q_.WaitExit(15000));
  EXPECT_EQ(std::string("\x28\x00\x32\x00", 4), ReadFileBytes(pos_file_));
}

TEST_F(EndToEndWindow, StartsWhereItWasClosed) {
  WriteFileBytes(pos_file_, std::string("\x21\x00\x2C\x00", 4));
  Qrn again;
  ASSERT_TRUE(again.Start(exe_, "", dir_));
  HWND w = WaitForWindow(again.pi.dwProcessId, true, 30000);
  ASSERT_NE(nullptr, w);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(33, r.left);
  EXPECT_EQ(44, r.top);
  PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, again.WaitExit(15000));
}

TEST_F(EndToEndWindow, AboutBoxText) {
  PostMessageA(main_, WM_SYSCOMMAND, 0, 0);
  HWND box = WaitForWindow(q_.pi.dwProcessId, false, 15000);
  ASSERT_NE(nullptr, box);
  const std::vector<std::string> t = Texts();
  EXPECT_EQ(t[30], TextOf(box));
  std::string text = BoxText(box);
  // The three texts follow each other with no separator of QRN's own.
  EXPECT_NE(std::string::npos, text.find(t[1].substr(0, 20))) << text;
  CloseBox(box);
  Sleep(300);
  EXPECT_EQ(nullptr, WaitForWindow(q_.pi.dwProcessId, false, 100));
  PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, q_.WaitExit(15000));
}

// For the screenshot script: act on a QRN that is running, or print where
// its main window or its box is ("WxH+X+Y", as ImageMagick crops).
int ActOnRunning(const std::string& what) {
  HWND main = FindWindowA("KELSDI", nullptr);
  if (!main) return 1;
  if (what == "--about") PostMessageA(main, WM_SYSCOMMAND, 0, 0);
  if (what == "--close") PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  if (what == "--rect-main" || what == "--rect-box") {
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HWND target = what == "--rect-main" ? main : nullptr;
    if (!target) {
      for (HWND w : WindowsOf(pid)) {
        if (ClassOf(w) != "KELSDI") target = w;
      }
    }
    if (!target) return 1;
    RECT r;
    GetWindowRect(target, &r);
    std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind("--", 0) == 0 &&
      std::string(argv[1]).rfind("--gtest", 0) != 0) {
    return ActOnRunning(argv[1]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
