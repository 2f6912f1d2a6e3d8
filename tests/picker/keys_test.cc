// The picker's keyboard: its own tab order (also from inside the folder
// tree), Enter and Escape, and the engine's buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foldertree/foldertree.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

// The static makes CoInitialize run on the first call only. Later calls do nothing, and the result
// is not used.
void StartCom() {
  static const bool started = SUCCEEDED(CoInitialize(nullptr));
  (void)started;
}

// Every test starts with a.txt, b.txt and c.txt. TearDown checks that the owner window is enabled
// again once the picker has closed.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCom();
    ClearSettings();
    folder_ = MakeFiles(TestTempDir(), {"a.txt", "b.txt", "c.txt"});
  }
  void TearDown() override {
    EXPECT_TRUE(IsWindowEnabled(owner_.window));
    ClearSettings();
  }
  // The requests build on each other: Compact shows folder_ with "*.*" under the owner window,
  // Editing adds the name edit, and WithTree also adds the tree.
  PickRequest Compact() {
    PickRequest r = CompactRequest(folder_ + "*.*");
    r.owner = owner_.window;
    return r;
  }
  // The full layout without the tree: a name edit.
  PickRequest Editing() {
    PickRequest r = Compact();
    r.nameLabel = "Name";
    r.editMode = 1;
    return r;
  }
  PickRequest WithTree() {
    PickRequest r = Editing();
    r.treeLabel = "Folders";
    return r;
  }
  std::string folder_;
  OwnerWindow owner_{120, 90, 640, 480};
};

// A walk through the tab order: each key, then which stop has the focus.
struct Press {
  UINT key;
  bool shift;
  int32_t then;  // tab stop 1..n expected to have the focus afterwards
};

// Each press adds two steps: the key, then a check of the focused stop. A final step presses
// button 1 to close the picker, so three presses give seven steps.
std::vector<Step> Walk(const std::vector<Press>& presses) {
  std::vector<Step> steps;
  for (size_t i = 0; i < presses.size(); ++i) {
    const Press p = presses[i];
    steps.push_back([p] { PressKey(p.key, p.shift); });
    steps.push_back([p, i] { EXPECT_EQ(FocusedTabStop(), p.then) << "after press " << i; });
  }
  steps.push_back([] { PressButton(1); });
  return steps;
}

// With five stops, Tab from stop 5 wraps to stop 1, and Shift+Tab from stop 1 wraps to stop 5.
TEST_F(Keys, TabWalksTheCompactPickerAndWraps) {
  // list 1, filter 2, buttons 3 to 5.
  std::vector<Step> steps = {[] { EXPECT_EQ(FocusedTabStop(), 1) << "the list starts"; }};
  for (const Step& s : Walk({{VK_TAB, false, 2},
                             {VK_TAB, false, 3},
                             {VK_TAB, false, 4},
                             {VK_TAB, false, 5},
                             {VK_TAB, false, 1},
                             {VK_TAB, true, 5},
                             {VK_TAB, true, 4}})) {
    steps.push_back(s);
  }
  PickOutcome out = RunPicker(Compact(), steps);
  EXPECT_EQ(out.result, 1);
}

// Stops count from 1. Tree, list, filter and name edit come first, then buttons 1 to 3 at stops 5
// to 7. tabCount equals the last stop.
TEST_F(Keys, TabOrderFollowsTheControlsAsMade) {
  RunPicker(WithTree(), {[] {
                           const PickerSession& s = Session();
                           ASSERT_EQ(s.tabCount, 7);
                           EXPECT_EQ(s.tabStops[1], s.folderTree);
                           EXPECT_EQ(s.tabStops[2], s.fileList);
                           EXPECT_EQ(s.tabStops[3], s.filterBox);
                           EXPECT_EQ(s.tabStops[4], s.nameBox);
                           for (int k = 1; k <= 3; ++k)
                             EXPECT_EQ(s.tabStops[4 + k], s.buttonHandles[k]);
                           EXPECT_EQ(GetFocus(), s.nameBox) << "editing starts in the name edit";
                         },
                         [] { PressButton(1); }});
}

TEST_F(Keys, TabFromInsideTheFolderTree) {
  // The focus is put on the tree view inside the folder-tree control, not on the control itself.
  std::vector<Step> steps = {[] {
    HWND inner = FolderTreeView();
    ASSERT_TRUE(inner);
    ASSERT_EQ(GetParent(inner), Session().folderTree);
    SetFocus(inner);
    EXPECT_EQ(GetFocus(), inner);
  }};
  // Shift+Tab from stop 1 wraps to stop 7, the last button.
  for (const Step& s : Walk({{VK_TAB, false, 2}, {VK_TAB, true, 1}, {VK_TAB, true, 7}})) {
    steps.push_back(s);
  }
  // Index 4 falls after the Shift+Tab back into the tree and before its stop check. The inner tree
  // view must hold the focus at that point.
  steps.insert(steps.begin() + 4, [] {
    EXPECT_EQ(GetFocus(), FolderTreeView()) << "the control hands the focus to its tree";
  });
  RunPicker(WithTree(), steps);
}

TEST_F(Keys, TabFromOutsideTheControls) {
  // With the focus on the picker window itself, Tab goes to the first stop and Shift+Tab to
  // tabCount - 1.
  RunPicker(Compact(), {[] { SetFocus(Session().pickerWindow); }, [] { PressKey(VK_TAB); },
                        [] {
                          EXPECT_EQ(FocusedTabStop(), 1) << "forwards: the first stop";
                          SetFocus(Session().pickerWindow);
                          PressKey(VK_TAB, true);
                        },
                        [] {
                          EXPECT_EQ(FocusedTabStop(), Session().tabCount - 1)
                              << "backwards: the last but one";
                          PressButton(1);
                        }});
}

TEST_F(Keys, EnterOnTheListAccepts) {
  PickOutcome out = RunPicker(Compact(), {[] {
                                SelectItems({1});
                                SetFocus(Session().fileList);
                                PressKey(VK_RETURN);
                              }});
  // Result 2 means accepted, and the item text b.txt comes back as the name.
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "b.txt");
  EXPECT_EQ(out.name, "b.txt") << "the item's text is the name";
}

// Enter in a list of several takes the whole selection, in list order; with
// nothing selected (the caret alone on an item) it does nothing.
struct EnterCase {
  const char* name;
  std::vector<int> selected;
  int caret;  // the caret's item after the selection
  int32_t result;
  std::string chosen;  // names, each followed by "|"
};

// Selecting 0, 2, 1 returns a, b, c in list order. The caret on unselected item 2 still takes only
// a.txt. With none selected, Enter does nothing and the second step closes the picker with button
// 1.
const EnterCase kEnterCases[] = {
    {"three", {0, 2, 1}, 1, 2, "a.txt|b.txt|c.txt|"},
    {"one", {2}, 2, 2, "c.txt|"},
    {"caret on an unselected item", {0}, 2, 2, "a.txt|"},
    {"none", {}, 0, 1, ""},
};

class MultiEnter : public Keys, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(MultiEnter, TakesTheWholeSelectionOrNothing) {
  const EnterCase& c = GetParam();
  VTPICKMULTI(1);
  PickOutcome out = RunPicker(Compact(), {[&] {
                                            SelectItems(c.selected);
                                            SendMessageA(Session().fileList, LB_SETCARETINDEX,
                                                         static_cast<WPARAM>(c.caret), FALSE);
                                            SetFocus(Session().fileList);
                                            PressKey(VK_RETURN);
                                          },
                                          [] {
                                            // The picker is closed only if Enter left it running.
                                            if (Session().running) PressButton(1);
                                          }});
  EXPECT_EQ(out.result, c.result);
  std::string expected;
  // Expands "a.txt|c.txt|" into folder_ + "a.txt|" + folder_ + "c.txt|".
  for (size_t at = 0; at < c.chosen.size();) {
    const size_t bar = c.chosen.find('|', at);
    expected += folder_ + c.chosen.substr(at, bar - at) + "|";
    at = bar + 1;
  }
  if (c.result == 2) {
    EXPECT_EQ(out.selection, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MultiEnter, ::testing::ValuesIn(kEnterCases),
                         [](const ::testing::TestParamInfo<EnterCase>& p) {
                           return TestName(p.param.name);
                         });

// Enter accepts from every control but a button: what the name box shows
// (the chosen file, or in the name edit the typed name).
struct AcceptCase {
  // One Enter case: whether the picker is editing, the tab stop that gets the focus, and the name
  // expected after folder_.
  const char* name;
  bool editing;
  int32_t stop;  // the tab stop Enter is pressed in, 1..n
  const char* selection;
};

const AcceptCase kAcceptCases[] = {
    {"tree", false, 1, "b.txt"},       {"list", false, 2, "b.txt"},
    {"filter box", false, 3, "b.txt"}, {"name edit typed", true, 4, "typed"},
    {"tree typed", true, 1, "typed"},
};

class EnterAccepts : public Keys, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(EnterAccepts, WhatTheNameBoxShows) {
  const AcceptCase& c = GetParam();
  PickRequest r = c.editing ? WithTree() : Compact();
  // Both layouts get a tree and a name label, so stop 1 is always the tree. Only the editing rows
  // type text into the name edit.
  r.treeLabel = "Folders";
  r.nameLabel = "Name";
  PickOutcome out = RunPicker(r, {[&] {
                                SelectItems({1});
                                if (c.editing) SetWindowTextA(Session().nameBox, "typed");
                                SetFocus(Session().tabStops[static_cast<size_t>(c.stop)]);
                                PressKey(VK_RETURN);
                              }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + c.selection);
}

INSTANTIATE_TEST_SUITE_P(Table, EnterAccepts, ::testing::ValuesIn(kAcceptCases),
                         [](const ::testing::TestParamInfo<AcceptCase>& p) {
                           return TestName(p.param.name);
                         });

// Alt and a letter "&" marks: a button is pressed, a label's control gets
// the focus; a letter nobody marks does nothing.
TEST_F(Keys, MarkedLettersPressButtonsAndReachControls) {
  PickRequest r = WithTree();
  r.buttons = "Cancel|&Open|Re-&index";
  r.listLabel = "&Databases";
  r.treeLabel = "&Folders";
  r.nameLabel = "&Name";
  r.filterLabel = "&Show";
  // Each letter is paired with the stop it must reach, sent in either case. Bit 29 of lParam marks
  // the Alt key as held.
  const std::vector<std::pair<char, int32_t>> labels = {{'d', 2}, {'S', 3}, {'n', 4}, {'F', 1}};
  std::vector<Step> steps;
  for (const auto& [letter, stop] : labels) {
    steps.push_back([letter = letter] {
      PostMessageA(GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(letter), 1 << 29);
    });
    steps.push_back(
        [letter = letter, stop = stop] { EXPECT_EQ(FocusedTabStop(), stop) << "Alt+" << letter; });
  }
  steps.push_back([] { PostMessageA(GetFocus(), WM_SYSCHAR, 'z', 1 << 29); });
  steps.push_back([] {
    EXPECT_TRUE(Session().running) << "Alt+Z: no such letter";
    SelectItems({2});
    PostMessageA(GetFocus(), WM_SYSCHAR, 'I', 1 << 29);
  });
  PickOutcome out = RunPicker(r, steps);
  EXPECT_EQ(out.result, 3) << "Alt+I pressed the third button";
  EXPECT_EQ(out.selection, folder_ + "c.txt");
}

// The first arrow key in a list where nothing is chosen chooses the first
// item (the one with the focus mark), not the second.
TEST_F(Keys, FirstArrowChoosesTheFirstItem) {
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "several" : "one");
    // The second run uses a list of several, so its accepted selection ends in "|".
    if (multi) VTPICKMULTI(1);
    PickOutcome out = RunPicker(Compact(), {[] {
                                              ASSERT_EQ(GetFocus(), Session().fileList);
                                              EXPECT_TRUE(Session().selectionText.empty());
                                              PressKey(VK_DOWN);
                                            },
                                            [] { PressKey(VK_RETURN); }});
    EXPECT_EQ(out.result, 2);
    EXPECT_EQ(out.selection, folder_ + "a.txt" + (multi ? "|" : ""));
  }
}

// Escape is the cancelling button, from whichever control has the focus.
TEST_F(Keys, EscapeCancels) {
  // Escape is tried from stops 1, 2 and 4: the tree, the list and the name edit.
  for (int32_t stop : {1, 2, 4}) {
    SCOPED_TRACE(stop);
    PickOutcome out = RunPicker(WithTree(), {[stop] {
                                  SelectItems({1});
                                  SetFocus(Session().tabStops[static_cast<size_t>(stop)]);
                                  PressKey(VK_ESCAPE);
                                }});
    EXPECT_EQ(out.result, 1);
  }
}

// Without an accepting button Enter in the name edit accepts nothing;
// Escape still is the one button.
TEST_F(Keys, EnterAndEscapeUseOnlyButtonsThatExist) {
  PickRequest r = Editing();
  r.buttons = "Only";
  // With the single button "Only", Enter in the name edit leaves the picker open with the focus in
  // place, and Escape then returns 1.
  PickOutcome out = RunPicker(r, {[] { PressKey(VK_RETURN); },
                                  [] {
                                    EXPECT_TRUE(Session().running);
                                    EXPECT_EQ(GetFocus(), Session().nameBox);
                                    PressKey(VK_ESCAPE);
                                  }});
  EXPECT_EQ(out.result, 1);
}

TEST_F(Keys, NoButtonsAtAll) {
  PickRequest r = Compact();
  r.buttons = "";
  // With no buttons there are two stops. Escape leaves the picker running with the focus on stop
  // 1, and Enter on the list still returns 2.
  PickOutcome out = RunPicker(r, {[] {
                                    EXPECT_EQ(Session().tabCount, 2);
                                    PressKey(VK_ESCAPE);
                                  },
                                  [] {
                                    EXPECT_EQ(FocusedTabStop(), 1);
                                    SelectItems({0});
                                    SetFocus(Session().fileList);
                                    PressKey(VK_RETURN);
                                  }});
  EXPECT_EQ(out.result, 2) << "Enter on the list is button 2 even without buttons";
}

TEST_F(Keys, FilterOutsideAPickerLeavesKeysAlone) {
  MSG msg = {};
  msg.hwnd = owner_.window;
  msg.message = WM_KEYDOWN;
  for (UINT key : {VK_TAB, VK_RETURN, VK_ESCAPE}) {
    msg.wParam = key;
    // With no picker window, each of Tab, Enter and Escape on the owner returns 0, and so does a
    // null message.
    EXPECT_EQ(DLDIALOGMESSAGE(nullptr, &msg), 0);
  }
  EXPECT_EQ(DLDIALOGMESSAGE(nullptr, nullptr), 0);
}

}  // namespace
