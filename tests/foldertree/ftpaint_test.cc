// The folder tree's painting over the skin: the tree area in the skin's
// colour, the selection band across the whole width, nothing of the tree's
// white background left over, and no separate erasing. The pixels are read
// back from the windows as the screen shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skin/skin.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"
#include "tests/foldertree/fthost.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

constexpr int kId = 45;
// The skin below sets its colours under the numbers noted here, so the pixels read back can be
// compared with known values.
constexpr COLORREF kArea = RGB(0xD9, 0xE4, 0xEE);      // 104 in these tests
constexpr COLORREF kBand = RGB(0x2B, 0x6C, 0xB0);      // 114
constexpr COLORREF kBandText = RGB(0xF8, 0xFB, 0xFF);  // 115
constexpr COLORREF kInk = RGB(0x1F, 0x29, 0x33);       // 101
// Parsed in SetUp; TearDown parses an empty skin to undo it.
constexpr char kTintedSkin[] =
    "[colours]\n101 = #1F2933\n104 = #D9E4EE\n114 = #2B6CB0\n115 = #F8FBFF\n";

// The sum of the three channels, from 0 to 765, used only to compare brightness.
int Lightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

// Colours are compared as hex strings so that a failed expectation prints readable values.
std::string Hex(COLORREF c) {
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// Like RowOf, but TRUE asks for the label's rectangle only.
RECT TextRectOf(HWND tree, HTREEITEM item) {
  RECT r = {};
  std::memcpy(&r, &item, sizeof item);
  SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  return r;
}

class FolderTreePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ParseSkin(kTintedSkin);
    host_ = &OpenHost();
    scratch_ = TestTempDir();
    // Six folders under data, plus one inside Ledger, give items_ six first-level items in order.
    for (const char* name : {"Accounts", "Backups", "Customers", "Exports", "Ledger", "Stock"}) {
      MakeFolder(scratch_ + "data\\" + name);
    }
    MakeFolder(scratch_ + "data\\Ledger\\2023");
    control_ = FolderTreeCreate(host_->window, "", 10, 10, 360, 260, kId);
    tree_ = InnerTree(control_);
    PumpMessages();
    SendPathBuffer(control_, FTM_SETROOTPATH, scratch_ + "data");
    SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
    items_ = ChildItems(tree_, RootItem(tree_));
  }
  void TearDown() override {
    CloseHost();
    ParseSkin("");
  }
  void Show() {
    // Erases and paints the host and all its children before returning; PumpFor then handles
    // anything still queued before the capture.
    RedrawWindow(host_->window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(50);
  }

  Host* host_ = nullptr;
  std::string scratch_;
  HWND control_ = nullptr;
  HWND tree_ = nullptr;
  std::vector<HTREEITEM> items_;
};

TEST_F(FolderTreePaint, TheSelectionBandSpansTheWholeWidthOnTheSkinColour) {
  ASSERT_EQ(6u, items_.size());
  const HTREEITEM selected = items_[2];
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected));
  Show();
  const Pixels p = Capture(tree_);
  ASSERT_GT(p.width, 100);
  for (HTREEITEM item : items_) {
    const RECT row = RowOf(tree_, item);
    const int y = (row.top + row.bottom) / 2;
    const COLORREF want = item == selected ? kBand : kArea;
    // Each row is probed at both ends, near the right edge and at column 0, so the band must run
    // across the whole width.
    EXPECT_EQ(Hex(want), Hex(p.At(p.width - 2, y))) << LabelOf(tree_, item) << " right edge";
    EXPECT_EQ(Hex(want), Hex(p.At(0, row.top))) << LabelOf(tree_, item) << " left edge";
  }
  // Below the last item: the skin colour.
  const RECT last = RowOf(tree_, items_.back());
  ASSERT_LT(last.bottom + 4, p.height);
  // 4 pixels below the last row is empty tree area.
  EXPECT_EQ(Hex(kArea), Hex(p.At(p.width / 2, last.bottom + 4)));

  // The selected text is drawn in the band's text colour.
  const RECT text = TextRectOf(tree_, selected);
  bool band_text = false;
  for (int y = text.top; y < text.bottom; ++y) {
    // A single exact pixel of the band text colour inside the label is enough.
    for (int x = text.left; x < text.right; ++x) band_text = band_text || p.At(x, y) == kBandText;
  }
  EXPECT_TRUE(band_text);
}

// With the focus, a dotted frame inside the band marks the selected item;
// without it the band is plain.
class FocusFrame : public FolderTreePaint, public ::testing::WithParamInterface<bool> {};

TEST_P(FocusFrame, MarksTheSelectedItemOnlyWithTheFocus) {
  const bool focused = GetParam();
  ASSERT_EQ(6u, items_.size());
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items_[1]));
  SetForegroundWindow(host_->window);
  // Focus goes either to the tree or away to the host; the assert makes sure the change took
  // effect.
  SetFocus(focused ? tree_ : host_->window);
  ASSERT_EQ(focused, GetFocus() == tree_);
  Show();
  const Pixels p = Capture(tree_);
  const RECT row = RowOf(tree_, items_[1]);
  // Along the frame's left side, inside the band, left of the label.
  bool marked = false;
  // Column 2 of the row, leaving out its top and bottom lines, is all band colour unless the
  // dotted frame crosses it.
  for (int y = row.top + 1; y < row.bottom - 1; ++y) marked = marked || p.At(2, y) != kBand;
  EXPECT_EQ(focused, marked);
  // Column 0 of the top line must still be band colour, so the frame has to sit inside the band.
  EXPECT_EQ(Hex(kBand), Hex(p.At(0, row.top))) << "the band itself is whole";
}

INSTANTIATE_TEST_SUITE_P(Table, FocusFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "focused" : "unfocused");
                         });

TEST_F(FolderTreePaint, NothingOfTheTreesWhiteBackgroundShows) {
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items_[1]));
  Show();
  const Pixels p = Capture(tree_);
  int white = 0;
  // Counts pure white pixels over the whole capture; a single one fails the test.
  for (COLORREF c : p.colours) white += c == RGB(255, 255, 255);
  EXPECT_EQ(0, white);
  // The labels of the other items carry no light fringes: nothing in their
  // text is lighter than the skin colour they stand on.
  for (HTREEITEM item : items_) {
    if (item == items_[1]) continue;
    const RECT text = TextRectOf(tree_, item);
    int ink = 0;
    int fringe = 0;
    COLORREF lightest = kArea;
    for (int y = text.top; y < text.bottom; ++y) {
      for (int x = text.left; x < text.right; ++x) {
        const COLORREF c = p.At(x, y);
        // Pixels darker than half the area's lightness count as ink, proving the label was drawn;
        // any pixel lighter than the area counts as fringe.
        if (Lightness(c) < Lightness(kArea) / 2) ++ink;
        if (Lightness(c) > Lightness(kArea)) {
          ++fringe;
          if (Lightness(c) > Lightness(lightest)) lightest = c;
        }
      }
    }
    EXPECT_GT(ink, 0) << LabelOf(tree_, item);
    EXPECT_EQ(0, fringe) << LabelOf(tree_, item) << ", lightest " << Hex(lightest);
  }
}

TEST_F(FolderTreePaint, WithNothingSelectedThereIsNoBand) {
  Show();
  ASSERT_EQ(nullptr, SelectedItem(tree_));
  const Pixels p = Capture(tree_);
  for (int y = 0; y < p.height; ++y) EXPECT_EQ(Hex(kArea), Hex(p.At(p.width - 2, y))) << y;
}

TEST_F(FolderTreePaint, ANewBackgroundColourIsTheNewTransparentColour) {
  const COLORREF light = RGB(0xFA, 0xF0, 0xE6);
  // The new background colour must not appear anywhere, and an unselected row must still show the
  // skin colour.
  SendMessageA(control_, FTM_SETBKCOLOR, 0, light);
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items_[0]));
  Show();
  const Pixels p = Capture(tree_);
  int shown = 0;
  for (COLORREF c : p.colours) shown += c == light;
  EXPECT_EQ(0, shown);
  // Probed 2 pixels into the fourth item's row, which is not selected.
  EXPECT_EQ(Hex(kArea), Hex(p.At(p.width - 2, RowOf(tree_, items_[3]).top + 2)));
}

TEST_F(FolderTreePaint, TheBackgroundIsNeverErasedOnItsOwn) {
  // Pending paints are done first, so the update region checked afterwards comes only from the
  // erase request.
  UpdateWindow(tree_);
  HDC screen = GetDC(tree_);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(memory, bitmap);
  VTFILLRECT(memory, 0, 0, 8, 8, RGB(255, 0, 255));
  // The tree answers WM_ERASEBKGND with 1 yet leaves the fill in the memory DC untouched.
  EXPECT_EQ(1, SendMessageA(tree_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0));
  EXPECT_EQ(RGB(255, 0, 255), GetPixel(memory, 3, 3));
  // Instead the whole tree is painted anew.
  EXPECT_TRUE(GetUpdateRect(tree_, nullptr, FALSE));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(tree_, screen);
}

TEST_F(FolderTreePaint, OnePaintLeavesNothingToPaintAgain) {
  UpdateWindow(host_->window);
  const struct {
    const char* what;
    BOOL erase;
  } cases[] = {{"with erasing", TRUE}, {"without erasing", FALSE}};
  for (const auto& c : cases) {
    // Each pass invalidates the tree, once with erasing and once without; after UpdateWindow no
    // update region may remain, so painting must not invalidate the tree again.
    InvalidateRect(tree_, nullptr, c.erase);
    UpdateWindow(tree_);
    EXPECT_FALSE(GetUpdateRect(tree_, nullptr, FALSE)) << c.what;
  }
}

TEST_F(FolderTreePaint, ARepaintAfterScrollingKeepsTheBandWhole) {
  // Enough folders to scroll, the selection moved by keyboard while the tree
  // scrolls under it.
  for (int i = 0; i < 30; ++i) MakeFolder(scratch_ + "many\\f" + std::to_string(100 + i));
  SendPathBuffer(control_, FTM_SETROOTPATH, scratch_ + "many");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  const std::vector<HTREEITEM> items = ChildItems(tree_, RootItem(tree_));
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[0]));
  SetFocus(tree_);
  Show();
  // 21 down-arrow presses from the first item should select items[21].
  for (int i = 0; i < 21; ++i) PostKey(tree_, VK_DOWN);
  PumpFor(100);
  const HTREEITEM selected = SelectedItem(tree_);
  ASSERT_EQ(items[21], selected);
  const Pixels p = Capture(tree_);
  const RECT row = RowOf(tree_, selected);
  // Column 1 of every line must be band colour inside the selected row and skin colour everywhere
  // else, so no piece of band may remain from before the scroll.
  for (int y = 0; y < p.height; ++y) {
    const bool in_band = y >= row.top && y < row.bottom;
    EXPECT_EQ(Hex(in_band ? kBand : kArea), Hex(p.At(1, y))) << "line " << y;
  }
}

TEST_F(FolderTreePaint, AHiddenTreeLeavesTheSkinBackgroundShowing) {
  ShowWindow(tree_, SW_HIDE);
  InvalidateRect(control_, nullptr, TRUE);
  UpdateWindow(control_);
  const Pixels p = Capture(control_);
  // The control's pixels are compared with those of the DC from VTDCDESKTOP at the same screen
  // points.
  HDC skin = VTDCDESKTOP(0);
  ASSERT_TRUE(skin);
  // Probes near the top-left corner, at the centre and near the bottom-right corner.
  const POINT probes[] = {{2, 2}, {p.width / 2, p.height / 2}, {p.width - 3, p.height - 3}};
  for (POINT at : probes) {
    POINT screen = at;
    ClientToScreen(control_, &screen);
    EXPECT_EQ(Hex(GetPixel(skin, screen.x, screen.y)), Hex(p.At(at.x, at.y)))
        << at.x << "," << at.y;
  }
}

// Not a check: shows the control in the project's own skin, then during a
// drag, each for QRN_FT_HOLD_MS milliseconds (default 4000), so that the
// screen can be photographed. Run with --gtest_also_run_disabled_tests.
TEST_F(FolderTreePaint, DISABLED_Showcase) {
  ParseSkin("");
  const char* hold_text = std::getenv("QRN_FT_HOLD_MS");
  // An unset variable means 4000 milliseconds; atoi gives 0 for text that is not a number.
  const int hold = hold_text ? std::atoi(hold_text) : 4000;
  // The host is reopened at 400 by 330 for the photographs, and the fixture's control goes with
  // the old host.
  CloseHost();
  host_ = &OpenHost(400, 330);
  const std::string base = scratch_ + "Databases\\";
  for (const char* name : {"Accounts", "Archive 2023", "Backups", "Customers", "Exports", "Ledger",
                           "Orders", "Payroll", "Stock", "Suppliers"}) {
    MakeFolder(base + name);
  }
  MakeFolder(base + "Ledger\\2023");
  MakeFolder(base + "Ledger\\2024");
  control_ = FolderTreeCreate(host_->window, base + "Ledger\\2024", 12, 12, 360, 270, kId);
  tree_ = InnerTree(control_);
  PumpFor(100);
  SendPathBuffer(control_, FTM_SETROOTPATH, base);
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  const HTREEITEM root = RootItem(tree_);
  SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND,
               reinterpret_cast<LPARAM>(ChildLabelled(tree_, root, "Ledger")));
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(ChildLabelled(tree_, root, "Customers")));
  SetFocus(tree_);
  Show();
  printf("SHOWCASE STAGE 1\n");
  fflush(stdout);
  PumpFor(hold);

  const RECT from = RowOf(tree_, ChildLabelled(tree_, root, "Exports"));
  const RECT to = RowOf(tree_, ChildLabelled(tree_, root, "Payroll"));
  const int x = 70;
  // A press on the Exports row and a small move within the tree come first; the later move goes to
  // the control itself, in its own coordinates.
  PostMessageA(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, (from.top + from.bottom) / 2));
  PostMessageA(tree_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 20, (from.top + from.bottom) / 2));
  PumpFor(100);
  POINT at = {x + 30, (to.top + to.bottom) / 2};
  // The target point is mapped from tree to control coordinates because the move is sent to the
  // control.
  MapWindowPoints(tree_, control_, &at, 1);
  SendMessageA(control_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  printf("SHOWCASE STAGE 2\n");
  fflush(stdout);
  PumpFor(hold);
  // Releasing the button over Payroll ends the drag before the last pump.
  SendMessageA(control_, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  PumpFor(100);
}

}  // namespace
