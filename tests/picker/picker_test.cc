// The modal picker driven from timers inside its own loop: layouts and
// placement, titles, filters, the list, multiple selection, typed names,
// closing, and the owner afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/vttext.h"
#include "btree/qbt.h"
#include "foldertree/foldertree.h"
#include "skin/vtctl.h"
#include "skin/vtui.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

using Names = std::vector<std::string>;

// COM for the folder tree, once for the test program's thread.
void StartCom() {
  // The function-local static makes CoInitialize run only on the first call. The (void) cast just
  // marks the result as deliberately unused.
  static const bool started = SUCCEEDED(CoInitialize(nullptr));
  (void)started;
}

// GetWindowRect gives screen coordinates. Mapping its two corner points into the parent gives the
// child's place inside the picker's client area, which is what the layout checks compare.
RECT ChildRect(HWND child) {
  RECT r = {};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A client rectangle always starts at 0,0, so right and bottom are the client width and height.
RECT ClientOf(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r;
}

// This is the pixel width of a caption in the default font. The expected button width is derived
// from it as max(widest caption + 40, 140).
int CaptionWidth(const std::string& text) {
  int32_t w = 0, h = 0;
  VTGETTEXTEXTENT(nullptr, VTDEFAULTFONT(), text, w, h);
  return w;
}

class Picker : public ::testing::Test {
 protected:
  // The six files have distinct extensions and sort as a.txt to f.inc. The tests rely on that
  // order when they select items by index, for example index 2 for c.db.
  void SetUp() override {
    StartCom();
    ClearSettings();
    folder_ = MakeFiles(TestTempDir(), {"a.txt", "b.log", "c.db", "d.db", "e.bas", "f.inc"});
  }
  // Every test, however it ends the picker, must leave these behind: the owner enabled again, no
  // running session, and neither the frame nor the picker window still alive. A test that destroys
  // the owner sets owner_.window to null to skip the first check.
  void TearDown() override {
    EXPECT_TRUE(owner_.window == nullptr || IsWindowEnabled(owner_.window))
        << "the owner is enabled again";
    EXPECT_FALSE(Session().running);
    EXPECT_FALSE(Session().container && IsWindow(Session().container)) << "the frame is gone";
    EXPECT_FALSE(Session().pickerWindow && IsWindow(Session().pickerWindow));
    ClearSettings();
  }
  // This is a compact picker over every file of the test folder, owned by the test window.
  PickRequest Compact() {
    PickRequest r = CompactRequest(folder_ + "*.*");
    r.owner = owner_.window;
    return r;
  }
  // This is a full picker over the same folder and owner.
  PickRequest Full() {
    PickRequest r = FullRequest(folder_ + "*.*");
    r.owner = owner_.window;
    return r;
  }
  std::string folder_;
  OwnerWindow owner_{120, 90, 640, 480};
};

// --- layouts and placement --------------------------------------------------------------

struct LayoutCase {
  const char* name;
  bool tree;
  // This is the editMode given to the request. A non-zero value adds a name edit and one more tab
  // stop.
  int32_t edit_mode;
  bool name_label;
  bool compact;
  // The expected window class of the name box.
  const char* name_class;  // "" when there is no name box
  bool over_keys = false;  // lists the keys of an index: no filter box shown
};

// Every picker has one width for the same buttons; with nothing under the
// lists (a compact picker over the keys of an index) the list reaches down.
const LayoutCase kLayoutCases[] = {
    {"compact", false, 0, false, true, ""},
    {"tree and edit", true, 1, true, false, "Edit"},
    {"edit without tree", false, 1, true, false, "Edit"},
    {"display without tree", false, 0, true, false, "Static"},
    {"tree only", true, 0, false, false, ""},
    {"compact over keys", false, 0, false, true, "", true},
    {"tree over keys", true, 0, true, false, "Static", true},
};

// This runs the layout checks once for each row of kLayoutCases.
class Layouts : public Picker, public ::testing::WithParamInterface<LayoutCase> {};

// Expected geometry is derived from the case. For example, with a widest caption of 120 px, bw =
// max(160, 140) = 160 and the client width is 398 + 160 + 10 = 568. A compact list starts at x 10
// and is 378 wide. With a tree it starts at 204 and is 184 wide. The list grows from 164 to 212
// high only for a compact picker over keys, because the filter box is hidden there.
TEST_P(Layouts, PlacesEveryControl) {
  const LayoutCase& c = GetParam();
  PickRequest r = Compact();
  r.treeLabel = c.tree ? "Folders" : "";
  r.editMode = c.edit_mode;
  r.nameLabel = c.name_label ? "Name" : "";
  r.buttons = "Cancel|Open a long way|Other";
  // Naming an index file, even one that does not exist, switches the picker to listing keys.
  // Picker's TearDown clears this through ClearSettings.
  if (c.over_keys) Settings().pickInFile = folder_ + "none.i01";
  const int list_height = c.over_keys && c.compact ? 212 : 164;
  const int bw = std::max(
      std::max({CaptionWidth("Cancel"), CaptionWidth("Open a long way"), CaptionWidth("Other")}) +
          40,
      140);
  const int list_x = c.compact ? 10 : 204;
  const int list_width = c.compact ? 378 : 184;
  const int button_x = 398;
  const int width = button_x + bw + 10;
  PickOutcome out = RunPicker(
      r, {[&] {
            const PickerSession& s = Session();
            EXPECT_EQ(ClassNameOf(s.pickerWindow), "KELDLG");
            RECT client = ClientOf(s.pickerWindow);
            EXPECT_EQ(client.right, width);
            EXPECT_EQ(client.bottom, 246);
            RECT list = ChildRect(s.fileList);
            EXPECT_EQ(list.left, list_x);
            EXPECT_EQ(list.top, 24);
            EXPECT_EQ(list.right - list.left, list_width);
            EXPECT_EQ(list.bottom - list.top, list_height);
            EXPECT_EQ(!c.over_keys, IsWindowVisible(s.filterBox) != FALSE);
            RECT filter = ChildRect(s.filterBox);
            EXPECT_EQ(filter.left, 10);
            EXPECT_EQ(filter.top, 210);
            EXPECT_EQ(c.tree, s.folderTree != nullptr);
            if (s.folderTree) {
              RECT tree = ChildRect(s.folderTree);
              EXPECT_EQ(tree.left, 10);
              EXPECT_EQ(tree.top, 24);
              EXPECT_EQ(ClassNameOf(s.folderTree), "vtBff");
            }
            EXPECT_EQ(std::string(c.name_class).empty(), s.nameBox == nullptr);
            if (s.nameBox) {
              EXPECT_EQ(ClassNameOf(s.nameBox), c.name_class);
              RECT name = ChildRect(s.nameBox);
              // An edit name box sits one pixel further left and is one pixel wider than a Static
              // one. For bw 160, the edit starts at 207 and is 349 wide, while the Static starts
              // at 208 and is 348 wide.
              EXPECT_EQ(name.left, s.editing ? 207 : 208);
              EXPECT_EQ(name.right - name.left, s.editing ? bw + 189 : bw + 188);
            }
            // There are four handles for three buttons. Only entries 1 to 3 are checked. They are
            // stacked 25 px apart from y 24 and carry control ids 5, 6 and 7.
            ASSERT_EQ(s.buttonHandles.size(), 4u);
            for (int k = 1; k <= 3; ++k) {
              RECT b = ChildRect(s.buttonHandles[static_cast<size_t>(k)]);
              EXPECT_EQ(b.left, button_x);
              EXPECT_EQ(b.top, 24 + 25 * (k - 1));
              EXPECT_EQ(b.right - b.left, bw);
              EXPECT_EQ(b.bottom - b.top, 20);
              EXPECT_EQ(GetDlgCtrlID(s.buttonHandles[static_cast<size_t>(k)]), 4 + k);
              EXPECT_EQ(ClassNameOf(s.buttonHandles[static_cast<size_t>(k)]), "VTBUT3D");
            }
            // The tree adds one stop, the filter and list add two (or only the list, one, over
            // keys), an edit adds one, and the three buttons add three. For "tree and edit" that
            // gives 1 + 2 + 1 + 3 = 7. For "compact over keys" it gives 0 + 1 + 0 + 3 = 4.
            const int stops = (c.tree ? 1 : 0) + (c.over_keys ? 1 : 2) + (c.edit_mode ? 1 : 0) + 3;
            EXPECT_EQ(s.tabCount, stops);
          },
          [] { PressButton(1); }});
  EXPECT_EQ(out.result, 1);
}

// The case names become test names through TestName.
INSTANTIATE_TEST_SUITE_P(Table, Layouts, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& p) {
                           return TestName(p.param.name);
                         });

// The frame is centred on the owner, kept on the screen, the lower bound
// applied first.
TEST_F(Picker, PlacementCentresAndKeepsOnScreen) {
  // The screen size is used to put an owner partly past the right and bottom edges.
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  struct Where {
    const char* name;
    RECT owner;
  };
  const Where places[] = {
      {"middle", {200, 150, 800, 650}},
      {"off the left and top", {-900, -700, -300, -200}},
      {"off the right and bottom", {sw - 100, sh - 80, sw + 500, sh + 400}},
  };
  for (const Where& w : places) {
    SCOPED_TRACE(w.name);
    MoveWindow(owner_.window, w.owner.left, w.owner.top, w.owner.right - w.owner.left,
               w.owner.bottom - w.owner.top, TRUE);
    RECT frame = {};
    RunPicker(Compact(),
              {[&] { GetWindowRect(Session().container, &frame); }, [] { PressButton(1); }});
    const int ow = frame.right - frame.left;
    const int oh = frame.bottom - frame.top;
    // The centred position is clamped to 0 first and to the screen size minus the frame size
    // second. Take the "off the left and top" owner: its centre gives a negative x, so x becomes
    // 0. For the third owner the centre lies past sw - ow, so x becomes sw - ow.
    int x = std::max<int>(0, w.owner.left + ((w.owner.right - w.owner.left) - ow) / 2);
    x = std::min(x, sw - ow);
    int y = std::max<int>(0, w.owner.top + ((w.owner.bottom - w.owner.top) - oh) / 2);
    y = std::min(y, sh - oh);
    EXPECT_EQ(frame.left, x);
    EXPECT_EQ(frame.top, y);
    // The frame width is the client width (398 + bw + 10) plus two frame metrics. The height is
    // the client height 246 plus two other metrics.
    EXPECT_EQ(ow, VTGETSYSTEMMETRICS(4) + VTGETSYSTEMMETRICS(5) + 398 +
                      std::max(std::max({CaptionWidth("Cancel"), CaptionWidth("Open"),
                                         CaptionWidth("Other")}) +
                                   40,
                               140) +
                      10);
    EXPECT_EQ(oh, VTGETSYSTEMMETRICS(1) + VTGETSYSTEMMETRICS(6) + 246);
  }
}

// A 400-character caption makes the buttons, and so the frame, wider than the screen. Because the
// upper bound is applied after the lower one, the left edge ends up at screen width minus frame
// width, which is negative.
TEST_F(Picker, WiderThanTheScreenStartsLeftOfIt) {
  PickRequest r = Compact();
  r.buttons = "Cancel|" + std::string(400, 'W');
  RECT frame = {};
  RunPicker(r, {[&] { GetWindowRect(Session().container, &frame); }, [] { PressButton(1); }});
  ASSERT_GT(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(frame.left, GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left));
  EXPECT_LT(frame.left, 0);
}

// With no owner, the session takes the desktop as its owner. The desktop must not be disabled
// while the picker runs.
TEST_F(Picker, NoOwnerMeansTheDesktopWhichStaysEnabled) {
  PickRequest r = Compact();
  r.owner = nullptr;
  bool desktop_enabled = false;
  PickOutcome out = RunPicker(r, {[&] {
                                    EXPECT_EQ(Session().owner, GetDesktopWindow());
                                    desktop_enabled = IsWindowEnabled(GetDesktopWindow()) != FALSE;
                                  },
                                  [] { PressButton(1); }});
  EXPECT_TRUE(desktop_enabled);
  EXPECT_EQ(out.result, 1);
}

// The owner is disabled while the steps run inside the picker, and it is enabled again once the
// accept ends it.
TEST_F(Picker, OwnerIsDisabledOnlyWhileThePickerRuns) {
  bool enabled_inside = true;
  RunPicker(Compact(), {[&] {
                          enabled_inside = IsWindowEnabled(owner_.window) != FALSE;
                          SelectItems({0});
                        },
                        [] { PressButton(2); }});
  EXPECT_FALSE(enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner_.window));
}

struct TitleCase {
  const char* name;
  std::string title;
  std::string shown;
  int32_t style;
};

// Only a leading '#' is removed, and only one of them. It selects the light popup style. A title
// without a leading '#', including "Op#en", is shown as given with the dark style.
const TitleCase kTitleCases[] = {
    {"plain", "Open", "Open", kPopupStyleDark},
    {"hash", "#Open", "Open", kPopupStyleLight},
    {"only the first hash", "##Open", "#Open", kPopupStyleLight},
    {"hash inside", "Op#en", "Op#en", kPopupStyleDark},
};

class Titles : public Picker, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, HashChoosesTheContainerStyle) {
  const TitleCase& c = GetParam();
  PickRequest r = Compact();
  r.title = c.title;
  RunPicker(r, {[&] {
                  EXPECT_EQ(WindowTextOf(Session().pickerWindow), c.shown);
                  EXPECT_EQ(WindowTextOf(Session().container), c.shown);
                  EXPECT_EQ(PopupStyle(Session().container), c.style);
                  EXPECT_EQ(Session().title, c.shown);
                },
                [] { PressButton(1); }});
}

INSTANTIATE_TEST_SUITE_P(Table, Titles, ::testing::ValuesIn(kTitleCases),
                         [](const ::testing::TestParamInfo<TitleCase>& p) {
                           return TestName(p.param.name);
                         });

// --- filters --------------------------------------------------------------------------

struct PreselectFilterCase {
  const char* name;
  std::string mask;
  std::string filters;
  int32_t index;
  std::string tip;
};

// A filter string alternates description and pattern. The expected index counts pairs, not fields.
// When several patterns hold the mask, the last of them is chosen. When none does, the index is -1
// and there is no tip. A trailing description without a pattern still counts as a pair. The tip is
// the description with its patterns in brackets, ';' turned into ", ".
const PreselectFilterCase kPreselectFilterCases[] = {
    {"all", "*.*", "All|*.*|Texts|*.txt;*.log", 0, "All (*.*)"},
    {"inside a longer pattern", "*.log", "All|*.*|Texts|*.txt;*.log", 1, "Texts (*.txt, *.log)"},
    {"last of several wins", "*.db", "One|*.db|Two|*.db;*.txt|Three|*.txt", 1, "Two (*.db, *.txt)"},
    {"none", "*.xyz", "All|*.*|Texts|*.txt;*.log", -1, ""},
    {"odd count: last pattern empty", "*.db", "Base|*.db|Orphan", 0, "Base (*.db)"},
};

class FilterPreselect : public Picker, public ::testing::WithParamInterface<PreselectFilterCase> {};

// Preselection happens at start. It must also leave the start mask in place and keep
// lastFilterIndex equal to filterIndex.
TEST_P(FilterPreselect, SelectsTheFilterHoldingTheMask) {
  const PreselectFilterCase& c = GetParam();
  PickRequest r = Compact();
  r.startPath = folder_ + c.mask;
  r.filters = c.filters;
  RunPicker(r, {[&] {
                  const PickerSession& s = Session();
                  EXPECT_EQ(s.filterIndex, c.index);
                  EXPECT_EQ(s.lastFilterIndex, c.index);
                  EXPECT_EQ(SendMessageA(s.filterBox, CB_GETCURSEL, 0, 0), c.index);
                  EXPECT_EQ(ButtonTipText(s.pickerWindow, s.filterBox), c.tip);
                  EXPECT_EQ(VTGETTEXTCOMBO(s.filterBox, 0).substr(0, 1), " ")
                      << "descriptions carry a leading blank";
                  EXPECT_EQ(s.mask, c.mask) << "the start mask stays until a filter is chosen";
                },
                [] { PressButton(1); }});
}

INSTANTIATE_TEST_SUITE_P(Table, FilterPreselect, ::testing::ValuesIn(kPreselectFilterCases),
                         [](const ::testing::TestParamInfo<PreselectFilterCase>& p) {
                           return TestName(p.param.name);
                         });

// Choosing filter 1 narrows the list and records the mask in Settings().filterChoice. A marker
// string added by hand then shows that choosing the same filter again does not refill the list.
// The last filter, "Nothing", has no pattern, so it lists everything with the mask *.*.
TEST_F(Picker, ChoosingAFilterRefillsTheList) {
  PickRequest r = Compact();
  r.filters = "All|*.*|Texts|*.txt;*.log|Code|*.BAS;*.INC|Nothing";
  PickOutcome out = RunPicker(
      r, {[] {
            EXPECT_EQ(ListTexts(), (Names{"a.txt", "b.log", "c.db", "d.db", "e.bas", "f.inc"}));
            ChooseFilter(1);
          },
          [] {
            const PickerSession& s = Session();
            EXPECT_EQ(ListTexts(), (Names{"a.txt", "b.log"}));
            EXPECT_EQ(s.mask, "*.txt;*.log");
            EXPECT_EQ(Settings().filterChoice, "*.txt;*.log");
            EXPECT_EQ(ButtonTipText(s.pickerWindow, s.filterBox), "Texts (*.txt, *.log)");
            // The filter that is current already: nothing is read again.
            SendMessageA(s.fileList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("marker"));
            ChooseFilter(1);
          },
          [] {
            EXPECT_EQ(ListTexts(), (Names{"a.txt", "b.log", "marker"}));
            ChooseFilter(2);
          },
          [] {
            EXPECT_EQ(ListTexts(), (Names{"e.bas", "f.inc"}));
            EXPECT_EQ(ButtonTipText(Session().pickerWindow, Session().filterBox),
                      "Code (*.BAS, *.INC)");
            ChooseFilter(3);
          },
          [] {
            EXPECT_EQ(Session().mask, "*.*") << "a description without a pattern lists all";
            EXPECT_EQ(ListTexts().size(), 6u);
            PressButton(1);
          }});
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(Settings().filterChoice, "*.*") << "the mask the user ended with";
}

// With firstPatternOnly set, only the first pattern of the chosen filter is used. The mask is
// *.BAS rather than *.BAS;*.INC, so f.inc is not listed and the tip names only *.BAS.
TEST_F(Picker, FirstPatternOnly) {
  PickRequest r = Compact();
  r.filters = "All|*.*|Code|*.BAS;*.INC";
  r.firstPatternOnly = 1;
  RunPicker(r, {[] { ChooseFilter(1); },
                [] {
                  EXPECT_EQ(Session().mask, "*.BAS");
                  EXPECT_EQ(ListTexts(), (Names{"e.bas"}));
                  EXPECT_EQ(ButtonTipText(Session().pickerWindow, Session().filterBox),
                            "Code (*.BAS)");
                  PressButton(1);
                }});
}

// A down-arrow in the focused filter box moves its selection to filter 1. That refills the list
// just as choosing with the mouse does.
TEST_F(Picker, ArrowKeysInTheFilterBoxChooseToo) {
  PickRequest r = Compact();
  r.filters = "All|*.*|Databases|*.db";
  RunPicker(r, {[] {
                  SetFocus(Session().filterBox);
                  PressKey(VK_DOWN);
                },
                [] {
                  EXPECT_EQ(Session().filterIndex, 1);
                  EXPECT_EQ(ListTexts(), (Names{"c.db", "d.db"}));
                  PressButton(1);
                }});
}

// --- choosing -------------------------------------------------------------------------

TEST_F(Picker, AcceptReturnsTheCurrentItem) {
  // The result is the number of the button pressed. The selection is the folder followed by the
  // selected item's name.
  PickOutcome out = RunPicker(Compact(), {[] { SelectItems({2}); }, [] { PressButton(2); }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "c.db");
}

TEST_F(Picker, OtherButtonsCollectToo) {
  PickOutcome out = RunPicker(Compact(), {[] { SelectItems({3}); }, [] { PressButton(3); }});
  EXPECT_EQ(out.result, 3);
  EXPECT_EQ(out.selection, folder_ + "d.db");
}

// Button 1 still reports the item of the last selection change. A compact picker has no name edit,
// so the name comes back as the given start text, "typed".
TEST_F(Picker, CancelKeepsTheLastSelectionChange) {
  PickOutcome out =
      RunPicker(Compact(), {[] { SelectItems({1}); }, [] { PressButton(1); }}, "typed", "given");
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.selection, folder_ + "b.log");
  EXPECT_EQ(out.name, "typed") << "no name edit: the start text";
}

// Even with items 0 and 4 selected in a multi-select list, a double-click returns only the clicked
// item. It returns result 2, as accept does, and puts the item's full path into the name.
TEST_F(Picker, DoubleClickReturnsOnlyThatItem) {
  VTPICKMULTI(1);
  PickRequest r = Full();
  PickOutcome out = RunPicker(r, {[] { SelectItems({0, 4}); }, [] { DoubleClickItem(2); }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "c.db");
  EXPECT_EQ(out.name, folder_ + "c.db") << "the item's text went into the name box";
}

// Each chosen path comes back followed by '|', in list order rather than the order of selection.
// Here items 4, 0, 2 give a.txt|c.db|e.bas|. The multi-select request is cleared by this picker,
// so the next one is single-select.
TEST_F(Picker, SeveralChosenComeBackInListOrder) {
  EXPECT_EQ(VTPICKMULTI(1), 0);
  PickOutcome out = RunPicker(
      Compact(), {[] {
                    EXPECT_TRUE(Session().multiSelect);
                    EXPECT_TRUE(GetWindowLongA(Session().fileList, GWL_STYLE) & LBS_EXTENDEDSEL);
                    SelectItems({4, 0, 2});
                  },
                  [] { PressButton(2); }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "a.txt|" + folder_ + "c.db|" + folder_ + "e.bas|");
  EXPECT_EQ(Settings().multiSelectRequest, 0) << "the request was taken";
  // Taken: the next picker has a list of one selected item.
  RunPicker(Compact(), {[] {
              EXPECT_FALSE(Session().multiSelect);
              PressButton(1);
            }});
}

// Edit mode 2 lists names without their extension, so c.db shows as "c". The selection still comes
// back with the folder and the extension.
TEST_F(Picker, ListModeTwoReturnsTheFullName) {
  PickRequest r = Full();
  r.editMode = 2;
  r.startPath = folder_ + "*.db";
  PickOutcome out = RunPicker(r, {[] {
                                    EXPECT_EQ(ListTexts(), (Names{"c", "d"}));
                                    SelectItems({1});
                                  },
                                  [] { PressButton(2); }});
  EXPECT_EQ(out.selection, folder_ + "d.db");
}

// The start string is "path|text". The path preselects its item, here d.db at index 3. The text
// fills the name edit, and the caret is placed after it at 10, the length of "start text". The
// name comes back with the folder in front.
TEST_F(Picker, PreselectAndStartText) {
  PickRequest r = Full();
  PickOutcome out = RunPicker(r,
                              {[&] {
                                 const PickerSession& s = Session();
                                 EXPECT_EQ(SendMessageA(s.fileList, LB_GETCURSEL, 0, 0), 3);
                                 EXPECT_EQ(WindowTextOf(s.nameBox), "start text");
                                 EXPECT_EQ(GetFocus(), s.nameBox)
                                     << "editing: the edit has the focus";
                                 DWORD from = 0, to = 0;
                                 SendMessageA(s.nameBox, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                                              reinterpret_cast<LPARAM>(&to));
                                 EXPECT_EQ(from, 10u);
                                 EXPECT_EQ(to, 10u) << "the caret after the text";
                               },
                               [] { PressButton(1); }},
                              folder_ + "d.db|start text");
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.name, folder_ + "start text");
}

// With an empty list, Enter on the list accepts with result 2. The selection is the path part of
// the start string.
TEST_F(Picker, AcceptOnAnEmptyListGivesThePreselectPath) {
  PickRequest r = Full();
  r.startPath = folder_ + "*.none";
  PickOutcome out = RunPicker(r, {[] {
                                EXPECT_TRUE(ListTexts().empty());
                                SetFocus(Session().fileList);
                                PressKey(VK_RETURN);
                              }},
                              folder_ + "x.db|");
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "x.db");
}

// --- what accepting answers ------------------------------------------------------

BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
  if (ClassNameOf(w) == "VTMSGBOX" && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
  }
  return TRUE;
}

// The box of the test's own thread that is up, or null.
HWND OpenBox() {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
  return box;
}

// The texts of a box's static children, one after the other.
std::string TextOfBox(HWND box) {
  std::string text;
  // GW_CHILD and then GW_HWNDNEXT walk only the direct children, in z order.
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassNameOf(c) == "Static") text += WindowTextOf(c);
  }
  return text;
}

// Accepting with nothing chosen, or a file gone since it was listed, is
// answered with a box and the picker stays: nothing is handed back.
struct RefusedCase {
  const char* name;
  std::string mask;
  bool multi;
  std::vector<int> selected;
  const char* remove;  // a listed file deleted before the accept, or null
  const char* says;    // what the box says
  int32_t edit_mode = 0;
};

// "nothing typed nor chosen" uses edit mode 1, so an empty name edit with no selection is refused
// in the same way as an empty list.
const RefusedCase kRefusedCases[] = {
    {"empty folder", "*.none", false, {}, nullptr, "Nothing is chosen"},
    {"nothing selected of several", "*.*", true, {}, nullptr, "Nothing is chosen"},
    {"chosen file gone", "*.*", false, {2}, "c.db", "c.db is not there any more"},
    {"one of several gone", "*.*", true, {0, 3}, "d.db", "d.db is not there any more"},
    {"nothing typed nor chosen", "*.*", false, {}, nullptr, "Nothing is chosen", 1},
};

class Refused : public Picker, public ::testing::WithParamInterface<RefusedCase> {};

// Step one selects, deletes the named file if there is one, and accepts. Step two must find the
// box, reads its text lower-cased, and closes it. Step three checks that the picker still runs,
// that the list was refilled without the deleted file, and then cancels, so the result is 1.
TEST_P(Refused, AnsweredWithABoxAndThePickerStays) {
  const RefusedCase& c = GetParam();
  if (c.multi) VTPICKMULTI(1);
  PickRequest r = Compact();
  r.nameLabel = "Chosen";
  r.startPath = folder_ + c.mask;
  r.editMode = c.edit_mode;
  std::string said;
  PickOutcome out =
      RunPicker(r, {[&] {
                      SelectItems(c.selected);
                      if (c.remove) {
                        ASSERT_TRUE(DeleteFileA((folder_ + c.remove).c_str()));
                      }
                      PressButton(2);
                    },
                    [&] {
                      HWND box = OpenBox();
                      ASSERT_NE(box, nullptr) << "a box answers the accept";
                      said = LowerCase(TextOfBox(box));
                      PostMessageA(box, WM_CLOSE, 0, 0);
                    },
                    [&] {
                      EXPECT_TRUE(Session().running) << "the picker stays";
                      EXPECT_EQ(OpenBox(), nullptr);
                      if (c.remove) {
                        const std::vector<std::string> listed = ListTexts();
                        EXPECT_EQ(std::find(listed.begin(), listed.end(), c.remove), listed.end())
                            << "the list is filled anew";
                      }
                      PressButton(1);
                    }});
  EXPECT_NE(said.find(LowerCase(c.says)), std::string::npos) << said;
  EXPECT_EQ(out.result, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& p) {
                           return TestName(p.param.name);
                         });

struct TypedCase {
  const char* name;
  std::string typed;
  bool in_folder;  // comes back with the current folder in front
};

// A bare name gains the current folder in front. Anything with a drive, a '\' or '/' separator, or
// a URL scheme is returned as typed. The mixed-case rows show that the scheme is matched without
// regard to case.
const TypedCase kTypedCases[] = {
    {"bare name", "new.db", true},
    {"no such file yet", "brand new.b01", true},
    {"full path", "D:\\other\\new.db", false},
    {"relative path", "sub\\new.db", false},
    {"drive relative", "D:new.db", false},
    {"forward slashes", "D:/other/new.db", false},
    {"http", "http://host/new.db", false},
    {"http any case", "HTTP://HOST/new.db", false},
    {"https", "https://host/new.db", false},
    {"ftp", "Ftp://host/new.db", false},
};

class TypedNames : public Picker, public ::testing::WithParamInterface<TypedCase> {};

// The typed text is set straight into the name edit and then accepted. The selection equals the
// returned name even though no such file exists.
TEST_P(TypedNames, ComeBackWithTheFolderWhenTheyHaveNone) {
  const TypedCase& c = GetParam();
  PickOutcome out = RunPicker(Full(), {[&] { SetWindowTextA(Session().nameBox, c.typed.c_str()); },
                                       [] { PressButton(2); }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.name, c.in_folder ? folder_ + c.typed : c.typed);
  EXPECT_EQ(out.selection, out.name) << "the typed name is the choice, though no such file exists";
}

INSTANTIATE_TEST_SUITE_P(Table, TypedNames, ::testing::ValuesIn(kTypedCases),
                         [](const ::testing::TestParamInfo<TypedCase>& p) {
                           return TestName(p.param.name);
                         });

// The characters are posted one by one, so they pass through the picker's own message loop before
// the accept. SetWindowTextA first empties the edit.
TEST_F(Picker, TypingReachesTheNameEdit) {
  PickOutcome out = RunPicker(Full(), {[] {
                                         HWND edit = Session().nameBox;
                                         SetWindowTextA(edit, "");
                                         for (char ch : std::string("typed.db")) {
                                           PostMessageA(edit, WM_CHAR, static_cast<WPARAM>(ch), 1);
                                         }
                                       },
                                       [] { PressButton(2); }});
  EXPECT_EQ(out.name, folder_ + "typed.db");
}

// The Static display is empty until an item is selected. After that it shows a blank followed by
// the lower-cased folder and the item's name, and it changes with each selection.
TEST_F(Picker, DisplayShowsTheCurrentPath) {
  PickRequest r = Compact();
  r.nameLabel = "Chosen";
  RunPicker(r, {[&] {
                  const PickerSession& s = Session();
                  EXPECT_EQ(ClassNameOf(s.nameBox), "Static");
                  std::string lower = folder_;
                  std::transform(lower.begin(), lower.end(), lower.begin(),
                                 [](char ch) { return static_cast<char>(tolower(ch)); });
                  EXPECT_EQ(WindowTextOf(s.nameBox), "") << "nothing is chosen yet";
                  SelectItems({0});
                  EXPECT_EQ(WindowTextOf(s.nameBox), " " + lower + "a.txt");
                  SelectItems({4});
                  EXPECT_EQ(WindowTextOf(s.nameBox), " " + lower + "e.bas");
                },
                [] { PressButton(1); }});
}

// The keys are inserted out of order and listed sorted, padded to a common width. Choosing item 1
// returns the folder with the bare key "BRAVO", without the padding. pickLastFile records the
// index that was listed. The list also gets the focus.
TEST_F(Picker, KeysOfAnIndex) {
  const std::string index = folder_ + "DB.I01";
  {
    int32_t handle = 0, status = 0;
    ASSERT_EQ(qBtOpen(index, 12, handle, status), 0);
    for (const char* key : {"CHARLIE", "ALPHA", "BRAVO"}) qBtInsert(handle, key, 1, status);
    qBtClose(handle);
  }
  std::string in_file = index;
  VTPICKINFILE(in_file, 1);
  PickOutcome out = RunPicker(
      Compact(), {[] {
                    EXPECT_EQ(ListTexts(), (Names{"ALPHA       ", "BRAVO       ", "CHARLIE     "}));
                    EXPECT_EQ(GetFocus(), Session().fileList);
                    SelectItems({1});
                  },
                  [] { PressButton(2); }});
  EXPECT_EQ(out.selection, folder_ + "BRAVO");
  EXPECT_EQ(Settings().pickLastFile, index);
}

// --- the folder tree ----------------------------------------------------------------

TEST_F(Picker, ChoosingAFolderInTheTreeListsIt) {
  // FTM_SELECTPATH only selects the path in the tree. The WM_COMMAND with FTN_SELCHANGED is what
  // makes the picker refill its list from that folder. The check upper-cases the selection, so the
  // case of the returned path does not matter.
  const std::string sub = MakeFiles(MakeSubFolder(folder_, "inner"), {"x.txt", "y.db"});
  PickOutcome out =
      RunPicker(Full(), {[&] {
                           const PickerSession& s = Session();
                           ASSERT_TRUE(s.folderTree);
                           char path[260] = {};
                           lstrcpynA(path, sub.c_str(), sizeof path);
                           ASSERT_TRUE(SendMessageA(s.folderTree, FTM_SELECTPATH, sizeof path,
                                                    reinterpret_cast<LPARAM>(path)));
                           // As the control tells its owner after a click.
                           SendMessageA(s.pickerWindow, WM_COMMAND, MAKEWPARAM(1, FTN_SELCHANGED),
                                        reinterpret_cast<LPARAM>(FolderTreeView()));
                         },
                         [] {
                           EXPECT_EQ(ListTexts(), (Names{"x.txt", "y.db"}));
                           SelectItems({1});
                         },
                         [] { PressButton(2); }});
  EXPECT_TRUE(out.selection.size() > 8 &&
              VTUCASE(out.selection).find("INNER\\Y.DB") != std::string::npos)
      << out.selection;
}

// --- ending ---------------------------------------------------------------------------

struct CloseCase {
  const char* name;
  Step close;
};

// The close-button click lands near the right end of the caption. It is placed from the client
// width minus a frame metric minus 12, at half of another metric vertically. The mouse move is
// posted before the click.
const CloseCase kCloseCases[] = {
    {"close button",
     [] {
       HWND frame = Session().container;
       RECT client = ClientOf(frame);
       const int x = client.right - VTGETSYSTEMMETRICS(4) - 12;
       const int y = VTGETSYSTEMMETRICS(1) / 2;
       PostMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
       PostClick(frame, x, y);
     }},
    {"close message", [] { PostMessageA(Session().container, WM_CLOSE, 0, 0); }},
    {"alt f4",
     [] { PostMessageA(GetFocus(), WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(0x20000001)); }},
    {"escape on the frame",
     [] {
       SetFocus(Session().container);
       PostKey(Session().container, VK_ESCAPE);
     }},
};

class Closing : public Picker, public ::testing::WithParamInterface<CloseCase> {};

// Every way of closing the frame ends with result 0, even though an item was selected before.
TEST_P(Closing, EndsWithResultZero) {
  PickOutcome out = RunPicker(Compact(), {[] { SelectItems({1}); }, GetParam().close});
  EXPECT_EQ(out.result, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Closing, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& p) {
                           return TestName(p.param.name);
                         });

// Destroying the owner from inside the picker ends it with result 0. owner_.window is nulled so
// that TearDown skips the enabled check on a window that no longer exists.
TEST_F(Picker, OwnerDestroyedEndsThePicker) {
  PickOutcome out = RunPicker(Compact(), {[&] { DestroyWindow(owner_.window); }});
  owner_.window = nullptr;
  EXPECT_EQ(out.result, 0);
}

// A WM_QUIT arriving inside the picker ends it with result 0. It is then posted again, so the
// caller's loop still receives it with its exit code of 7.
TEST_F(Picker, AnotherQuitMessageEndsItAndIsKept) {
  PickOutcome out = RunPicker(Compact(), {[] { PostQuitMessage(7); }});
  EXPECT_EQ(out.result, 0);
  MSG msg = {};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
      << "the caller's quit message is posted again";
  EXPECT_EQ(msg.wParam, 7u);
}

// A second VTPICKF while one picker runs returns 0 at once and leaves both output strings
// untouched.
TEST_F(Picker, OnePickerAtATime) {
  int32_t nested = -5;
  std::string selection = "sel", name = "nm";
  RunPicker(Compact(),
            {[&] { nested = VTPICKF(Compact(), selection, name); }, [] { PressButton(1); }});
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(selection, "sel");
  EXPECT_EQ(name, "nm");
}

// The accept ends the picker. The later press of button 3 must not change the result or the
// selection.
TEST_F(Picker, QueuedClicksAfterTheEndChangeNothing) {
  PickOutcome out = RunPicker(Compact(), {[] {
                                SelectItems({2});
                                PressButton(2);
                                PressButton(3);
                              }});
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.selection, folder_ + "c.db");
}

// Returning TRUE keeps EnumThreadWindows going, so every window of the thread is counted.
BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Every window of this thread, shown or not.
int ThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

// The first run happens before counting, so windows left from a first use are part of the
// baseline. The start path preselects a filter, so the filter box gets its tooltip. PumpMessages
// lets pending destruction finish before the second count.
TEST_F(Picker, LeavesNoWindowsBehind) {
  PickRequest r = Compact();
  r.startPath = folder_ + "*.db";  // a preselected filter: the filter box has a tooltip
  r.nameLabel = "Chosen";
  RunPicker(r, {[] { PressButton(1); }});
  const int before = ThreadWindows();
  for (int i = 0; i < 3; ++i) {
    RunPicker(r, {[] {
                ChooseFilter(0);
                SelectItems({0});
                PressButton(2);
              }});
  }
  PumpMessages();
  EXPECT_EQ(ThreadWindows(), before);
}

// VTNOTICONISE sets a request that one picker call takes, leaving noIconiseRequest at 0
// afterwards.
TEST_F(Picker, NoticonRequestIsTakenByEveryCall) {
  VTNOTICONISE(1);
  RunPicker(Compact(), {[] { PressButton(1); }});
  EXPECT_EQ(Settings().noIconiseRequest, 0);
}

}  // namespace
