// What the window says and asks after and before a command: the replace
// question of an extract, the whole report after a job, the summary of a
// library command, the greyed menu, a new library made from the window, and
// the captions of QRN's boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "jobs/member.h"
#include "tests/e2e/drive.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

// 2020-01-01 and 2030-01-01, as file times.
constexpr uint64_t kOld = 132223104000000000ull;
constexpr uint64_t kNew = 138379968000000000ull;

void SetWriteTime(const std::string& path, uint64_t ticks) {
  HANDLE h =
      CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
}

class Reports : public MenuCommands {
 protected:
  // A library QRN100.B01 of the members given (name, content), each file
  // dated kOld when it was added; the files themselves are removed.
  void MakeLibrary(const std::vector<std::pair<std::string, std::string>>& members) {
    const std::string src = dir_ + "src\\";
    CreateDirectoryA(src.c_str(), nullptr);
    for (const auto& m : members) {
      WriteFileBytes(src + m.first, m.second);
      SetWriteTime(src + m.first, kOld);
      ASSERT_EQ(0, qBtMmLib((dir_ + "QRN100.B01").c_str(), (src + m.first).c_str(), kMemberAdd));
      DeleteFileA((src + m.first).c_str());
    }
  }
  // Starts Extract on QRN100.B01 with the members given chosen; the member
  // picker starts in the library's folder, where they are extracted to.
  void Extract(const std::vector<std::string>& keys) {
    HWND picker = Command(202);
    ASSERT_NE(nullptr, picker);
    ChooseDatabase(picker, "QRN100.B01");
    picker = NextPicker(picker);
    ASSERT_NE(nullptr, picker);
    PickItems(picker, keys);
    PressPickerButton(picker, 2);
  }
  HWND NextBox(HWND previous = nullptr) {
    DWORD end = GetTickCount() + 20000;
    do {
      for (HWND w : WindowsOf(q_.pi.dwProcessId)) {
        if (ClassOf(w) == "VTMSGBOX" && w != previous) return w;
      }
      Sleep(50);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return nullptr;
  }
  std::vector<std::string> Buttons(HWND box) {
    std::vector<std::string> out;
    for (HWND c : ChildWindows(box)) {
      if (ClassOf(c) == "Button") out.push_back(TextOf(c));
    }
    return out;
  }
};

// The replace question of an extract, answered each way: the file on disk
// is newer (No comes first, and Enter keeps it) or older (Yes comes first).
struct ReplaceCase {
  const char* name;
  bool disk_newer;
  const char* answer;  // the button pressed; "" for Enter
  bool replaced;       // TODO.TXT holds the member afterwards
  bool other_asked;    // NOTES.TXT's question came too
  bool notes_replaced;
};

class ReplaceQuestion : public Reports, public ::testing::WithParamInterface<ReplaceCase> {};

const ReplaceCase kReplaceCases[] = {
    {"EnterKeepsANewerFile", true, "", false, true, false},
    {"NoKeepsTheFile", false, "&No", false, true, false},
    {"YesReplacesOnlyThatOne", false, "&Yes", true, true, false},
    {"YesToAllReplacesBoth", true, "Yes to &all", true, false, true},
    {"CancelStopsTheCommand", false, "Cancel", false, false, false},
};

TEST_P(ReplaceQuestion, IsAnsweredAsTheUserChose) {
  const ReplaceCase& c = GetParam();
  MakeLibrary({{"todo.txt", "the member's old list"}, {"notes.txt", "the member's notes"}});
  const std::string mine = "MY NEWER LOCAL EDITS", notes = "my own notes";
  WriteFileBytes(dir_ + "todo.txt", mine);
  WriteFileBytes(dir_ + "notes.txt", notes);
  SetWriteTime(dir_ + "todo.txt", c.disk_newer ? kNew : kOld - 10000000);
  SetWriteTime(dir_ + "notes.txt", c.disk_newer ? kNew : kOld - 10000000);
  Extract({"TODO.TXT", "NOTES.TXT"});
  // The members come in key order: NOTES.TXT first. Answer No there, unless
  // the case's answer covers all.
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  std::string text = BoxText(box);
  EXPECT_EQ("Extract members", TextOf(box));
  EXPECT_NE(std::string::npos, text.find(dir_)) << text;
  EXPECT_NE(std::string::npos, text.find("12 bytes")) << text;  // my own notes
  EXPECT_NE(std::string::npos, text.find("18 bytes")) << text;  // the member's notes
  EXPECT_EQ(c.disk_newer, text.find(t_.size() > 138 ? t_[138] : "?") != std::string::npos) << text;
  const std::vector<std::string> buttons = Buttons(box);
  ASSERT_EQ(4u, buttons.size());
  EXPECT_EQ(c.disk_newer ? "&No" : "&Yes", buttons[0]);
  const std::string first_answer =
      std::string(c.answer) == "Yes to &all" || std::string(c.answer) == "Cancel" ? c.answer
                                                                                  : "&No";
  if (*c.answer == 0 && first_answer == "&No") {
    Foreground(box);
    Key(VK_RETURN);
  } else {
    PressBoxButton(box, first_answer);
  }
  if (c.other_asked) {
    HWND second = NextBox(box);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(std::string::npos, BoxText(second).find("todo.txt")) << BoxText(second);
    if (*c.answer == 0) {
      Foreground(second);
      Key(VK_RETURN);
    } else {
      PressBoxButton(second, c.answer);
    }
    box = second;
  }
  // What the command did: in a box when a file was kept or it was stopped,
  // otherwise in the status line.
  std::string said;
  if (c.notes_replaced) {
    WaitIdle();
    said = StatusText(main_);
    EXPECT_EQ("2 members extracted from QRN100.B01.", said);
  } else {
    HWND summary = NextBox(box);
    ASSERT_NE(nullptr, summary);
    said = BoxText(summary);
    CloseBox(summary);
    WaitIdle();
  }
  EXPECT_EQ(c.replaced ? "the member's old list" : mine, ReadFileBytes(dir_ + "todo.txt"));
  EXPECT_EQ(c.notes_replaced ? "the member's notes" : notes, ReadFileBytes(dir_ + "notes.txt"));
  if (std::string(c.answer) == "Cancel") {
    EXPECT_NE(std::string::npos, said.find("0 of 2 members extracted")) << said;
  } else if (!c.notes_replaced) {
    EXPECT_NE(std::string::npos, said.find("notes.txt" + t_[148])) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceQuestion, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& p) {
                           return std::string(p.param.name);
                         });

// An extract into a folder without those files asks nothing and says what
// it did in the status line.
TEST_F(Reports, AnExtractThatReplacesNothingSaysWhatItDid) {
  MakeLibrary({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  Extract({"A.TXT", "B.TXT"});
  WaitIdle();
  EXPECT_EQ("alpha", ReadFileBytes(dir_ + "a.txt"));
  EXPECT_EQ("beta", ReadFileBytes(dir_ + "b.txt"));
  EXPECT_EQ("2 members extracted from QRN100.B01.", StatusText(main_));
}

// After a re-index the whole report is in a box, and the status line holds
// a short form that the window's width shows whole.
TEST_F(Reports, AReindexReportIsReadWhole) {
  WriteFileBytes(dir_ + "QRN002.B01", DemoData());
  ChooseDatabase(Command(102), "QRN002.B01");
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Re-index", TextOf(box));
  const std::string text = BoxText(box);
  EXPECT_EQ(0u, text.find(dir_ + "QRN002.B01 re-indexed.\r\n3 records indexed; 1 deleted record"))
      << text;
  EXPECT_NE(std::string::npos, text.find("passed over")) << text;
  CloseBox(box);
  WaitIdle();
  const std::string status = StatusText(main_);
  EXPECT_EQ("QRN002.B01 re-indexed: 3 records indexed.", status);
  // The status line's width holds it: measured with the window's own font.
  HWND line = ChildOfClass(main_, "VTSTATUS");
  RECT r;
  GetClientRect(line, &r);
  HDC dc = GetDC(line);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(line, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE extent = {};
  GetTextExtentPoint32A(dc, status.c_str(), static_cast<int>(status.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(line, dc);
  EXPECT_LT(extent.cx, r.right - r.left - 16) << status;
}

// A re-index changes only the index: a read-only data file is re-indexed and
// left as it was, read-only.
TEST_F(Reports, AReindexWorksOnAReadOnlyDataFile) {
  const std::string data = dir_ + "QRN004.B01";
  WriteFileBytes(data, DemoData());
  SetFileAttributesA(data.c_str(), FILE_ATTRIBUTE_READONLY);
  ChooseDatabase(Command(102), "QRN004.B01");
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  const std::string text = BoxText(box);
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(0u, text.find(data + " re-indexed.")) << text;
  EXPECT_EQ(3u, ReadIndex(dir_ + "QRN004.I01").size());
  EXPECT_NE(0u, GetFileAttributesA(data.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(data.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(DemoData(), ReadFileBytes(data));
}

// The rebuild question names the database, spelt as on disk, whatever case
// the picker shows it in.
TEST_F(Reports, TheRebuildQuestionNamesTheDatabase) {
  WriteFileBytes(dir_ + "Qrn003.B01", DemoData());
  ChooseDatabase(Command(101), "QRN003.B01");
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Rebuild", TextOf(box));
  EXPECT_EQ(0u, BoxText(box).find("Rebuild " + dir_ + "Qrn003.B01 now?")) << BoxText(box);
  PressBoxButton(box, "Cancel");
  WaitIdle();
}

// Add, given a name in the Name box, makes a new library in a folder that
// holds no database: the name gets the data file's extension when it has
// none; a name that cannot be a library's is refused with its form.
TEST_F(Reports, AddMakesANewLibraryFromATypedName) {
  WriteFileBytes(dir_ + "notes.txt", "notes to keep");
  HWND picker = Command(201);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ("Choose a library", WideTextOf(GetAncestor(picker, GA_ROOT)));
  EXPECT_TRUE(PickerItems(picker).empty());
  Foreground(picker);
  HWND name = GetDlgItem(picker, 4);
  ASSERT_NE(nullptr, name);
  Click(name);
  Type("QRN007");
  Key(VK_RETURN);
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ("Add files to " + dir_ + "QRN007.B01", WideTextOf(GetAncestor(picker, GA_ROOT)));
  // The folder's files are listed, none chosen for the user.
  HWND list = GetDlgItem(picker, 2);
  EXPECT_EQ(0, SendMessageA(list, LB_GETSELCOUNT, 0, 0));
  PickItems(picker, {"NOTES.TXT"});
  PressPickerButton(picker, 2);
  WaitIdle();
  EXPECT_EQ("1 file added to QRN007.B01.", StatusText(main_));
  EXPECT_EQ(1u, ReadIndex(dir_ + "QRN007.I01").size());

  picker = Command(201);
  ASSERT_NE(nullptr, picker);
  Foreground(picker);
  Click(GetDlgItem(picker, 4));
  Type("notes.doc");
  Key(VK_RETURN);
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(0u, BoxText(box).find("notes.doc is not a library's name.")) << BoxText(box);
  CloseBox(box);
  WaitIdle();
  EXPECT_FALSE(FileExists(dir_ + "notes.I01"));
}

// The menu is drawn greyed while a command runs (here, while its picker is
// up), and as before once it ends.
TEST_F(Reports, TheMenuIsGreyedDuringACommand) {
  HWND bar = ChildOfClass(main_, "VTMENU");
  ASSERT_NE(nullptr, bar);
  // The darkest pixel of the bar's captions: its ink.
  auto ink = [&] {
    RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(300);
    RECT r;
    GetWindowRect(bar, &r);
    HDC screen = GetDC(nullptr);
    int darkest = 255 * 3;
    for (int y = r.top + 2; y < r.bottom - 2; ++y) {
      for (int x = r.left; x < r.left + 200 && x < r.right; ++x) {
        const COLORREF c = GetPixel(screen, x, y);
        if (c == CLR_INVALID) continue;
        darkest = std::min(darkest, GetRValue(c) + GetGValue(c) + GetBValue(c));
      }
    }
    ReleaseDC(nullptr, screen);
    return darkest;
  };
  const int idle = ink();
  HWND picker = Command(102);
  ASSERT_NE(nullptr, picker);
  EXPECT_FALSE(IsWindowEnabled(bar));
  // Out of the way of the bar: beside the main window.
  RECT main_rect;
  GetWindowRect(main_, &main_rect);
  SetWindowPos(GetAncestor(picker, GA_ROOT), nullptr, main_rect.right + 20, 0, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int busy = ink();
  PressPickerButton(picker, 1);
  WaitIdle();
  EXPECT_GT(busy, idle + 120) << "idle ink " << idle << ", busy ink " << busy;
  EXPECT_EQ(idle, ink());
}

// The pixels of a window as the screen shows it.
std::vector<COLORREF> ScreenPixels(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  HDC screen = GetDC(nullptr);
  std::vector<COLORREF> pixels;
  for (int y = r.top; y < r.bottom; y += 2) {
    for (int x = r.left; x < r.right; x += 2) pixels.push_back(GetPixel(screen, x, y));
  }
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The progress bar is drawn in its place after a picker is cancelled, as it
// was before.
TEST_F(Reports, TheProgressBarStaysAfterACancelledPicker) {
  HWND bar = ChildOfClass(main_, "msctls_progress32");
  ASSERT_NE(nullptr, bar);
  Sleep(300);
  const std::vector<COLORREF> before = ScreenPixels(bar);
  for (int id : {101, 202, 102}) {
    HWND picker = Command(id);
    ASSERT_NE(nullptr, picker);
    if (id == 102) {
      Foreground(picker);
      Key(VK_ESCAPE);
    } else {
      PressPickerButton(picker, 1);
    }
    WaitIdle();
    Sleep(300);
    EXPECT_TRUE(IsWindowVisible(bar)) << id;
    EXPECT_TRUE(before == ScreenPixels(bar)) << id;
  }
}

// Boxes that belong to no command are QRN's; the About box is "About QRN"
// and tells of libraries too.
TEST_F(Reports, CaptionsSayTheCommandOrQrn) {
  PostMessageA(main_, WM_SYSCOMMAND, 0, 0);
  HWND box = NextBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("About QRN", TextOf(box));
  EXPECT_NE(std::string::npos, BoxText(box).find("library")) << BoxText(box);
  CloseBox(box);
  WaitIdle();
  // The system menu offers what the caption's buttons do: the window's
  // style, which the system menu follows, has the minimize box.
  EXPECT_NE(0, GetWindowLongA(main_, GWL_STYLE) & WS_MINIMIZEBOX);
}

}  // namespace
