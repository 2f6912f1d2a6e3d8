// The main window guarding the user's data: the delete question, failure
// boxes that name the file, the report after a job, stopping a job, and
// close requests from other programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "datafile/record.h"
#include "tests/e2e/drive.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

class WindowGuards : public MenuCommands {
 protected:
  // A library of three members, made through the window's Add command.
  void MakeLibrary() {
    WriteFileBytes(dir_ + "QRN100.B01", "");
    for (const char* name : {"ALPHA.TXT", "BETA.TXT", "GAMMA.DAT"}) {
      WriteFileBytes(dir_ + name, std::string("content of ") + name);
    }
    HWND picker = Command(201);
    ASSERT_NE(nullptr, picker);
    ChooseDatabase(picker, "QRN100.B01");
    picker = NextPicker(picker);
    ASSERT_NE(nullptr, picker);
    PickItems(picker, {"ALPHA.TXT", "BETA.TXT", "GAMMA.DAT"});
    PressPickerButton(picker, 2);
    WaitIdle();
    ASSERT_EQ(3u, ReadIndex(dir_ + "QRN100.I01").size());
  }
  // Chooses members in the delete command's picker and returns its question.
  HWND DeleteQuestion(const std::vector<std::string>& members) {
    HWND picker = Command(203);
    ChooseDatabase(picker, "QRN100.B01");
    picker = NextPicker(picker);
    if (!picker) return nullptr;
    PickItems(picker, members);
    PressPickerButton(picker, 2);
    return WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  }
  // A database big enough that a rebuild lasts a while.
  std::string BigData() {
    std::string data;
    const std::string payload(1000, 'p');
    for (int i = 0; i < 60000; ++i) data += MakeRecord(payload, "K" + std::to_string(i));
    return data;
  }
};

// Delete names how many members and which, with Cancel first; only the
// accepting answer deletes.
TEST_F(WindowGuards, DeleteAsksFirstNamingTheMembers) {
  MakeLibrary();
  const std::string index = ReadFileBytes(dir_ + "QRN100.I01");
  HWND box = DeleteQuestion({"ALPHA.TXT", "GAMMA.DAT"});
  ASSERT_NE(nullptr, box);
  const std::string text = BoxText(box);
  EXPECT_EQ(0u, text.find(t_[37] + "2" + t_[55] + t_[38])) << text;
  EXPECT_NE(std::string::npos, text.find("ALPHA.TXT")) << text;
  EXPECT_NE(std::string::npos, text.find("GAMMA.DAT")) << text;
  EXPECT_EQ(std::string::npos, text.find("BETA.TXT")) << text;
  EXPECT_EQ("Delete members", TextOf(box));
  PressBoxButton(box, "Cancel");
  WaitIdle();
  EXPECT_EQ(index, ReadFileBytes(dir_ + "QRN100.I01")) << "cancelled: nothing deleted";

  box = DeleteQuestion({"ALPHA.TXT", "GAMMA.DAT"});
  ASSERT_NE(nullptr, box);
  PressBoxButton(box, "&Delete");
  WaitIdle();
  const auto left = ReadIndex(dir_ + "QRN100.I01");
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(1u, left.count("BETA.TXT    "));
}

// The add picker leaves out the library's own data and index files: added,
// they could only fail.
TEST_F(WindowGuards, TheAddPickerLeavesOutTheLibrarysOwnFiles) {
  MakeLibrary();
  HWND picker = Command(201);
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  std::vector<std::string> items = PickerItems(picker);
  for (std::string& item : items) item = Upper(item);
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), "ALPHA.TXT"));
  EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), "QRN100.B01"));
  EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), "QRN100.I01"));
  PressPickerButton(picker, 1);
  WaitIdle();
}

// Another program holds the data file: the box says which file is in use
// and what to do, under the command's name.
TEST_F(WindowGuards, ALockedDatabaseIsNamedInTheBox) {
  const std::string data = dir_ + "QRN001.B01";
  WriteFileBytes(data, DemoData());
  HANDLE held = CreateFileA(data.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  HWND box = RebuildFromMenu("QRN001.B01");
  ASSERT_NE(nullptr, box);
  const std::string text = BoxText(box);
  EXPECT_EQ("Rebuild", TextOf(box));
  EXPECT_EQ(0u, text.find(data + t_[29] + "\r\n" + data + " is in use by another program."))
      << text;
  EXPECT_NE(std::string::npos, text.find("Nothing was changed")) << text;
  CloseBox(box);
  WaitIdle();
  CloseHandle(held);
  EXPECT_EQ(DemoData(), ReadFileBytes(data));
}

// After a rebuild the status line says what it did; damage it cut out is
// also told in a box, with where its bytes are kept.
TEST_F(WindowGuards, TheReportAfterARebuildOfADamagedDatabase) {
  const std::string data = dir_ + "QRN001.B01";
  WriteFileBytes(data, DemoData());
  HWND box = RebuildFromMenu("QRN001.B01");
  ASSERT_NE(nullptr, box);
  const std::string text = BoxText(box);
  EXPECT_EQ("Rebuild", TextOf(box));
  EXPECT_EQ(0u, text.find(data +
                          " rebuilt.\r\n3 records kept; 1 deleted record and 0 older "
                          "versions dropped.\r\n2 damaged stretches (44 bytes) cut out "
                          "and kept in " +
                          dir_))
      << text;
  EXPECT_NE(std::string::npos, text.find(t_[53].substr(0, 30))) << text;
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ("QRN001.B01 rebuilt: 3 records kept.", StatusText(main_));
}

// Escape during a rebuild asks; stopping leaves data file and index byte for
// byte as they were. A close request during a job asks too, and after a stop
// QRN ends.
TEST_F(WindowGuards, AStoppedRebuildLeavesTheDatabaseAsItWas) {
  const std::string data = dir_ + "QRN001.B01", index = dir_ + "QRN001.I01";
  WriteFileBytes(data, BigData());
  WriteFileBytes(index, "an old index");
  const std::string before = ReadFileBytes(data);
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "close request" : "Escape");
    ChooseDatabase(Command(101), "QRN001.B01");
    HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
    ASSERT_NE(nullptr, box);
    PressBoxButton(box, "&Rebuild");
    ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
    if (by_close) {
      PostMessageA(main_, WM_CLOSE, 0, 0);
    } else {
      Foreground(main_);
      Key(VK_ESCAPE);
    }
    box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(t_[45], BoxText(box));
    PressBoxButton(box, "&Stop");
    if (by_close) {
      EXPECT_EQ(0u, q_.WaitExit(30000)) << "QRN ends after the stop";
    } else {
      WaitIdle();
      EXPECT_NE(std::string::npos, StatusText(main_).find(t_[52])) << StatusText(main_);
    }
    EXPECT_TRUE(before == ReadFileBytes(data));
    EXPECT_EQ("an old index", ReadFileBytes(index));
    EXPECT_FALSE(FileExists(dir_ + "QRNTMP.B01"));
  }
}

// Keys and clicks that arrive while a job runs are not acted on after it:
// here Alt+D, Enter, which would start the next rebuild.
TEST_F(WindowGuards, InputDuringAJobIsNotReplayedAfterIt) {
  WriteFileBytes(dir_ + "QRN001.B01", BigData());
  ChooseDatabase(Command(101), "QRN001.B01");
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box);
  PressBoxButton(box, "&Rebuild");
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  Foreground(main_);
  Key('D', {VK_MENU});
  Key(VK_RETURN);
  Click(ChildOfClass(main_, "VTMENU"));
  WaitIdle();
  EXPECT_EQ("QRN001.B01 rebuilt: 60,000 records kept.", StatusText(main_));
  box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box) << "the report";
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(nullptr, Picker(q_.pi.dwProcessId));
  Sleep(1000);
  EXPECT_EQ(nullptr, Picker(q_.pi.dwProcessId)) << "no command started after the job";
}

// WM_CLOSE from another program (End task, a scripted shutdown) ends QRN as
// its close button does, position saved.
TEST_F(WindowGuards, CloseFromAnotherProgramEndsQrn) {
  SetWindowPos(main_, nullptr, 61, 72, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Sleep(200);
  PostMessageA(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(0u, q_.WaitExit(15000));
  EXPECT_EQ(std::string("\x3D\x00\x48\x00", 4), ReadFileBytes(pos_file_));
}

}  // namespace

namespace {

// The pixels of the top rows of a window, read off the screen.
std::vector<COLORREF> CaptionPixels(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  std::vector<COLORREF> pixels;
  HDC screen = GetDC(nullptr);
  for (LONG y = r.top; y < r.top + 30; ++y) {
    for (LONG x = r.left; x < r.left + 60; ++x) pixels.push_back(GetPixel(screen, x, y));
  }
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Alt+Space opens the window's system menu; closing it leaves the caption
// as it was drawn, with the one icon of the skin.
TEST_F(WindowGuards, TheSystemMenuLeavesTheCaptionAsItWas) {
  Foreground(main_);
  Sleep(500);
  const std::vector<COLORREF> before = CaptionPixels(main_);
  Key(VK_SPACE, {VK_MENU});
  Sleep(700);
  Key(VK_ESCAPE);
  Sleep(300);
  Key(VK_ESCAPE);
  Sleep(700);
  EXPECT_TRUE(before == CaptionPixels(main_));
}

}  // namespace
