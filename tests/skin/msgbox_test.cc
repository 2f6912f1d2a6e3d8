// The skinned message box, worked from timers while its own loop runs, the
// way a user (keys, clicks) or another program (window texts, BM_CLICK) works
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "skin/skin.h"
#include "skin/vtui.h"
#include "tests/support/guitest.h"

namespace {

// The box's class is looked up by FindTopWindows. The owner class is registered at most once per
// process, in SetUp.
constexpr char kBoxClass[] = "VTMSGBOX";
constexpr char kOwnerClass[] = "QrnMsgBoxTestOwner";

// With more than one box open, gives the first window FindTopWindows lists.
HWND TheBox() {
  std::vector<HWND> boxes = FindTopWindows(kBoxClass);
  return boxes.empty() ? nullptr : boxes.front();
}

// Keeps the order ChildrenOf gives, which Button's numbering relies on. The class name must match
// exactly, case included.
std::vector<HWND> ChildrenOfClass(HWND window, const std::string& cls) {
  std::vector<HWND> out;
  for (HWND child : ChildrenOf(window)) {
    if (ClassNameOf(child) == cls) out.push_back(child);
  }
  return out;
}

// Numbers start at 1. Zero, or a number past the last button, gives null.
HWND Button(HWND box, size_t number) {
  std::vector<HWND> buttons = ChildrenOfClass(box, "Button");
  return number >= 1 && number <= buttons.size() ? buttons[number - 1] : nullptr;
}

// Where keys go: the window with the focus inside the box, else the box.
HWND KeyTarget(HWND box) {
  // Keys go where the box's own focus handling would see them, normally the focused button.
  HWND focus = GetFocus();
  return focus && IsChild(box, focus) ? focus : box;
}

// Down and up both carry repeat count 1 and bit 29 (Alt held). Up adds bits 30 and 31.
void PostSysKey(HWND window, UINT vk) {
  const LPARAM alt = static_cast<LPARAM>(1u | (1u << 29));
  PostMessageA(window, WM_SYSKEYDOWN, vk, alt);
  PostMessageA(window, WM_SYSKEYUP, vk, static_cast<LPARAM>(0xC0000001u | (1u << 29)));
}

// Changes only this thread's key state table, which GetKeyState reads, so the box sees Shift held
// without real keyboard input. Both VK_SHIFT and VK_LSHIFT are set, so either query sees it.
void SetShift(bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] = down ? 0x80 : 0;
  keys[VK_LSHIFT] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// Steps run one after another from timers while the box's loop runs; each
// step gets the open box. Timers come only when no posted message is
// waiting, so every step sees the keys the one before posted handled.
using Step = std::function<void(HWND box)>;

// The first step waits 60 ms for the box to open, later ones 15 ms. The shared vector keeps every
// step alive until the last timer has run. A missing box records a failure and drops the remaining
// steps.
void RunSteps(std::shared_ptr<std::vector<Step>> steps, size_t i = 0) {
  if (i >= steps->size()) return;
  RunSoon(i == 0 ? 60 : 15, [steps, i] {
    HWND box = TheBox();
    if (!box) {
      ADD_FAILURE() << "no box open at step " << i;
      return;
    }
    (*steps)[i](box);
    RunSteps(steps, i + 1);
  });
}

// Moves the steps into shared storage, so the caller's vector may go out of scope before any step
// runs.
void RunSteps(std::vector<Step> steps) {
  RunSteps(std::make_shared<std::vector<Step>>(std::move(steps)));
}

// Closes a box a faulty test left open, so that one failure does not hang
// the whole run.
class HangGuard {
 public:
  // If the guarded call is still running after 15 s, the timer records a failure and closes every
  // box. over_ is shared, so a timer that fires after the guard is gone sees true and does
  // nothing.
  HangGuard() {
    auto over = over_;
    RunSoon(15000, [over] {
      if (*over) return;
      ADD_FAILURE() << "the box was still open";
      for (HWND box : FindTopWindows(kBoxClass)) PostMessageA(box, WM_CLOSE, 0, 0);
    });
  }
  ~HangGuard() { *over_ = true; }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::shared_ptr<bool> over_ = std::make_shared<bool>(false);
};

// The kind is 6 without button captions and 5 with them. The guard lives exactly as long as the
// VTMSGBOX call. The tests read the answer as the 1-based number of the button pressed, or 0 for
// Escape, closing or the cross.
int32_t ShowBox(HWND owner, const std::string& caption, const std::string& text,
                const std::string& buttons, HICON icon = LoadIcon(nullptr, IDI_HAND)) {
  HangGuard guard;
  MsgBoxRecord record;
  FillMsgBoxRecord(record, icon);
  record.kind = buttons.empty() ? 6 : 5;
  return VTMSGBOX(owner, VTCAPTIONFONT(), caption, text, buttons, record, 0);
}

RECT WorkAreaOf(HWND window) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  // Uses the monitor nearest the window. A null window, as used for the ownerless case, still
  // gives a monitor.
  GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// Edges count as inside.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Maps both corners from screen coordinates into the parent's client coordinates; the RECT is read
// as two POINTs.
RECT ClientRectIn(HWND child, HWND parent) {
  RECT r = {};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class MsgBoxTest : public ::testing::Test {
 protected:
  // Registers the owner class only once per process, since GetClassInfoExA finds it from the
  // second test on. The owner is brought to the foreground before each test.
  void SetUp() override {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(GetModuleHandleA(nullptr), kOwnerClass, &wc)) {
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kOwnerClass;
      RegisterClassExA(&wc);
    }
    owner_ = CreateWindowExA(0, kOwnerClass, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 90,
                             640, 420, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, owner_);
    SetForegroundWindow(owner_);
    PumpMessages();
  }
  // Destroys the owner unless the test already has. Then it checks that no box outlived the test.
  void TearDown() override {
    if (owner_ && IsWindow(owner_)) DestroyWindow(owner_);
    PumpMessages();
    EXPECT_EQ(nullptr, TheBox()) << "a box was left behind";
  }
  HWND owner_ = nullptr;
};

// --- what other programs read --------------------------------------------------------

struct TextCase {
  // static_text is what the box's single Static must read; captions lists the buttons in order.
  const char* name;
  std::string caption;
  std::string text;
  std::string buttons;
  std::string static_text;
  std::vector<std::string> captions;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// In every case each "|" in the text becomes CR LF, trailing and doubled ones included ("a||b|"
// gives three). Ampersands in the text stay untouched. Empty buttons give a single "OK". Button
// captions keep their "&".
const TextCase kTextCases[] = {
    {"OneLineAndOk", "QRN", "Done.", "", "Done.", {"OK"}},
    {"FailureOnTwoLines",
     "QRN Database Repair",
     "C:\\DATA\\QRN001.B01 failed at step 1|Access is denied.",
     "",
     "C:\\DATA\\QRN001.B01 failed at step 1\r\nAccess is denied.",
     {"OK"}},
    {"QuestionWithAccelerators",
     "Rebuild",
     "Rebuild 12 databases?",
     "&Rebuild|&Cancel",
     "Rebuild 12 databases?",
     {"&Rebuild", "&Cancel"}},
    {"AmpersandsInTextStayAsTheyAre",
     "A & B",
     "Tom & Jerry|a && b",
     "&Yes|&No|Ca&ncel",
     "Tom & Jerry\r\na && b",
     {"&Yes", "&No", "Ca&ncel"}},
    {"EmptyLinesAreKept", "", "a||b|", "OK", "a\r\n\r\nb\r\n", {"OK"}},
    {"EmptyText", "Empty", "", "", "", {"OK"}},
};

class MsgBoxTexts : public MsgBoxTest, public ::testing::WithParamInterface<TextCase> {};

// Reads every text from inside the box's loop, then closes the box with WM_CLOSE, which must give
// 0.
TEST_P(MsgBoxTexts, AreReadableThroughWindowTexts) {
  const TextCase& c = GetParam();
  std::string caption;
  std::vector<std::string> statics;
  std::vector<std::string> captions;
  RunSteps({[&](HWND box) {
    caption = WindowTextOf(box);
    for (HWND s : ChildrenOfClass(box, "Static")) statics.push_back(WindowTextOf(s));
    for (HWND b : ChildrenOfClass(box, "Button")) captions.push_back(WindowTextOf(b));
    PostMessageA(box, WM_CLOSE, 0, 0);
  }});
  EXPECT_EQ(0, ShowBox(owner_, c.caption, c.text, c.buttons));
  EXPECT_EQ(c.caption, caption);
  ASSERT_EQ(1u, statics.size());
  EXPECT_EQ(c.static_text, statics[0]);
  EXPECT_EQ(c.captions, captions);
}

INSTANTIATE_TEST_SUITE_P(Cases, MsgBoxTexts, ::testing::ValuesIn(kTextCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- keys, clicks and closing ---------------------------------------------------------

Step Key(UINT vk) {
  // Each factory returns a Step that finds its target only when it runs, so focus changes made by
  // earlier steps count.
  return [vk](HWND box) { PostKey(KeyTarget(box), vk); };
}
Step AltKey(UINT vk) {
  return [vk](HWND box) { PostSysKey(KeyTarget(box), vk); };
}
// Leaves Shift held; the ShiftUp step after it releases it.
Step ShiftTab() {
  return [](HWND box) {
    SetShift(true);
    PostKey(KeyTarget(box), VK_TAB);
  };
}
Step ShiftUp() {
  return [](HWND) { SetShift(false); };
}
// BM_CLICK is sent, not posted, so the button is pressed before the next step is scheduled.
Step ClickButton(size_t number) {
  return [number](HWND box) {
    HWND button = Button(box, number);
    ASSERT_NE(nullptr, button);
    SendMessageA(button, BM_CLICK, 0, 0);
  };
}
Step Close() {
  return [](HWND box) { PostMessageA(box, WM_CLOSE, 0, 0); };
}
// A click on the cross at the right end of the caption bar.
Step ClickCross() {
  // Aims at the middle of the cross in client coordinates. For example, with a client right edge
  // of 300, border 4, button width 20 and caption height 18, it clicks at (286, 13).
  return [](HWND box) {
    RECT r = {};
    GetClientRect(box, &r);
    const SkinMetrics& m = CurrentSkinMetrics();
    PostClick(box, r.right - m.border - m.button_width / 2, m.border + m.caption_height / 2);
  };
}

struct KeyCase {
  const char* name;
  std::string buttons;
  std::vector<Step> steps;
  int32_t result;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Traces: Shift+Tab from the first of three buttons wraps to the third. Right, Right, Left ends on
// the second. 'I' matches the accelerator inside "Re&index", giving 2. Z and Alt+Q match nothing,
// so Enter still presses the first.
const std::vector<KeyCase>& KeyCases() {
  // The vector is built on the heap and never freed, so it is never destroyed while the process
  // ends.
  static const auto* cases = new std::vector<KeyCase>{
      {"EnterPressesTheFirst", "&Yes|&No", {Key(VK_RETURN)}, 1},
      {"EnterOnOk", "", {Key(VK_RETURN)}, 1},
      {"SpacePressesTheFocused", "&Yes|&No", {Key(VK_TAB), Key(VK_SPACE)}, 2},
      {"EscapeGivesNought", "&Yes|&No", {Key(VK_ESCAPE)}, 0},
      {"TabThenEnterPressesTheSecond", "&Yes|&No", {Key(VK_TAB), Key(VK_RETURN)}, 2},
      {"TabWrapsAround", "&Yes|&No", {Key(VK_TAB), Key(VK_TAB), Key(VK_RETURN)}, 1},
      {"ShiftTabGoesBack", "&Yes|&No|&Cancel", {ShiftTab(), ShiftUp(), Key(VK_RETURN)}, 3},
      {"ArrowsMove",
       "&Yes|&No|&Cancel",
       {Key(VK_RIGHT), Key(VK_RIGHT), Key(VK_LEFT), Key(VK_RETURN)},
       2},
      {"AltAndAccelerator", "&Rebuild|&Cancel", {AltKey('C')}, 2},
      {"PlainAccelerator", "&Rebuild|&Cancel", {Key('C')}, 2},
      {"AcceleratorInsideTheCaption", "&Rebuild|Re&index|&Cancel", {Key('I')}, 2},
      {"OtherLettersDoNothing", "&Rebuild|&Cancel", {Key('Z'), AltKey('Q'), Key(VK_RETURN)}, 1},
      {"AltF4Closes", "&Yes|&No", {AltKey(VK_F4)}, 0},
      {"BmClickOnTheSecond", "&Yes|&No", {ClickButton(2)}, 2},
      {"BmClickOnOk", "", {ClickButton(1)}, 1},
      {"WmCloseGivesNought", "&Yes|&No", {Close()}, 0},
      {"TheCrossGivesNought", "&Yes|&No", {ClickCross()}, 0},
  };
  return *cases;
}

class MsgBoxKeys : public MsgBoxTest, public ::testing::WithParamInterface<KeyCase> {};

// Shift is released again in case a failing ShiftTab case left it held for the next test.
TEST_P(MsgBoxKeys, GiveTheNumberOfTheButtonPressed) {
  const KeyCase& c = GetParam();
  RunSteps(c.steps);
  EXPECT_EQ(c.result, ShowBox(owner_, "Question", "Go on?", c.buttons));
  SetShift(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MsgBoxKeys, ::testing::ValuesIn(KeyCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- the modal loop ----------------------------------------------------------------------

TEST_F(MsgBoxTest, OwnerIsDisabledWhileOpenThenEnabledAndActiveAgain) {
  // While the box is open, the owner is disabled and owns the box. Afterwards the owner is enabled
  // again, active again, and the box is destroyed.
  bool owner_enabled = true;
  HWND box_owner = nullptr;
  HWND box = nullptr;
  RunSteps({[&](HWND b) {
    box = b;
    owner_enabled = IsWindowEnabled(owner_) != FALSE;
    box_owner = GetWindow(b, GW_OWNER);
    PostKey(KeyTarget(b), VK_RETURN);
  }});
  EXPECT_EQ(1, ShowBox(owner_, "QRN", "Done.", ""));
  EXPECT_FALSE(owner_enabled);
  EXPECT_EQ(owner_, box_owner);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(owner_, GetActiveWindow());
}

// The box is owned by the child's top-level window, and it is that window that gets disabled and
// enabled again. The child's own enabled state is checked only afterwards.
TEST_F(MsgBoxTest, AChildAsOwnerDisablesItsTopLevelWindow) {
  HWND child = CreateWindowExA(0, "Static", "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, owner_,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, child);
  bool owner_enabled = true;
  HWND box_owner = nullptr;
  RunSteps({[&](HWND box) {
    owner_enabled = IsWindowEnabled(owner_) != FALSE;
    box_owner = GetWindow(box, GW_OWNER);
    PostKey(KeyTarget(box), VK_ESCAPE);
  }});
  EXPECT_EQ(0, ShowBox(child, "QRN", "Done.", "&Yes|&No"));
  EXPECT_FALSE(owner_enabled);
  EXPECT_EQ(owner_, box_owner);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(IsWindowEnabled(child));
}

// A box must not enable an owner it found already disabled. The owner is enabled again here, after
// the check, so later tests start from an enabled window.
TEST_F(MsgBoxTest, AnOwnerAlreadyDisabledStaysDisabled) {
  EnableWindow(owner_, FALSE);
  RunSteps({Key(VK_RETURN)});
  EXPECT_EQ(1, ShowBox(owner_, "QRN", "Done.", ""));
  EXPECT_FALSE(IsWindowEnabled(owner_));
  EnableWindow(owner_, TRUE);
}

// The quit ends the box with 0, and WM_QUIT stays in the queue with its code, 42, for the caller's
// loop.
TEST_F(MsgBoxTest, QuitWhileOpenEndsTheBoxAndLeavesTheQuitForTheCaller) {
  HWND box = nullptr;
  RunSteps({[&](HWND b) {
    box = b;
    PostQuitMessage(42);
  }});
  EXPECT_EQ(0, ShowBox(owner_, "QRN", "Working...", "&Yes|&No"));
  EXPECT_FALSE(IsWindow(box));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  MSG msg = {};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(42u, msg.wParam);
}

// Destroying the owner from inside the loop ends the box with 0, and no box remains.
TEST_F(MsgBoxTest, OwnerDestroyedWhileOpenEndsTheBox) {
  RunSteps({[&](HWND) { DestroyWindow(owner_); }});
  EXPECT_EQ(0, ShowBox(owner_, "QRN", "Done.", "&Yes|&No"));
  EXPECT_FALSE(IsWindow(owner_));
  EXPECT_EQ(nullptr, TheBox());
}

// The inner step runs inside the inner box's loop, which runs inside the outer step. Tab and
// Return give 2. Once the inner box has closed, the outer box is enabled again while the owner
// stays disabled, because the outer box is still open. Escape then closes the outer box with 0.
TEST_F(MsgBoxTest, ABoxOverABoxGivesBackEachOwnerInTurn) {
  int32_t inner = -1;
  bool outer_enabled_under_inner = true;
  bool outer_enabled_after_inner = false;
  bool owner_enabled_after_inner = true;
  RunSteps({[&](HWND outer) {
    RunSteps({[&, outer](HWND b) {
      outer_enabled_under_inner = IsWindowEnabled(outer) != FALSE;
      EXPECT_EQ(outer, GetWindow(b, GW_OWNER));
      PostKey(KeyTarget(b), VK_TAB);
      PostKey(KeyTarget(b), VK_RETURN);
    }});
    inner = ShowBox(outer, "Inner", "Sure?", "&Yes|&No");
    outer_enabled_after_inner = IsWindowEnabled(outer) != FALSE;
    owner_enabled_after_inner = IsWindowEnabled(owner_) != FALSE;
    PostKey(KeyTarget(outer), VK_ESCAPE);
  }});
  EXPECT_EQ(0, ShowBox(owner_, "Outer", "Rebuild?", "&Yes|&No"));
  EXPECT_EQ(2, inner);
  EXPECT_FALSE(outer_enabled_under_inner);
  EXPECT_TRUE(outer_enabled_after_inner);
  EXPECT_FALSE(owner_enabled_after_inner);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// Integer halving of both centres allows a difference of 1 pixel.
TEST_F(MsgBoxTest, IsCentredOnItsOwnerOrOnTheScreenWithoutOne) {
  for (HWND owner : {owner_, static_cast<HWND>(nullptr)}) {
    SCOPED_TRACE(owner ? "owner" : "screen");
    RECT box_rect = {};
    RunSteps({[&](HWND box) {
      GetWindowRect(box, &box_rect);
      PostKey(KeyTarget(box), VK_RETURN);
    }});
    EXPECT_EQ(1, ShowBox(owner, "QRN", "Done.", ""));
    RECT around = {};
    if (owner) {
      GetWindowRect(owner, &around);
    } else {
      around = WorkAreaOf(nullptr);
    }
    EXPECT_NEAR((around.left + around.right) / 2, (box_rect.left + box_rect.right) / 2, 1);
    EXPECT_NEAR((around.top + around.bottom) / 2, (box_rect.top + box_rect.bottom) / 2, 1);
  }
}

// A record that was never filled, and a null font, must still give a box whose Tab and Return
// work.
TEST_F(MsgBoxTest, RecordNotFilledStillGivesAWorkingBox) {
  RunSteps({Key(VK_TAB), Key(VK_RETURN)});
  MsgBoxRecord record;
  EXPECT_EQ(2, VTMSGBOX(owner_, nullptr, "QRN", "Done.", "&Yes|&No", record, 0));
}

// --- size ---------------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  std::function<std::string()> text;
  std::string buttons;
  std::string caption;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Builds "word0 word1 ..." and cuts it to exactly chars characters.
std::string Words(size_t chars) {
  std::string out;
  for (int i = 0; out.size() < chars; ++i) out += "word" + std::to_string(i) + " ";
  out.resize(chars);
  return out;
}

// For example, 500 lines are joined by 499 "|", with no trailing one.
std::string ManyLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "|" : "") + ("line " + std::to_string(i));
  return out;
}

const std::vector<SizeCase>& SizeCases() {
  static const auto* cases = new std::vector<SizeCase>{
      {"TenThousandCharactersOfWords", [] { return Words(10000); }, "&Yes|&No", "Long"},
      {"OneWordOfTenThousand", [] { return std::string(10000, 'x'); }, "", "Long"},
      {"FiveHundredLines", [] { return ManyLines(500); }, "", "Lines"},
      {"ManyButtons", [] { return std::string("Pick one."); },
       "&1|&2|&3|&4|&5|&6|&7|&8|&9|1&0|1&1|1&2|1&3|1&4|1&5|1&6|1&7|1&8|1&9|2&0", "Buttons"},
      {"VeryLongCaption", [] { return std::string("Done."); }, "", std::string(600, 'C')},
  };
  return *cases;
}

class MsgBoxSize : public MsgBoxTest, public ::testing::WithParamInterface<SizeCase> {};

// Checks that the box fits the work area, the text and every button fit the client area, and the
// buttons sit below the text. For example, ManyLines(500) has 499 "|", so its Static must read 499
// characters longer than the text.
TEST_P(MsgBoxSize, FitsOnTheScreenWithEveryButtonInside) {
  const SizeCase& c = GetParam();
  const std::string text = c.text();
  RECT box_rect = {};
  RECT work = {};
  RECT client = {};
  RECT static_rect = {};
  std::vector<RECT> buttons;
  size_t static_length = 0;
  RunSteps({[&](HWND box) {
    GetWindowRect(box, &box_rect);
    GetClientRect(box, &client);
    work = WorkAreaOf(box);
    for (HWND s : ChildrenOfClass(box, "Static")) {
      static_rect = ClientRectIn(s, box);
      static_length = WindowTextOf(s).size();
    }
    for (HWND b : ChildrenOfClass(box, "Button")) buttons.push_back(ClientRectIn(b, box));
    PostKey(KeyTarget(box), VK_RETURN);
  }});
  EXPECT_EQ(1, ShowBox(owner_, c.caption, text, c.buttons));
  EXPECT_TRUE(Inside(box_rect, work));
  EXPECT_TRUE(Inside(static_rect, client));
  EXPECT_GT(static_rect.bottom - static_rect.top, 0);
  // Each "|" becomes CR LF: the whole text is there for other programs.
  EXPECT_EQ(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '|')),
            static_length);
  ASSERT_FALSE(buttons.empty());
  for (const RECT& b : buttons) {
    EXPECT_TRUE(Inside(b, client));
    EXPECT_GE(b.top, static_rect.bottom) << "buttons below the text";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MsgBoxSize, ::testing::ValuesIn(SizeCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- the record ---------------------------------------------------------------------------

TEST(MsgBoxRecordFill, SetsIconColoursMarkerAndStylesAndLeavesTheKind) {
  // kind is set before the fill, to show that the fill leaves it as it was. Bytes 0 to 3, 23, 24
  // and every byte from 26 on must stay zero.
  MsgBoxRecord record;
  record.kind = 5;
  HICON icon = LoadIcon(nullptr, IDI_QUESTION);
  FillMsgBoxRecord(record, icon);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(icon), record.icon);
  EXPECT_EQ(VTGETSYSCOLOR(113), record.colour1);
  EXPECT_EQ(VTGETSYSCOLOR(112), record.colour2);
  EXPECT_EQ(5, record.kind);
  EXPECT_EQ(0xFFFF, record.marker);
  EXPECT_EQ(3, record.style_a);
  EXPECT_EQ(3, record.style_b);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{23}, size_t{24}}) {
    EXPECT_EQ(0, bytes[i]) << i;
  }
  for (size_t i = 26; i < sizeof record; ++i) EXPECT_EQ(0, bytes[i]) << i;
}

}  // namespace
