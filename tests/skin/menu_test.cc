// The menu: reading the [MENU] section, the menu built from it, command
// actions, and the menu bar of a main window worked by mouse and keys while
// its drop-downs run their own modal loop.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "skin/vtui.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

// A menu as its user sees it: per drop-down its caption, then its entries
// as "caption=id", or "-" for a separator.
using Shape = std::vector<std::vector<std::string>>;

// Reads an entry's caption by position. A zero or negative count from GetMenuStringA (no such
// entry, or no text) gives an empty string. A caption longer than 255 characters comes back cut,
// because the buffer holds 256 bytes including the terminator.
std::string MenuStringAt(HMENU menu, int position) {
  char buffer[256] = {};
  int n = GetMenuStringA(menu, static_cast<UINT>(position), buffer, sizeof buffer, MF_BYPOSITION);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Asks only for the type bits. A failed query counts as "not a separator", so a position past the
// end reads as an ordinary entry.
bool IsSeparatorAt(HMENU menu, int position) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  return GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info) &&
         (info.fType & MFT_SEPARATOR) != 0;
}

// Walks the bar: each top entry starts a column with its caption, then adds its drop-down's
// entries in order. For example, Database in the first parse case gives {"&Database",
// "&Rebuild...=101", "-", "E&xit=199"}. A top entry with no drop-down gives a column with only its
// caption, because a null popup stops the inner loop at once.
Shape ShapeOf(HMENU menu) {
  Shape shape;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    std::vector<std::string> column{MenuStringAt(menu, i)};
    HMENU popup = GetSubMenu(menu, i);
    for (int j = 0; popup && j < GetMenuItemCount(popup); ++j) {
      column.push_back(IsSeparatorAt(popup, j) ? std::string("-")
                                               : MenuStringAt(popup, j) + "=" +
                                                     std::to_string(GetMenuItemID(popup, j)));
    }
    shape.push_back(column);
  }
  return shape;
}

// The rows of actions after the first, as "id,ACTION".
std::vector<std::string> ActionRows(const std::vector<std::vector<std::string>>& actions) {
  // Row 0 is skipped because it pairs with the empty items[0]. Cells are joined with commas, so a
  // row {"101", ""} becomes "101," and {"199", "END"} becomes "199,END".
  std::vector<std::string> rows;
  for (size_t i = 1; i < actions.size(); ++i) {
    std::string row;
    for (size_t j = 0; j < actions[i].size(); ++j) row += (j ? "," : "") + actions[i][j];
    rows.push_back(row);
  }
  return rows;
}

// status is 0 for a file read and nonzero for a missing one, as the tests below expect. items[0]
// is always the empty string, and actions holds one row per item.
struct ReadMenu {
  int32_t status = -1;
  std::string text;
  std::vector<std::string> items;
  std::vector<std::vector<std::string>> actions;
};

ReadMenu ReadMenuFile(const std::string& path) {
  ReadMenu m;
  VTREADM(path, m.text, m.items, m.actions, m.status);
  return m;
}

// Every call writes to the same file name, so each case replaces the file the one before wrote.
// The file has the same name as the program's resource file.
ReadMenu ReadMenuContent(const std::string& content) {
  std::string path = TestTempDir() + "QRN.SYS";
  WriteFileBytes(path, content);
  return ReadMenuFile(path);
}

// Owns a menu VTMENU built.
struct BuiltMenu {
  // Builds the menu at construction. Copying is deleted so that exactly one object destroys the
  // menu, and a null menu (no section) is left alone.
  explicit BuiltMenu(const ReadMenu& m) : menu(VTMENU(m.text, m.items, m.actions)) {}
  ~BuiltMenu() {
    if (menu) DestroyMenu(menu);
  }
  BuiltMenu(const BuiltMenu&) = delete;
  BuiltMenu& operator=(const BuiltMenu&) = delete;
  HMENU menu;
};

// items and actions leave out element 0. An empty shape means VTMENU is expected to give back
// null.
struct ParseCase {
  const char* name;
  std::string content;
  std::vector<std::string> items;  // after the empty items[0]
  std::vector<std::string> actions;
  Shape shape;
};

// What the section's lines give is tested natively (menusection_test.cc):
// these cases hold the menu read, its items and actions and the menu built
// to it.
std::vector<ParseCase> ParseCases() {
  // In the first case the "-" line shows in the built shape but gives no item and no action row,
  // and an entry without ",ACTION" still gets a row with an empty action. In the second case,
  // [TEXT] lines that look like menu entries are not taken.
  return {
      {"two menus with an action",
       "[MENU]\n&Database\n  &Rebuild...=101\n  -\n  E&xit=199,END\n&Library\n  &Copy=201\n"
       "[TEXT]\n1=one\n",
       {"&Rebuild...", "E&xit", "&Copy"},
       {"101,", "199,END", "201,"},
       {{"&Database", "&Rebuild...=101", "-", "E&xit=199"}, {"&Library", "&Copy=201"}}},
      {"an empty section gives no menu", "[MENU]\n[TEXT]\n1=&File\n  &Open=1\n", {}, {}, {}},
      {"a file without the section gives no menu", "[TEXT]\n1=text\n2=more\n", {}, {}, {}},
  };
}

// Every case, menu or not, must read with status 0, a leading empty item and one action row per
// item. When no menu is expected, the section text read must also be empty.
TEST(MenuRead, SectionGivesItemsActionsAndMenu) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    ReadMenu m = ReadMenuContent(c.content);
    EXPECT_EQ(m.status, 0);
    ASSERT_FALSE(m.items.empty());
    EXPECT_EQ(m.items[0], "");
    EXPECT_EQ(std::vector<std::string>(m.items.begin() + 1, m.items.end()), c.items);
    EXPECT_EQ(m.actions.size(), m.items.size());
    EXPECT_EQ(ActionRows(m.actions), c.actions);
    BuiltMenu built(m);
    if (c.shape.empty()) {
      EXPECT_EQ(built.menu, nullptr);
      EXPECT_EQ(m.text, "");
    } else {
      ASSERT_NE(built.menu, nullptr);
      EXPECT_EQ(ShapeOf(built.menu), c.shape);
    }
  }
}

// Pins the [MENU] section of the program's own resource file: any change to that section must be
// mirrored in expected. Exit is the only entry checked for an action.
TEST(MenuRead, TheProgramsResourceFile) {
  ReadMenu m = ReadMenuFile(TestProgramFolder() + "QRN.SYS");
  ASSERT_EQ(m.status, 0);
  BuiltMenu built(m);
  ASSERT_NE(built.menu, nullptr);
  Shape expected = {
      {"&Database", "&Rebuild...=101", "Re-&index...=102", "&Check...=103", "-", "E&xit=199"},
      {"&Library", "&Add files...=201", "E&xtract members...=202", "&Delete members...=203",
       "&Update members...=204"},
      {"&Help", "&About QRN...=198"}};
  EXPECT_EQ(ShapeOf(built.menu), expected);
  EXPECT_EQ(VTMACTE(199, m.actions), "END");
}

// A missing file still fills items with the single empty entry, so code that skips items[0] works
// unchanged.
TEST(MenuRead, MissingFileGivesCodeAndNoMenu) {
  ReadMenu m = ReadMenuFile(TestTempDir() + "NOTHERE.SYS");
  EXPECT_NE(m.status, 0);
  EXPECT_EQ(m.text, "");
  EXPECT_EQ(m.items, std::vector<std::string>{""});
  BuiltMenu built(m);
  EXPECT_EQ(built.menu, nullptr);
}

// Items and actions come from the normal read; only the text is swapped for the whole file's
// bytes. VTMENU must build the same menu from either text.
TEST(MenuRead, RawSectionTextBuildsTheSameMenu) {
  ReadMenu m = ReadMenuFile(TestProgramFolder() + "QRN.SYS");
  BuiltMenu from_read(m);
  ReadMenu raw = m;
  raw.text = ReadFileBytes(TestProgramFolder() + "QRN.SYS");
  BuiltMenu from_raw(raw);
  ASSERT_NE(from_read.menu, nullptr);
  ASSERT_NE(from_raw.menu, nullptr);
  EXPECT_EQ(ShapeOf(from_raw.menu), ShapeOf(from_read.menu));
}

// built only keeps a menu alive through the loop; VTGETMENUSTRING is handed nothing but the id.
// Ids that no entry has (0, 555, -1) give empty strings from both lookups.
TEST(MenuCommands, ActionsAndCaptionsById) {
  ReadMenu m = ReadMenuFile(TestProgramFolder() + "QRN.SYS");
  BuiltMenu built(m);
  struct Case {
    int32_t id;
    const char* action;
    const char* caption;
  };
  const Case cases[] = {
      {199, "END", "E&xit"},
      {101, "", "&Rebuild..."},
      {102, "", "Re-&index..."},
      {204, "", "&Update members..."},
      {198, "", "&About QRN..."},
      {0, "", ""},
      {555, "", ""},
      {-1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(VTMACTE(c.id, m.actions), c.action);
    EXPECT_EQ(VTGETMENUSTRING(c.id), c.caption);
  }
  // An empty table, and a row holding the id but no action cell, both give an empty action.
  EXPECT_EQ(VTMACTE(199, {}), "");
  EXPECT_EQ(VTMACTE(199, {{"199"}}), "");
}

// --- the menu bar of a main window ----------------------------------------------------------

MSG KeyMessage(HWND window, UINT message, WPARAM key) {
  // Repeat count 1 goes in the low word of lParam.
  MSG m = {};
  m.hwnd = window;
  m.message = message;
  m.wParam = key;
  m.lParam = 1;
  // Alt held: the context bit of system keys other than F10.
  if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) && key != VK_F10) m.lParam |= 1 << 29;
  // Releases set bits 30 and 31 (previous state down, transition up), as Windows does for key-up
  // messages.
  if (message == WM_KEYUP || message == WM_SYSKEYUP) m.lParam |= 0xC0000000;
  return m;
}

// Each test gets the program's menu built and a test frame with a bar. TearDown bumps Generation
// before anything else, so timers the test left pending see a stale value and do nothing once the
// frame is closed.
class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    menu_ = ReadMenuFile(TestProgramFolder() + "QRN.SYS");
    built_ = VTMENU(menu_.text, menu_.items, menu_.actions);
    ASSERT_NE(built_, nullptr);
    frame_ = OpenTestFrame("Menu bar");
    ASSERT_NE(frame_.bar, nullptr);
  }
  void TearDown() override {
    ++Generation();
    CloseTestFrame(frame_);
    if (built_) DestroyMenu(built_);
  }

  // Gives key to the engine as the main loop would; its answer.
  int32_t Offer(UINT message, WPARAM key, HWND window = nullptr) {
    // The window defaults to the main window. Passing another window checks messages that are not
    // addressed to the frame.
    MSG m = KeyMessage(window ? window : frame_.main, message, key);
    return VTDIALOGMESSAGE(frame_.main, m);
  }

  // From inside the drop-down's loop: notes that it is open and types keys
  // into it. Later, closes whatever drop-down is still open, so that a test
  // that fails never hangs. A later call (or the test's end) disarms both.
  void TypeIntoDropDown(const std::vector<UINT>& keys) {
    // Each call gets its own flag, which its timer callbacks keep alive. Bumping Generation makes
    // every timer from an earlier call return without acting.
    auto seen = std::make_shared<bool>(false);
    dropdown_seen_ = seen;
    int generation = ++Generation();
    TypeKeyLater(keys, 0, generation, seen);
    // A safety net: after 4 s, EndMenu closes any menu still open, unless a later call or TearDown
    // has moved Generation on.
    RunSoon(4000, [generation] {
      if (generation == Generation()) EndMenu();
    });
  }
  // Each key goes to the drop-down open at that moment: Left and Right
  // replace it by another one. Before the first key, waits a while for a
  // drop-down to open.
  static void TypeKeyLater(const std::vector<UINT>& keys, size_t next, int generation,
                           const std::shared_ptr<bool>& seen, int waits_left = 40) {
    // The first key is retried every 100 ms, up to 41 tries (about 4 s), until a "#32768" window
    // (the system class of popup menus) shows up. After the first key, an empty list ends the
    // chain, for example once Return has closed the drop-down. The drop-down counts as seen even
    // when keys is empty.
    RunSoon(next == 0 ? 100 : 60, [keys, next, generation, seen, waits_left] {
      if (generation != Generation()) return;
      std::vector<HWND> open = FindTopWindows("#32768");
      if (open.empty()) {
        if (next == 0 && waits_left > 0) TypeKeyLater(keys, 0, generation, seen, waits_left - 1);
        return;
      }
      *seen = true;
      if (next >= keys.size()) return;
      // Posts to the drop-down open right now, so after Left or Right the key reaches the
      // replacement.
      PostKey(open.front(), keys[next]);
      TypeKeyLater(keys, next + 1, generation, seen);
    });
  }
  // A function-local static shared by every test and timer in the file. It only ever grows, so
  // each arming gets a value no earlier arming had.
  static int& Generation() {
    static int generation = 0;
    return generation;
  }
  // False when TypeIntoDropDown was never called in this test.
  bool DropDownSeen() const { return dropdown_seen_ && *dropdown_seen_; }

  // MAKEWPARAM(id, 0) matches only a command with notification code 0, the code Windows uses for
  // menu choices. The wait lasts up to 5 s.
  bool CommandArrives(int id) {
    return PumpMainLoopUntil(
        frame_.main, [&] { return WasSeen(frame_.main, WM_COMMAND, MAKEWPARAM(id, 0)); }, 5000);
  }

  // A short wait, used to show that no command came at all, so the Escape cases stay quick.
  bool AnyCommandArrives() {
    return PumpMainLoopUntil(
        frame_.main, [&] { return WasSeen(frame_.main, WM_COMMAND); }, 300);
  }

  ReadMenu menu_;
  HMENU built_ = nullptr;
  TestFrame frame_;
  std::shared_ptr<bool> dropdown_seen_;
};

enum class Opener { kClickFirst, kAltD, kAltL, kF10Right, kAltTapReturn };

struct ChoiceCase {
  const char* name;
  Opener opener;
  std::vector<UINT> keys;  // typed into the open drop-down
  int command;             // 0: none
};

// Traces: a click at (20, 10) on the bar lands on Database with no entry highlighted, so the first
// Down reaches Rebuild (101). Alt+D starts on Rebuild, so Down, Down, Down goes Re-index, Check,
// then skips the separator to Exit (199). F10 and Right select Library on the bar, Return opens
// it, and the typed Return picks Add files (201). A tap of Alt selects Database, and two Returns
// give 101.
TEST_F(MenuBar, DropDownChoiceReachesMainWindow) {
  const ChoiceCase cases[] = {
      {"click, first entry", Opener::kClickFirst, {VK_DOWN, VK_RETURN}, 101},
      {"click, second entry", Opener::kClickFirst, {VK_DOWN, VK_DOWN, VK_RETURN}, 102},
      {"click, escape", Opener::kClickFirst, {VK_ESCAPE}, 0},
      {"Alt+D starts on the first entry", Opener::kAltD, {VK_RETURN}, 101},
      {"Alt+D steps over the separator",
       Opener::kAltD,
       {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
       199},
      {"Alt+D, letter of an entry", Opener::kAltD, {'I'}, 102},
      {"Alt+D, C checks", Opener::kAltD, {'C'}, 103},
      {"Alt+D, right moves to the next menu", Opener::kAltD, {VK_RIGHT, VK_DOWN, VK_RETURN}, 202},
      {"Alt+D, left wraps to the last menu", Opener::kAltD, {VK_LEFT, VK_RETURN}, 198},
      {"Alt+L", Opener::kAltL, {VK_DOWN, VK_DOWN, VK_RETURN}, 203},
      {"F10, right, return", Opener::kF10Right, {VK_RETURN}, 201},
      {"Alt alone, return", Opener::kAltTapReturn, {VK_RETURN}, 101},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that WasSeen only finds this case's command.
    SeenMessages().clear();
    TypeIntoDropDown(c.keys);
    switch (c.opener) {
      case Opener::kClickFirst:
        PostClick(frame_.bar, 20, 10);
        break;
      case Opener::kAltD:
        EXPECT_NE(Offer(WM_SYSKEYDOWN, 'D'), 0);
        break;
      case Opener::kAltL:
        EXPECT_NE(Offer(WM_SYSKEYDOWN, 'L'), 0);
        break;
      case Opener::kF10Right:
        EXPECT_NE(Offer(WM_SYSKEYDOWN, VK_F10), 0);
        EXPECT_NE(Offer(WM_KEYDOWN, VK_RIGHT), 0);
        EXPECT_NE(Offer(WM_KEYDOWN, VK_RETURN), 0);
        break;
      case Opener::kAltTapReturn:
        EXPECT_NE(Offer(WM_SYSKEYDOWN, VK_MENU), 0);
        EXPECT_NE(Offer(WM_SYSKEYUP, VK_MENU), 0);
        EXPECT_NE(Offer(WM_KEYDOWN, VK_RETURN), 0);
        break;
    }
    if (c.command) {
      EXPECT_TRUE(CommandArrives(c.command));
    } else {
      EXPECT_FALSE(AnyCommandArrives());
    }
    EXPECT_TRUE(DropDownSeen());
    // After each case no drop-down may be left. The Escape below is offered with its answer
    // ignored, because the bar may or may not still hold the keyboard.
    EXPECT_TRUE(FindTopWindows("#32768").empty());
    // Leaves the bar as it found it.
    Offer(WM_KEYDOWN, VK_ESCAPE);
  }
}

// Escape closes only the drop-down and leaves the bar holding the keyboard on Database. The second
// TypeIntoDropDown disarms the first before Right and Return open Library, whose first entry is
// 201.
TEST_F(MenuBar, EscapeInDropDownGoesBackToTheBar) {
  TypeIntoDropDown({VK_ESCAPE});
  EXPECT_NE(Offer(WM_SYSKEYDOWN, 'D'), 0);
  EXPECT_TRUE(DropDownSeen());
  // The bar still has the keyboard, on Database: right and return open Library.
  TypeIntoDropDown({VK_RETURN});
  EXPECT_NE(Offer(WM_KEYDOWN, VK_RIGHT), 0);
  EXPECT_NE(Offer(WM_KEYDOWN, VK_RETURN), 0);
  EXPECT_TRUE(CommandArrives(201));
}

struct KeyStep {
  UINT message;
  WPARAM key;
  bool consumed;
};

struct KeyCase {
  const char* name;
  std::vector<KeyStep> steps;
};

// Sequences that open no drop-down: which keys the engine takes from the
// main loop and which it leaves to the windows.
TEST_F(MenuBar, KeysTakenFromTheMainLoop) {
  // Traces: a second tap of Alt takes the keyboard back, so Right is left to the windows. While
  // F10 holds the bar, even WM_CHAR is taken, and a second F10 releases it. A key between Alt down
  // and Alt up (F4, or a letter no caption has) keeps the bar from taking the keyboard, so the key
  // after it is left.
  const KeyCase cases[] = {
      {"Alt alone gives the bar the keyboard, Escape takes it back",
       {{WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYUP, VK_MENU, true},
        {WM_KEYDOWN, VK_RIGHT, true},
        {WM_KEYUP, VK_RIGHT, true},
        {WM_KEYDOWN, VK_ESCAPE, true},
        {WM_KEYDOWN, VK_RIGHT, false}}},
      {"Alt tapped twice",
       {{WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYUP, VK_MENU, true},
        {WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYUP, VK_MENU, true},
        {WM_KEYDOWN, VK_RIGHT, false}}},
      {"Alt+F4 is left to the window",
       {{WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYDOWN, VK_F4, false},
        {WM_SYSKEYUP, VK_F4, false},
        {WM_SYSKEYUP, VK_MENU, true},
        {WM_KEYDOWN, VK_ESCAPE, false}}},
      {"Alt with a letter no menu has",
       {{WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYDOWN, 'Q', false},
        {WM_SYSCHAR, 'q', false},
        {WM_SYSKEYUP, VK_MENU, true},
        {WM_KEYDOWN, VK_DOWN, false}}},
      {"F10 toggles the bar",
       {{WM_SYSKEYDOWN, VK_F10, true},
        {WM_SYSKEYUP, VK_F10, true},
        {WM_KEYDOWN, VK_LEFT, true},
        {WM_CHAR, 'x', true},
        {WM_SYSKEYDOWN, VK_F10, true},
        {WM_KEYDOWN, VK_LEFT, false}}},
      {"plain keys go to the windows",
       {{WM_KEYDOWN, 'D', false}, {WM_CHAR, 'd', false}, {WM_KEYDOWN, VK_RETURN, false}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Offer(c.steps[i].message, c.steps[i].key) != 0, c.steps[i].consumed);
    }
    EXPECT_TRUE(FindTopWindows("#32768").empty());
  }
}

// F10 gives the bar the keyboard. The click in the holder is left to the windows, yet it ends the
// bar's hold, so Return is no longer taken.
TEST_F(MenuBar, ClickElsewhereTakesTheKeyboardBack) {
  EXPECT_NE(Offer(WM_SYSKEYDOWN, VK_F10), 0);
  MSG click = {};
  click.hwnd = frame_.holder;
  click.message = WM_LBUTTONDOWN;
  EXPECT_EQ(VTDIALOGMESSAGE(frame_.main, click), 0);
  EXPECT_EQ(Offer(WM_KEYDOWN, VK_RETURN), 0);
}

// Keys addressed to a window outside the frame are left even when they would open the bar. The
// Right afterwards shows the bar never took the keyboard.
TEST_F(MenuBar, KeysOfOtherWindowsAreLeftAlone) {
  HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Offer(WM_SYSKEYDOWN, 'D', other), 0);
  EXPECT_EQ(Offer(WM_SYSKEYDOWN, VK_F10, other), 0);
  EXPECT_EQ(Offer(WM_KEYDOWN, VK_RIGHT), 0);
  DestroyWindow(other);
}

// Moves the mouse along the bar, from inside the open drop-down's loop, until
// another drop-down has replaced the first one; then picks that one's first
// entry.
struct Slide {
  // bar is in screen coordinates. first_left stays LONG_MIN until the first drop-down has been
  // measured.
  RECT bar;
  int generation;
  LONG first_left = LONG_MIN;
};

// Called every 40 ms, moving the cursor 6 px right along the bar's middle. Once the open
// drop-down's left edge differs from the first one seen, another caption's drop-down has replaced
// it, and Down then Return pick its first entry. The walk stops at the bar's right edge, when no
// drop-down is open, or when the generation is stale.
void SlideOn(const std::shared_ptr<Slide>& slide, int x, int generation_now) {
  if (slide->generation != generation_now) return;
  std::vector<HWND> open = FindTopWindows("#32768");
  if (open.empty()) return;
  RECT now;
  GetWindowRect(open.front(), &now);
  if (slide->first_left == LONG_MIN) slide->first_left = now.left;
  if (now.left != slide->first_left) {
    PostKey(open.front(), VK_DOWN);
    PostKey(open.front(), VK_RETURN);
    return;
  }
  if (x >= slide->bar.right) return;
  SetCursorPos(x, (slide->bar.top + slide->bar.bottom) / 2);
  RunSoon(40, [slide, x] { SlideOn(slide, x + 6, slide->generation); });
}

// Alt+D opens Database with the cursor already on the bar. The slide reaches Library, whose first
// entry is 201. The cursor is parked at (0, 0) so that later tests do not start over the bar.
TEST_F(MenuBar, MouseOverAnotherCaptionOpensItsDropDown) {
  auto slide = std::make_shared<Slide>();
  GetWindowRect(frame_.bar, &slide->bar);
  slide->generation = ++Generation();
  const int generation = slide->generation;
  SetCursorPos(slide->bar.left + 8, slide->bar.top + 4);
  RunSoon(100, [slide] { SlideOn(slide, slide->bar.left + 8, Generation()); });
  RunSoon(6000, [generation] {
    if (generation == Generation()) EndMenu();
  });
  EXPECT_NE(Offer(WM_SYSKEYDOWN, 'D'), 0);
  EXPECT_TRUE(CommandArrives(201));
  SetCursorPos(0, 0);
}

// Real mouse input. The click at the end opens Database. The timers at 400, 900 and 1400 ms each
// record how many drop-downs are open, then click: on the caption (closes, 1 seen), on the caption
// again (reopens, 0 seen), then 12 px above the drop-down's bottom, on Exit (199).
TEST_F(MenuBar, ClicksOpenAndCloseTheDropDown) {
  RECT bar;
  GetWindowRect(frame_.bar, &bar);
  const POINT database = {bar.left + 20, (bar.top + bar.bottom) / 2};
  auto click = [](POINT at) {
    MoveMouse(at.x, at.y, MOUSEEVENTF_LEFTDOWN);
    MoveMouse(at.x, at.y, MOUSEEVENTF_LEFTUP);
  };
  // Open drop-downs seen before each click: on the caption (it closes), on
  // the caption (it opens again), on the last entry.
  auto open = std::make_shared<std::vector<size_t>>();
  const int generation = ++Generation();
  auto note = [open, generation] {
    if (generation != Generation()) return false;
    open->push_back(FindTopWindows("#32768").size());
    return true;
  };
  RunSoon(400, [=] {
    if (note()) click(database);
  });
  RunSoon(900, [=] {
    if (note()) click(database);
  });
  RunSoon(1400, [=] {
    std::vector<HWND> dropdown = FindTopWindows("#32768");
    RECT r;
    if (note() && !dropdown.empty() && GetWindowRect(dropdown.front(), &r)) {
      click(POINT{r.left + 40, r.bottom - 12});  // on the last entry
    }
  });
  RunSoon(6000, [generation] {
    if (generation == Generation()) EndMenu();
  });
  click(database);
  EXPECT_TRUE(CommandArrives(199));
  EXPECT_EQ(*open, (std::vector<size_t>{1, 0, 1}));
  MoveMouse(0, 0);
}

// Opening Library sends WM_INITMENUPOPUP to the main window, not only to the drop-down.
TEST_F(MenuBar, DropDownNoticesReachTheMainWindow) {
  TypeIntoDropDown({VK_ESCAPE});
  EXPECT_NE(Offer(WM_SYSKEYDOWN, 'L'), 0);
  EXPECT_TRUE(DropDownSeen());
  EXPECT_TRUE(WasSeen(frame_.main, WM_INITMENUPOPUP));
  Offer(WM_KEYDOWN, VK_ESCAPE);
}

}  // namespace
