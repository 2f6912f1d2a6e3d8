// The pickers of the real QRN.EXE worked with keys and clicks sent through
// the system's input queue, as a user works them: Enter in a list of
// several, the name box after a change of folder, a double click on a
// picker's button, the keyboard alone (Alt and a button's letter, Enter from
// the folder tree, where the focus starts, Tab round every control, the
// keys after a picker closes), and nothing chosen for the user.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "jobs/member.h"
#include "tests/e2e/drive.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

// The window with the keyboard focus in QRN's thread.
HWND FocusOf(HWND w) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// A click on list item k with Ctrl held, in one batch of input.
void CtrlClickItem(HWND list, int k) {
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
  POINT p{item.left + 8, (item.top + item.bottom) / 2};
  ClientToScreen(list, &p);
  Send({MouseInput(p, 0)});
  Send({KeyInput(VK_CONTROL, false), MouseInput(p, MOUSEEVENTF_LEFTDOWN),
        MouseInput(p, MOUSEEVENTF_LEFTUP), KeyInput(VK_CONTROL, true)});
  // Two clicks on one item are never a double click.
  Sleep(GetDoubleClickTime() + 50);
}

class PickerDrive : public MenuCommands {
 protected:
  // A library QRN100.B01 in the test's folder holding the named files as
  // members; the files themselves are gone from the folder afterwards.
  void MakeLibrary(const std::vector<std::string>& names) {
    WriteFileBytes(dir_ + "QRN100.B01", "");
    for (const std::string& name : names) {
      WriteFileBytes(dir_ + name, "content of " + name);
      ASSERT_EQ(0, qBtMmLib((dir_ + "QRN100.B01").c_str(), (dir_ + name).c_str(), kMemberAdd))
          << name;
      ASSERT_TRUE(DeleteFileA((dir_ + name).c_str())) << name;
    }
  }
  // The member picker (or the add picker) of a library command on
  // QRN100.B01, once it has settled (its folder tree opens the folder after
  // the picker shows).
  HWND MemberPicker(int command) {
    HWND picker = Command(command);
    if (!picker) return nullptr;
    ChooseDatabase(picker, "QRN100.B01");
    picker = NextPicker(picker);
    Settle(picker);
    return picker;
  }
  // The re-index command's picker over a folder holding QRN001.B01, once
  // it has settled.
  HWND ReindexPicker() {
    WriteFileBytes(dir_ + "QRN001.B01", DemoData());
    HWND picker = Command(102);
    if (picker) Settle(picker);
    return picker;
  }
  // Waits until the picker's thread has taken everything queued for it.
  static void Settle(HWND picker) {
    DWORD_PTR r = 0;
    for (int i = 0; picker && i < 2; ++i) {
      SendMessageTimeoutA(picker, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &r);
      Sleep(100);
    }
  }
  // Gives the focus to the window of the picker for which is_target holds,
  // with Tab as a user would; false when Tab never reaches it.
  template <typename Pred>
  bool TabTo(HWND picker, Pred is_target) {
    Foreground(picker);
    for (int i = 0; i < 12; ++i) {
      if (is_target(FocusOf(picker))) return true;
      Key(VK_TAB);
    }
    return is_target(FocusOf(picker));
  }
  // Closes the box that answered in the picker and says what it said.
  std::string CloseAnswer() {
    HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 10000);
    if (!box) return "(no box)";
    const std::string said = BoxText(box);
    CloseBox(box);
    WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 10000);
    return said;
  }
};

// --- Enter in a list of several -------------------------------------------------

struct EnterCase {
  const char* name;
  std::vector<int> clicked;  // items clicked with Ctrl held, in turn
  std::vector<std::string> extracted;
};

const EnterCase kEnterCases[] = {
    {"three", {0, 2, 3}, {"A1.TXT", "C3.TXT", "D4.TXT"}},
    {"one", {1}, {"B2.TXT"}},
    // A Ctrl click on the chosen item takes it out again: the caret stays
    // on it with nothing selected.
    {"none", {0, 0}, {}},
};

class EnterInList : public PickerDrive, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterInList, ExtractsTheWholeSelectionOrNothing) {
  const EnterCase& c = GetParam();
  const std::vector<std::string> members = {"A1.TXT", "B2.TXT", "C3.TXT", "D4.TXT"};
  MakeLibrary(members);
  HWND picker = MemberPicker(202);
  ASSERT_NE(nullptr, picker);
  HWND list = GetDlgItem(picker, 2);
  Foreground(picker);
  for (int k : c.clicked) CtrlClickItem(list, k);
  ASSERT_EQ(list, FocusOf(picker)) << "the clicks leave the focus on the list";
  std::vector<int> selected;
  for (int k = 0; k < 4; ++k) {
    if (SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(k), 0) > 0) selected.push_back(k);
  }
  std::vector<int> expected_selection = c.clicked;
  if (c.extracted.empty()) expected_selection.clear();
  ASSERT_EQ(expected_selection, selected) << "the clicks selected";
  Key(VK_RETURN);
  if (c.extracted.empty()) {
    Sleep(1000);
    EXPECT_EQ(picker, Picker(q_.pi.dwProcessId)) << "Enter with nothing selected does nothing";
    PressPickerButton(picker, 1);
  }
  WaitIdle();
  for (const std::string& name : members) {
    const bool wanted =
        std::find(c.extracted.begin(), c.extracted.end(), name) != c.extracted.end();
    EXPECT_EQ(wanted, FileExists(dir_ + name)) << name;
  }
  EXPECT_EQ(nullptr, WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 100));
}

INSTANTIATE_TEST_SUITE_P(Table, EnterInList, ::testing::ValuesIn(kEnterCases),
                         [](const ::testing::TestParamInfo<EnterCase>& p) {
                           return std::string(p.param.name);
                         });

// A double click on an item still takes just that item.
TEST_F(PickerDrive, DoubleClickExtractsJustTheItemClicked) {
  MakeLibrary({"A1.TXT", "B2.TXT", "C3.TXT"});
  HWND picker = MemberPicker(202);
  ASSERT_NE(nullptr, picker);
  HWND list = GetDlgItem(picker, 2);
  Foreground(picker);
  ClickListItem(list, 0, {VK_CONTROL});
  RECT item = {};
  SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  POINT p{item.left + 8, (item.top + item.bottom) / 2};
  ClientToScreen(list, &p);
  ClickAt(p, 2);
  WaitIdle();
  EXPECT_FALSE(FileExists(dir_ + "A1.TXT"));
  EXPECT_FALSE(FileExists(dir_ + "B2.TXT"));
  EXPECT_TRUE(FileExists(dir_ + "C3.TXT"));
}

// Over a library's members the Show box changes nothing: it is not shown.
// The database picker before it keeps its own.
TEST_F(PickerDrive, MemberPickerHasNoShowBox) {
  MakeLibrary({"A1.TXT"});
  HWND picker = Command(202);
  ASSERT_NE(nullptr, picker);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(picker, 3))) << "the database picker's Show box";
  ChooseDatabase(picker, "QRN100.B01");
  picker = NextPicker(picker);
  ASSERT_NE(nullptr, picker);
  EXPECT_EQ((std::vector<std::string>{"A1.TXT"}), PickerItems(picker));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(picker, 3))) << "the member picker's Show box";
  PressPickerButton(picker, 1);
  WaitIdle();
}

// --- the name box -----------------------------------------------------------------------

// Moving to a folder without databases empties the name box, and accepting
// there is answered instead of acting on the previous folder's database.
TEST_F(PickerDrive, NameBoxFollowsTheFolder) {
  WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  ASSERT_TRUE(CreateDirectoryA((dir_ + "EMPTY").c_str(), nullptr));
  HWND picker = Command(102);
  ASSERT_NE(nullptr, picker);
  Settle(picker);
  HWND name = GetDlgItem(picker, 4);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ("", TextOf(name)) << "nothing is chosen for the user";
  Foreground(picker);
  Key(VK_DOWN);  // the first database
  EXPECT_EQ(Upper(" " + dir_ + "QRN001.B01"), Upper(TextOf(name)));
  HWND tree = ChildOfClass(picker, "vtBff");
  ASSERT_NE(nullptr, tree);
  ASSERT_TRUE(TabTo(picker, [tree](HWND f) { return f && (f == tree || IsChild(tree, f)); }));
  Key(VK_RIGHT);  // opens the current folder
  Key(VK_DOWN);   // its only sub-folder
  DWORD end = GetTickCount() + 5000;
  while (!PickerItems(picker).empty() && static_cast<int>(end - GetTickCount()) > 0) Sleep(50);
  EXPECT_TRUE(PickerItems(picker).empty()) << "the empty folder is listed";
  EXPECT_EQ("", TextOf(name)) << "the name box names nothing";
  Click(GetDlgItem(picker, 6));
  const std::string said = CloseAnswer();
  EXPECT_NE(std::string::npos, said.find("Nothing is chosen")) << said;
  EXPECT_EQ(picker, Picker(q_.pi.dwProcessId)) << "the picker stays";
  PressPickerButton(picker, 1);
  WaitIdle();
  EXPECT_FALSE(FileExists(dir_ + "QRN001.I01")) << "the previous folder's database was left alone";
}

// --- a double click on a picker's button ---------------------------------------------

// The second click of a double click on a button that ends the picker is
// not taken by whatever lies under the button once the picker has gone:
// QRN's own close button, say.
class ButtonDoubleClick : public PickerDrive, public ::testing::WithParamInterface<int> {};

TEST_P(ButtonDoubleClick, LeavesQrnRunning) {
  HWND picker = ReindexPicker();
  ASSERT_NE(nullptr, picker);
  Foreground(picker);
  Key(VK_DOWN);  // chooses the database
  ClickAt(CentreOf(GetDlgItem(picker, 4 + GetParam())), 2);
  WaitIdle();
  Sleep(500);
  EXPECT_EQ(STILL_ACTIVE, q_.WaitExit(0)) << "QRN is still running";
  EXPECT_TRUE(IsWindowVisible(main_));
  EXPECT_EQ(GetParam() == 2, FileExists(dir_ + "QRN001.I01"));
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonDoubleClick, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 1 ? std::string("cancel") : std::string("accept");
                         });

// --- the keyboard alone -----------------------------------------------------------------

// The tab stop (a direct child of the picker) that holds the focus.
HWND FocusedControl(HWND picker) {
  HWND f = FocusOf(picker);
  while (f && GetParent(f) && GetParent(f) != picker) f = GetParent(f);
  return f && GetParent(f) == picker ? f : nullptr;
}

// Alt and the underlined letter of a database picker's accepting button
// takes the database chosen with the arrow key.
struct LetterCase {
  const char* name;
  int command;
  WORD letter;
};

const LetterCase kLetterCases[] = {
    {"rebuild", 101, 'R'},
    {"reindex", 102, 'I'},
    {"open", 202, 'O'},
};

class MarkedLetter : public PickerDrive, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(MarkedLetter, AcceptsTheChosenDatabase) {
  const LetterCase& c = GetParam();
  // The first database listed is the one taken.
  if (c.command == 202) {
    MakeLibrary({"A1.TXT"});
  } else {
    WriteFileBytes(dir_ + "QRN001.B01", DemoData());
  }
  HWND picker = Command(c.command);
  ASSERT_NE(nullptr, picker);
  Settle(picker);
  Foreground(picker);
  Key(VK_DOWN);
  Key(c.letter, {VK_MENU});
  if (c.command == 101) {
    // The question before a rebuild.
    HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 10000);
    ASSERT_NE(nullptr, box) << "Alt+R started the rebuild";
    CloseBox(box);
  } else if (c.command == 202) {
    HWND members = NextPicker(picker);
    ASSERT_NE(nullptr, members) << "Alt+O opened the library";
    Settle(members);
    EXPECT_EQ((std::vector<std::string>{"A1.TXT"}), PickerItems(members));
    PressPickerButton(members, 1);
  }
  WaitIdle();
  if (c.command == 102) {
    EXPECT_TRUE(FileExists(dir_ + "QRN001.I01")) << "Alt+I re-indexed";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MarkedLetter, ::testing::ValuesIn(kLetterCases),
                         [](const ::testing::TestParamInfo<LetterCase>& p) {
                           return std::string(p.param.name);
                         });

// The focus starts in the list with nothing chosen; the first arrow chooses
// the first database, and Enter in the folder tree takes what the name box
// shows.
TEST_F(PickerDrive, FocusStartsOnTheListAndEnterInTheTreeAccepts) {
  WriteFileBytes(dir_ + "QRN002.B01", DemoData());
  HWND picker = ReindexPicker();
  ASSERT_NE(nullptr, picker);
  HWND list = GetDlgItem(picker, 2);
  EXPECT_EQ(list, FocusOf(picker)) << "the focus starts on the list";
  EXPECT_EQ(LB_ERR, SendMessageA(list, LB_GETCURSEL, 0, 0)) << "nothing chosen";
  Foreground(picker);
  Key(VK_DOWN);
  EXPECT_EQ(0, SendMessageA(list, LB_GETCURSEL, 0, 0)) << "the first arrow: the first database";
  HWND tree = ChildOfClass(picker, "vtBff");
  ASSERT_TRUE(TabTo(picker, [tree](HWND f) { return f && (f == tree || IsChild(tree, f)); }));
  Key(VK_RETURN);
  WaitIdle();
  EXPECT_TRUE(FileExists(dir_ + "QRN001.I01")) << "Enter in the tree re-indexed the first";
  EXPECT_FALSE(FileExists(dir_ + "QRN002.I01"));
}

// Tab and Shift+Tab go round every control that takes the keyboard.
TEST_F(PickerDrive, TabReachesEveryControl) {
  HWND picker = ReindexPicker();
  ASSERT_NE(nullptr, picker);
  Foreground(picker);
  const std::vector<HWND> order = {GetDlgItem(picker, 2), GetDlgItem(picker, 3),
                                   GetDlgItem(picker, 5), GetDlgItem(picker, 6),
                                   ChildOfClass(picker, "vtBff")};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], FocusedControl(picker)) << "after " << i << " Tabs";
    Key(VK_TAB);
  }
  EXPECT_EQ(order[0], FocusedControl(picker)) << "round again";
  Key(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(order.back(), FocusedControl(picker)) << "Shift+Tab goes back";
  PressPickerButton(picker, 1);
  WaitIdle();
}

// However a picker closes, the next key works on QRN's window at once: the
// first Alt+F4 closes QRN.
struct CloseCase {
  const char* name;
  int how;  // 0 Escape, 1 a click on Cancel, 2 Alt+F4 on the picker
};

const CloseCase kCloseCases[] = {{"escape", 0}, {"cancel_click", 1}, {"alt_f4", 2}};

class KeysAfterClose : public PickerDrive, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(KeysAfterClose, FirstAltF4ClosesQrn) {
  HWND picker = ReindexPicker();
  ASSERT_NE(nullptr, picker);
  Foreground(picker);
  if (GetParam().how == 0) Key(VK_ESCAPE);
  if (GetParam().how == 1) Click(GetDlgItem(picker, 5));
  if (GetParam().how == 2) Key(VK_F4, {VK_MENU});
  ASSERT_TRUE(WaitNoPicker(q_.pi.dwProcessId, 10000));
  Sleep(300);
  Key(VK_F4, {VK_MENU});
  EXPECT_EQ(0u, q_.WaitExit(5000)) << "the first Alt+F4 closed QRN";
}

INSTANTIATE_TEST_SUITE_P(Table, KeysAfterClose, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& p) {
                           return std::string(p.param.name);
                         });

// The add picker chooses no file for the user: Enter at once is answered,
// and nothing is added.
TEST_F(PickerDrive, AddPickerChoosesNothing) {
  MakeLibrary({"A1.TXT"});
  WriteFileBytes(dir_ + "B2.TXT", "b");
  HWND picker = MemberPicker(201);
  ASSERT_NE(nullptr, picker);
  HWND list = GetDlgItem(picker, 2);
  EXPECT_FALSE(PickerItems(picker).empty());
  EXPECT_EQ(0, SendMessageA(list, LB_GETSELCOUNT, 0, 0)) << "nothing is chosen";
  EXPECT_EQ(list, FocusOf(picker));
  Foreground(picker);
  Key(VK_RETURN);
  Sleep(1000);
  EXPECT_EQ(picker, Picker(q_.pi.dwProcessId)) << "Enter with nothing chosen does nothing";
  PressPickerButton(picker, 1);
  WaitIdle();
  std::vector<MemberInfo> members;
  ASSERT_EQ(0, qBtMmList((dir_ + "QRN100.B01").c_str(), members));
  ASSERT_EQ(1u, members.size()) << "nothing was added";
  EXPECT_EQ("A1.TXT", members[0].key);
}

}  // namespace
