// Works the real QRN.EXE from outside, as another program or a user would:
// starts it with a command line, finds and reads its boxes, presses their
// buttons, sends it commands and checks what it leaves on disk.
//
// Run from the folder that holds QRN.EXE, QRN.SYS and LUMATEX.VTL. Besides
// the tests, "qrndrive --about" and "qrndrive --close" act on a running QRN
// (for the screenshot script).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/resfile.h"
#include "base/vtfile.h"
#include "datafile/record.h"
#include "tests/e2e/drive.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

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
  // The command line arrives in upper case; the box names the file as it is
  // on disk, and says that nothing was changed.
  const std::string path = dir_ + "QRN001.B01";
  const std::string expected_start = path + t[29] + "\r\n";
  EXPECT_EQ(expected_start, text.substr(0, expected_start.size())) << text;
  EXPECT_NE(std::string::npos, text.find(t[35] + "1" + t[36] + "18")) << text;
  EXPECT_EQ("Rebuild", TextOf(box)) << "the command's caption";
  EXPECT_NE(std::string::npos, text.find("No record was found")) << text;
  EXPECT_NE(std::string::npos, text.find("Nothing was changed: " + path)) << text;
  EXPECT_EQ(STILL_ACTIVE, q.WaitExit(300)) << "QRN waits for the box";
  CloseBox(box);
  EXPECT_EQ(18u, q.WaitExit(15000)) << "the job's code";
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

// The saved position is used where the window is seen there; one on a
// monitor since unplugged (left 3000) opens the window on the screen.
TEST_F(EndToEndWindow, StartsWhereItWasClosedWhenThatIsOnAScreen) {
  struct {
    std::string saved;
    bool kept;
  } cases[] = {{std::string("\x21\x00\x2C\x00", 4), true},
               {std::string("\xB8\x0B\x64\x00", 4), false}};
  for (const auto& c : cases) {
    WriteFileBytes(pos_file_, c.saved);
    Qrn again;
    ASSERT_TRUE(again.Start(exe_, "", dir_));
    HWND w = WaitForWindow(again.pi.dwProcessId, true, 30000);
    ASSERT_NE(nullptr, w);
    RECT r;
    GetWindowRect(w, &r);
    if (c.kept) {
      EXPECT_EQ(33, r.left);
      EXPECT_EQ(44, r.top);
    } else {
      EXPECT_GE(r.left, 0);
      EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
      EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    }
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(0u, again.WaitExit(15000));
  }
}

TEST_F(EndToEndWindow, AboutBoxText) {
  PostMessageA(main_, WM_SYSCOMMAND, 0, 0);
  HWND box = WaitForWindow(q_.pi.dwProcessId, false, 15000);
  ASSERT_NE(nullptr, box);
  const std::vector<std::string> t = Texts();
  EXPECT_EQ(t[121], TextOf(box));
  std::string text = BoxText(box);
  // The three texts follow each other with no separator of QRN's own.
  EXPECT_NE(std::string::npos, text.find(t[1].substr(0, 20))) << text;
  CloseBox(box);
  Sleep(300);
  EXPECT_EQ(nullptr, WaitForWindow(q_.pi.dwProcessId, false, 100));
  PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, q_.WaitExit(15000));
}

TEST_F(MenuCommands, RebuildAsksFirstAndHidesBackups) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  WriteFileBytes(dir_ + "QRN001.BAK", DemoData());
  WriteFileBytes(dir_ + "QRN002.B17", DemoData());
  HWND picker = Command(101);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ(t_[26], TextOf(picker));
  const std::vector<std::string> items = PickerItems(picker);
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), "QRN001.B01"));
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), "QRN002.B17"));
  EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), "QRN001.BAK"));
  ChooseDatabase(picker, "QRN001.B01");
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Rebuild", TextOf(box)) << "the command, without its marks";
  EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "QRN001.B01")) << "nothing before the answer";
  PressBoxButton(box, "&Rebuild");
  WaitIdle();
  // The demo data's damage is cut out: the report says so in a box.
  box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box);
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(MakeRecord("third member", "GAMMA") + MakeRecord("second member", "BETA") +
                MakeRecord("first member", "ALPHA"),
            ReadFileBytes(dir_ + "QRN001.B01"));
  EXPECT_EQ(3u, ReadIndex(dir_ + "QRN001.I01").size());
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 200)) << "no more boxes";
}

TEST_F(MenuCommands, CancellingChangesNothing) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  const std::string status = StatusText(main_);
  // At the picker, for every command.
  for (int id : {101, 102, 201, 202, 203, 204}) {
    HWND picker = Command(id);
    ASSERT_NE(nullptr, picker) << id;
    PressPickerButton(picker, 1);
    ASSERT_TRUE(WaitNoPicker(q_.pi.dwProcessId, 15000)) << id;
    EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 100)) << id;
    EXPECT_EQ(status, StatusText(main_)) << id;
  }
  // At the rebuild's question.
  ChooseDatabase(Command(101), "QRN001.B01");
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box);
  PressBoxButton(box, "Cancel");
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  WaitIdle();
  EXPECT_EQ(status, StatusText(main_));
  EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "QRN001.B01"));
  EXPECT_FALSE(FileExists(dir_ + "QRN001.I01"));
}

TEST_F(MenuCommands, ReindexLeavesTheDataFile) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  HWND picker = Command(102);
  ASSERT_NE(nullptr, picker);
  ChooseDatabase(picker, "QRN001.B01");
  WaitIdle();
  // The report comes in a box under the command's name.
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Re-index", TextOf(box));
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "QRN001.B01"));
  EXPECT_EQ(3u, ReadIndex(dir_ + "QRN001.I01").size());
}

TEST_F(MenuCommands, FailedRebuildShowsOneBox) {
  WriteFileBytes(dir_ + "QRN001.B01", std::string(500, 'q'));  // no record: code 18
  HWND box = RebuildFromMenu("QRN001.B01");
  ASSERT_NE(nullptr, box);
  const std::string text = BoxText(box);
  // The database by name, what went wrong, the step as a detail.
  const std::string head = dir_ + "QRN001.B01" + t_[29] + "\r\n";
  EXPECT_EQ(head, text.substr(0, head.size())) << text;
  EXPECT_NE(std::string::npos, text.find(t_[35] + "3" + t_[36] + "18")) << text;
  EXPECT_EQ("Rebuild", TextOf(box));
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(std::string(500, 'q'), ReadFileBytes(dir_ + "QRN001.B01"));
}

// The four library commands in turn on one library, each from the menu
// through its two pickers.
TEST_F(MenuCommands, LibraryMembersAddExtractDeleteUpdate) {
  WriteFileBytes(dir_ + "QRN100.B01", "");
  WriteFileBytes(dir_ + "ALPHA.TXT", "alpha's content");
  WriteFileBytes(dir_ + "BETA.TXT", std::string(70000, 'b'));
  WriteFileBytes(dir_ + "GAMMA.DAT", "gamma");

  // Add three files.
  HWND picker = Command(201);
  ASSERT_NE(nullptr, picker);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ(Upper(t_[11] + dir_ + "QRN100.B01"), Upper(TextOf(picker)));
  EXPECT_NE(nullptr, ChildOfClass(picker, "vtBff")) << "a folder tree";
  PickItems(picker, {"ALPHA.TXT", "BETA.TXT", "GAMMA.DAT"});
  PressPickerButton(picker, 2);
  WaitIdle();
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 100));
  auto index = ReadIndex(dir_ + "QRN100.I01");
  ASSERT_EQ(3u, index.size());
  EXPECT_EQ(1u, index.count("ALPHA.TXT   "));

  // Extract one member into the current folder, where it is missing.
  DeleteFileA((dir_ + "BETA.TXT").c_str());
  picker = Command(202);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ(Upper(t_[17] + dir_ + "QRN100.B01"), Upper(TextOf(picker)));
  std::vector<std::string> keys = PickerItems(picker);
  EXPECT_EQ((std::vector<std::string>{"ALPHA.TXT", "BETA.TXT", "GAMMA.DAT"}), keys);
  PickItems(picker, {"BETA.TXT"});
  PressPickerButton(picker, 2);
  WaitIdle();
  EXPECT_TRUE(std::string(70000, 'b') == ReadFileBytes(dir_ + "BETA.TXT"));

  // Delete one: its picker is the compact one, with no tree and no name box.
  picker = Command(203);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ(nullptr, ChildOfClass(picker, "vtBff"));
  EXPECT_EQ(nullptr, GetDlgItem(picker, 4)) << "no name box";
  PickItems(picker, {"GAMMA.DAT"});
  PressPickerButton(picker, 2);
  HWND question = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, question);
  PressBoxButton(question, "&Delete");
  WaitIdle();
  index = ReadIndex(dir_ + "QRN100.I01");
  EXPECT_EQ(2u, index.size());
  EXPECT_EQ(0u, index.count("GAMMA.DAT   "));

  // Update one from the changed file beside it.
  WriteFileBytes(dir_ + "ALPHA.TXT", "alpha, changed");
  picker = Command(204);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  PickItems(picker, {"ALPHA.TXT"});
  PressPickerButton(picker, 2);
  WaitIdle();
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 100));

  // Extracting it again gives the new content; nothing failed on the way.
  DeleteFileA((dir_ + "ALPHA.TXT").c_str());
  picker = Command(202);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ((std::vector<std::string>{"ALPHA.TXT", "BETA.TXT"}), PickerItems(picker));
  PickItems(picker, {"ALPHA.TXT"});
  PressPickerButton(picker, 2);
  WaitIdle();
  EXPECT_EQ("alpha, changed", ReadFileBytes(dir_ + "ALPHA.TXT"));
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 100));
}

TEST_F(MenuCommands, SecondOfThreeMembersFailsAlone) {
  WriteFileBytes(dir_ + "QRN100.B01", "");
  WriteFileBytes(dir_ + "A1.TXT", "one");
  WriteFileBytes(dir_ + "B2_NAME_TOO_LONG.TXT", "two");  // more than 12 bytes
  WriteFileBytes(dir_ + "C3.TXT", "three");
  HWND picker = Command(201);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  PickItems(picker, {"A1.TXT", "B2_NAME_TOO_LONG.TXT", "C3.TXT"});
  PressPickerButton(picker, 2);
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
  ASSERT_NE(nullptr, box);
  // The picker starts in QRN's current folder and hands back full names.
  const std::string second = dir_ + "B2_NAME_TOO_LONG.TXT";
  // While its box is up, the status line names the member that failed.
  EXPECT_TRUE(Upper(StatusText(main_)) == Upper(second)) << StatusText(main_);
  const std::string text = BoxText(box);
  EXPECT_EQ(Upper(t_[28] + second + t_[29]),
            Upper(text.substr(0, (t_[28] + second + t_[29]).size())))
      << text;
  EXPECT_NE(std::string::npos, text.find(t_[48])) << "offers to stop the rest: " << text;
  EXPECT_EQ("Add files", TextOf(box));
  auto index = ReadIndex(dir_ + "QRN100.I01");
  EXPECT_EQ(1u, index.count("A1.TXT      ")) << "the first ran before";
  EXPECT_EQ(0u, index.count("C3.TXT      ")) << "the third waits for the box";
  PressBoxButton(box, "&Go on");
  // At the end, one box lists what failed, with its code.
  HWND first = box;
  DWORD end = GetTickCount() + 30000;
  do {
    Sleep(50);
    box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 0);
  } while ((!box || box == first || !IsWindow(box)) && static_cast<int>(end - GetTickCount()) > 0);
  ASSERT_NE(nullptr, box);
  ASSERT_NE(first, box);
  const std::string summary = BoxText(box);
  EXPECT_EQ(0u, summary.find("2 of 3 files added to " + dir_ + "QRN100.B01.\r\n1" + t_[131]))
      << summary;
  // Each failure on a line of its own, with the limit the name passed.
  EXPECT_NE(std::string::npos,
            summary.find("\r\nB2_NAME_TOO_LONG.TXT: A member's name (its file name) is at most 12"))
      << summary;
  EXPECT_EQ(std::string::npos, summary.find("C3.TXT")) << summary;
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 200)) << "no more boxes";
  index = ReadIndex(dir_ + "QRN100.I01");
  EXPECT_EQ(2u, index.size());
  EXPECT_EQ(1u, index.count("C3.TXT      "));
  EXPECT_EQ("2 of 3 files added to QRN100.B01.", StatusText(main_));
}

// For the screenshot script: act on a QRN that is running, or print where
// its main window, its box or its picker is ("WxH+X+Y", as ImageMagick
// crops). --escape presses Escape in the main window; --command N sends a
// menu command; --pick NAME... chooses list items
// of the open picker and accepts; --cancel presses the picker's first button;
// --press CAPTION presses a box's button.
int PrintRect(HWND target) {
  if (!target) return 1;
  RECT r;
  GetWindowRect(target, &r);
  std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
  return 0;
}

int ActOnRunning(const std::vector<std::string>& args) {
  HWND main = FindWindowA("KELSDI", nullptr);
  // A box before the main window (a command line not understood).
  if (!main && args[0] == "--rect-box") return PrintRect(FindWindowA("VTMSGBOX", nullptr));
  if (!main) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  const std::string& what = args[0];
  if (what == "--about") PostMessageA(main, WM_SYSCOMMAND, 0, 0);
  if (what == "--close") PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  if (what == "--escape") {
    Foreground(main);
    Key(VK_ESCAPE);
  }
  if (what == "--command" && args.size() == 2) {
    PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(std::stoi(args[1])), 0);
  }
  if (what == "--rect-main") return PrintRect(main);
  if (what == "--rect-box") return PrintRect(WaitForClass(pid, "VTMSGBOX", 0));
  HWND picker = Picker(pid);
  if (what == "--rect-picker") return PrintRect(picker ? GetAncestor(picker, GA_ROOT) : nullptr);
  if (what == "--pick" && picker) {
    PickItems(picker, std::vector<std::string>(args.begin() + 1, args.end()));
    PressPickerButton(picker, 2);
  }
  if (what == "--cancel" && picker) PressPickerButton(picker, 1);
  if (what == "--press" && args.size() == 2) {
    HWND box = WaitForClass(pid, "VTMSGBOX", 0);
    if (!box) return 1;
    PressBoxButton(box, args[1]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]).rfind("--", 0) == 0 &&
      std::string(argv[1]).rfind("--gtest", 0) != 0) {
    return ActOnRunning(std::vector<std::string>(argv + 1, argv + argc));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
