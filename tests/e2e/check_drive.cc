// Database > Check on a damaged database: the report window read back
// through its children, the map in it answering the mouse, the files left
// as they were, and the rebuild started from the report.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/drive.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

class Check : public MenuCommands {
 protected:
  // QRN002.B01 with its damage and an index made by a re-index from the
  // menu, whose report is closed.
  void MakeIndexedDatabase() {
    WriteFileBytes(dir_ + "QRN002.B01", DemoData());
    ChooseDatabase(Command(102), "QRN002.B01");
    HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
    ASSERT_NE(nullptr, box);
    CloseBox(box);
    ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
    WaitIdle();
    ASSERT_TRUE(FileExists(dir_ + "QRN002.I01"));
  }
  // Check from the menu with the keyboard (Alt+D, C), the database chosen
  // in its picker; the report window that follows.
  HWND CheckFromMenu() {
    Foreground(main_);
    Key('D', {VK_MENU});
    Key('C');
    HWND picker = NextPicker(nullptr);
    if (!picker) return nullptr;
    ChooseDatabase(picker, "QRN002.B01");
    return WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
  }
  std::vector<std::string> Buttons(HWND box) {
    std::vector<std::string> out;
    for (HWND c : ChildWindows(box)) {
      if (ClassOf(c) == "Button") out.push_back(TextOf(c));
    }
    return out;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(Check, ReportsTheDatabaseWithItsMapAndChangesNothing) {
  MakeIndexedDatabase();
  const std::string data = ReadFileBytes(dir_ + "QRN002.B01");
  const std::string index = ReadFileBytes(dir_ + "QRN002.I01");
  HWND box = CheckFromMenu();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Check", TextOf(box));
  const std::string text = BoxText(box);
  for (const std::string& part :
       {dir_ + "QRN002.B01", std::string("Records a rebuild keeps: 3"),
        std::string("Deleted records: 1"), std::string("Older versions of a key: 0"),
        std::string("Damaged stretches: 2"),
        std::string("The index agrees with the data file (3 keys)"), std::string("Free space: "),
        std::string("A rebuild would")}) {
    EXPECT_TRUE(Has(text, part)) << part << " in " << text;
  }
  // The torn end and the stretch of 40 bytes between the first two records.
  EXPECT_TRUE(Has(text, "4 bytes: ")) << text;
  EXPECT_TRUE(Has(text, "40 bytes: ")) << text;
  EXPECT_EQ((std::vector<std::string>{"Close", "&Rebuild", "Re-&index"}), Buttons(box));
  HWND map = ChildOfClass(box, "VTMAPSTRIP");
  ASSERT_NE(nullptr, map);
  const std::string hint = WideTextOf(map);
  EXPECT_TRUE(Has(hint, "Point at the map")) << hint;
  // The mouse on the strip's first cell: the map says what it holds.
  RECT r;
  GetWindowRect(map, &r);
  Foreground(box);
  Send({MouseInput(POINT{r.left + 3, r.top + 12}, 0)});
  std::string said;
  for (int i = 0; i < 40 && (said = WideTextOf(map)) == hint; ++i) Sleep(50);
  EXPECT_NE(hint, said);
  EXPECT_TRUE(Has(said, "0")) << said;
  // Escape closes the report; nothing on disk has changed.
  Key(VK_ESCAPE);
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  WaitIdle();
  EXPECT_EQ(data, ReadFileBytes(dir_ + "QRN002.B01"));
  EXPECT_EQ(index, ReadFileBytes(dir_ + "QRN002.I01"));
}

TEST_F(Check, RebuildFromTheReportAsksThenRebuildsAndShowsTheMap) {
  MakeIndexedDatabase();
  HWND box = CheckFromMenu();
  ASSERT_NE(nullptr, box);
  PressBoxButton(box, "&Rebuild");
  // The rebuild's own question, under its caption.
  HWND question = nullptr;
  for (int i = 0; i < 300 && !question; ++i) {
    HWND w = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 0);
    if (w && w != box && IsWindow(w)) question = w;
    Sleep(50);
  }
  ASSERT_NE(nullptr, question);
  EXPECT_EQ("Rebuild", TextOf(question));
  EXPECT_TRUE(Has(BoxText(question), "QRN002.B01")) << BoxText(question);
  PressBoxButton(question, "&Rebuild");
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  HWND report = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 60000);
  ASSERT_NE(nullptr, report);
  EXPECT_EQ("Rebuild", TextOf(report));
  const std::string text = BoxText(report);
  EXPECT_TRUE(Has(text, "rebuilt")) << text;
  // The damage was cut out: the report shows the map of the file as it was.
  EXPECT_NE(nullptr, ChildOfClass(report, "VTMAPSTRIP"));
  CloseBox(report);
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  WaitIdle();
  // The live records, and nothing of the damage.
  const std::string sound = MakeRecord("first member", "ALPHA") +
                            MakeRecord("second member", "BETA") +
                            MakeRecord("third member", "GAMMA");
  EXPECT_EQ(ExpectedRebuild(sound), ReadFileBytes(dir_ + "QRN002.B01"));
}

}  // namespace
