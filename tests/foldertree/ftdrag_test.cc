// Dragging a folder onto another, driven by mouse messages and timer ticks
// sent to the control: the drop highlight, autoscroll, hover expansion, the
// FTN_DROP report, and the ways a drag ends without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foldertree/ftpure.h"
#include "tests/foldertree/fthost.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

// Tests a folder-tree control's drag by sending mouse, key and timer messages straight to it and
// reading its drag state back through FolderTreeDrag(). SetUp builds scratch folders and a
// control. Each test roots the tree with RootAt, starts a drag with BeginDrag, steers it with
// MoveTo and Tick, and ends it with ReleaseAt or another way out. ExpectDragOver then checks that
// the drag state, timers, highlight, cursor count and capture are all cleared. Drops arrive as
// host notes counted by CountNotes, and each note must carry kId as its control id.
constexpr int kId = 52;

class FolderTreeDragging : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = &OpenHost();
    scratch_ = TestTempDir();
    // "many" gets thirty folders, f100 to f129, so the tree can scroll. f105 and f106 each get one
    // subfolder so hovering can open them. "few" gets three folders, which fit without scrolling.
    for (int i = 100; i < 130; ++i) MakeFolder(scratch_ + "many\\f" + std::to_string(i));
    MakeFolder(scratch_ + "many\\f105\\x");
    MakeFolder(scratch_ + "many\\f106\\y");
    for (const char* name : {"one", "two", "three"}) MakeFolder(scratch_ + "few\\" + name);
    control_ = FolderTreeCreate(host_->window, "", 10, 10, 300, 200, kId);
    tree_ = InnerTree(control_);
    PumpMessages();
    // Read after the pump so the count is the settled baseline. A drag lowers the show count, and
    // every way out of a drag must bring it back to this value.
    cursor_count_ = CursorShowCount();
  }
  void TearDown() override {
    // A test that fails mid-drag would leave the capture and a hidden cursor behind. A button-up
    // ends that drag before the host closes.
    if (FolderTreeDrag().dragging && IsWindow(control_)) {
      SendMessageA(control_, WM_LBUTTONUP, 0, 0);
    }
    CloseHost();
  }

  // Roots the tree at one of the scratch folders, opened, with the root
  // selected as a picker's tree always has a selection (this tree view only
  // takes a drop highlight away while some item is selected); its items.
  std::vector<HTREEITEM> RootAt(const std::string& name) {
    SendPathBuffer(control_, FTM_SETROOTPATH, scratch_ + name);
    // A wParam of 1 opens the root, so its children exist before ChildItems reads them.
    SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
    SelectRoot();
    return ChildItems(tree_, RootItem(tree_));
  }
  void SelectRoot() {
    // TVGN_CARET makes the root the selected item. UpdateWindow paints at once, so later checks
    // start from a drawn tree.
    SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(RootItem(tree_)));
    UpdateWindow(tree_);
  }

  // A point on an item's row, in the control's client coordinates.
  POINT On(HTREEITEM item) const {
    const RECT row = RowOf(tree_, item);
    // The point is the row's vertical middle at a fixed x of 60. It is mapped into control
    // coordinates because the drag messages go to the control, which holds the capture.
    POINT p = {60, (row.top + row.bottom) / 2};
    MapWindowPoints(tree_, control_, &p, 1);
    return p;
  }
  // A point of the tree view's client area, in the control's coordinates.
  POINT TreePoint(int x, int y) const {
    POINT p = {x, y};
    MapWindowPoints(tree_, control_, &p, 1);
    return p;
  }
  RECT TreeClient() const {
    RECT r = {};
    GetClientRect(tree_, &r);
    return r;
  }

  // Presses the button on an item and moves off it, as a user starts a drag.
  void BeginDrag(HTREEITEM item) {
    RECT label = {};
    // TVM_GETITEMRECT reads the item handle from the first bytes of the RECT it is given. TRUE
    // asks for the label's rectangle only.
    std::memcpy(&label, &item, sizeof item);
    SendMessageA(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    const int x = (label.left + label.right) / 2;
    const int y = (label.top + label.bottom) / 2;
    // The messages are posted, not sent, so the tree view handles them in its own order inside
    // PumpMessages. The move goes 30 pixels across and 4 down from the label centre, far enough to
    // count as a drag.
    PostMessageA(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(tree_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 30, y + 4));
    // This pumps at most 100 times with 5 ms sleeps, about half a second, and stops as soon as a
    // drag is reported. The asserts then fail if no drag began or the wrong item is held.
    for (int i = 0; i < 100 && !FolderTreeDrag().dragging; ++i) {
      PumpMessages();
      Sleep(5);
    }
    ASSERT_EQ(1, FolderTreeDrag().dragging);
    ASSERT_EQ(item, FolderTreeDrag().dragged);
  }
  void MoveTo(POINT p) {
    // Each move must return 1 from the control. The coordinates are cast to WORD so points left of
    // or above the tree pack into MAKELPARAM as 16-bit values and can be read back as negative.
    EXPECT_EQ(1, SendMessageA(control_, WM_MOUSEMOVE, MK_LBUTTON,
                              MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y))));
  }
  void ReleaseAt(POINT p) {
    SendMessageA(control_, WM_LBUTTONUP, 0,
                 MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  }
  // Sending WM_TIMER with a timer id steps that timer once, at once, with no wait for its real
  // interval.
  void Tick(UINT_PTR timer) { SendMessageA(control_, WM_TIMER, timer, 0); }
  int ScrollPosition() const { return GetScrollPos(tree_, SB_VERT); }

  // What every end of a drag leaves behind.
  void ExpectDragOver(bool capture_released = true) {
    const FolderTreeDragInfo info = FolderTreeDrag();
    EXPECT_EQ(0, info.dragging);
    EXPECT_EQ(nullptr, info.dragged);
    EXPECT_EQ(nullptr, info.hover);
    EXPECT_EQ(0, info.autoscroll);
    // The show count must be back at the SetUp baseline.
    EXPECT_EQ(cursor_count_, CursorShowCount());
    // Left unchecked when another window deliberately took the capture.
    if (capture_released) {
      EXPECT_NE(control_, GetCapture());
    }
    if (IsWindow(control_)) {
      // KillTimer returns FALSE when no such timer exists, so FALSE here shows the control already
      // stopped both timers. These checks are skipped once the control is destroyed.
      EXPECT_FALSE(KillTimer(control_, AUTOSCROLL_TIMER));
      EXPECT_FALSE(KillTimer(control_, HOVER_EXPAND_TIMER));
      EXPECT_EQ(nullptr, DropHighlight(tree_));
    }
  }

  Host* host_ = nullptr;
  std::string scratch_;
  HWND control_ = nullptr;
  HWND tree_ = nullptr;
  int cursor_count_ = 0;
};

TEST_F(FolderTreeDragging, ADragHidesTheCursorAndCapturesTheMouse) {
  const std::vector<HTREEITEM> items = RootAt("few");
  ASSERT_EQ(3u, items.size());
  BeginDrag(items[1]);
  EXPECT_EQ(control_, GetCapture());
  // A lower show count than the baseline means the drag hid the cursor.
  EXPECT_LT(CursorShowCount(), cursor_count_);
  EXPECT_TRUE(FolderTreeDrag().drag_images);
  // The image carries an arrow: the one image of the cursor list.
  const HIMAGELIST arrow = FolderTreeDrag().cursor_images;
  ASSERT_TRUE(arrow);
  // The arrow image must be a single 32 by 32 image.
  EXPECT_EQ(1, ImageList_GetImageCount(arrow));
  int w = 0;
  int h = 0;
  ImageList_GetIconSize(arrow, &w, &h);
  EXPECT_EQ(32, w);
  EXPECT_EQ(32, h);
  POINT hot = {};
  // With a null list, ImageList_GetDragImage returns the image list currently being dragged. It is
  // non-null during the drag and null once the drag ends.
  EXPECT_TRUE(ImageList_GetDragImage(nullptr, &hot));
  ReleaseAt(On(items[1]));
  ExpectDragOver();
  EXPECT_EQ(nullptr, ImageList_GetDragImage(nullptr, &hot));
}

TEST_F(FolderTreeDragging, TheDragImageStaysOnScreenWhileTheTreeRepaints) {
  const std::vector<HTREEITEM> items = RootAt("few");
  const RECT last = RowOf(tree_, items.back());
  const POINT spot = {40, last.bottom + 30};  // empty space, tree view client
  // Counts the pixels in a 40 by 16 block that equal the pixel 20 to the left on the same row.
  // Over plain background all 640 match.
  const auto count_plain = [&](const Pixels& p) {
    int plain = 0;
    for (int y = spot.y; y < spot.y + 16; ++y) {
      for (int x = spot.x; x < spot.x + 40; ++x) plain += p.At(x, y) == p.At(spot.x - 20, y);
    }
    return plain;
  };
  ASSERT_EQ(40 * 16, count_plain(Capture(tree_)));
  BeginDrag(items[0]);
  ASSERT_TRUE(FolderTreeDrag().drag_images);
  MoveTo(On(items[1]));
  MoveTo(TreePoint(spot.x, spot.y));
  // Whatever the tree still had to paint is painted, and the image is there.
  PumpMessages();
  UpdateWindow(tree_);
  // While the image sits over the block, at least 21 pixels must differ. After the release and a
  // repaint, all 640 match again, so the image leaves no trace.
  EXPECT_LT(count_plain(Capture(tree_)), 40 * 16 - 20);
  ReleaseAt(TreePoint(spot.x, spot.y));
  UpdateWindow(tree_);
  EXPECT_EQ(40 * 16, count_plain(Capture(tree_)));
  ExpectDragOver();
}

TEST_F(FolderTreeDragging, TheHighlightFollowsTheItemUnderTheCursor) {
  const std::vector<HTREEITEM> items = RootAt("few");
  BeginDrag(items[0]);
  for (HTREEITEM item : {items[2], items[1], items[0], items[2]}) {
    MoveTo(On(item));
    EXPECT_EQ(item, DropHighlight(tree_)) << LabelOf(tree_, item);
  }
  // Over empty space the last highlight stays.
  const RECT last = RowOf(tree_, items[2]);
  // A point 30 pixels below the last row is empty space.
  MoveTo(TreePoint(60, last.bottom + 30));
  EXPECT_EQ(items[2], DropHighlight(tree_));
  // The selection itself never moves during a drag.
  EXPECT_EQ(RootItem(tree_), SelectedItem(tree_));
}

TEST_F(FolderTreeDragging, AutoscrollIsSlowInTheEdgeZonesAndFastPastTheEdges) {
  const std::vector<HTREEITEM> items = RootAt("many");
  ASSERT_EQ(30u, items.size());
  // Item 12 is brought into view so the tree has room to scroll both up and down.
  SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[12]));
  const RECT client = TreeClient();
  // The height of a horizontal scroll bar serves as the width of each edge zone, so margin / 2
  // lies inside a zone.
  const int margin = GetSystemMetrics(SM_CYHSCROLL);
  const int middle_x = client.right / 2;
  BeginDrag(items[12]);
  struct Step {
    const char* what;
    POINT at;  // tree view client coordinates
    int autoscroll;
    int code;
    uint32_t interval;
    int ticks_move;  // scroll position change over two ticks
  };
  // Each row gives the expected autoscroll flag, direction code and interval, plus the scroll
  // change over two ticks. Rows with no autoscroll still expect SB_LINEDOWN and an interval of 0.
  const Step steps[] = {
      {"middle", {middle_x, client.bottom / 2}, 0, SB_LINEDOWN, 0, 0},
      {"bottom edge zone",
       {middle_x, client.bottom - margin / 2},
       1,
       SB_LINEDOWN,
       kSlowScrollMs,
       2},
      {"beside, right of the tree",
       {client.right + 40, client.bottom / 2},
       1,
       SB_LINEDOWN,
       kSlowScrollMs,
       2},
      {"below the tree", {middle_x, client.bottom + 25}, 1, SB_LINEDOWN, kFastScrollMs, 2},
      {"beside, left of the tree", {-30, client.bottom / 2}, 1, SB_LINEDOWN, kFastScrollMs, 2},
      {"back in the middle", {middle_x, client.bottom / 2}, 0, SB_LINEDOWN, 0, 0},
      {"top edge zone", {middle_x, margin / 2}, 1, SB_LINEUP, kSlowScrollMs, -2},
      {"above the tree", {middle_x, -25}, 1, SB_LINEUP, kFastScrollMs, -2},
      {"middle again", {middle_x, client.bottom / 2}, 0, SB_LINEDOWN, 0, 0},
  };
  for (const Step& s : steps) {
    MoveTo(TreePoint(s.at.x, s.at.y));
    const FolderTreeDragInfo info = FolderTreeDrag();
    EXPECT_EQ(s.autoscroll, info.autoscroll) << s.what;
    EXPECT_EQ(s.code, info.scroll_code) << s.what;
    EXPECT_EQ(s.interval, info.scroll_interval) << s.what;
    if (!s.autoscroll) {
      EXPECT_FALSE(KillTimer(control_, AUTOSCROLL_TIMER)) << s.what;
    }
    const int before = ScrollPosition();
    Tick(AUTOSCROLL_TIMER);
    Tick(AUTOSCROLL_TIMER);
    // Two ticks move the position by 2 or -2, one line per tick, and by 0 when autoscroll is off.
    EXPECT_EQ(before + s.ticks_move, ScrollPosition()) << s.what;
  }
  ReleaseAt(TreePoint(middle_x, client.bottom / 2));
  ExpectDragOver();
}

TEST_F(FolderTreeDragging, ATreeWithoutAScrollRangeNeverScrolls) {
  const std::vector<HTREEITEM> items = RootAt("few");
  const RECT client = TreeClient();
  BeginDrag(items[0]);
  // The points are just inside the bottom and top edges and 30 pixels past each. With no scroll
  // range, none of them may start autoscroll or its timer.
  for (POINT at : {POINT{60, client.bottom - 2}, POINT{60, client.bottom + 30}, POINT{60, 1},
                   POINT{60, -30}}) {
    MoveTo(TreePoint(at.x, at.y));
    EXPECT_EQ(0, FolderTreeDrag().autoscroll) << at.y;
    EXPECT_FALSE(KillTimer(control_, AUTOSCROLL_TIMER)) << at.y;
  }
  ReleaseAt(TreePoint(60, client.bottom + 30));
  ExpectDragOver();
}

TEST_F(FolderTreeDragging, AFolderTheCursorRestsOnOpensAtTheHoverTick) {
  const std::vector<HTREEITEM> items = RootAt("many");
  const HTREEITEM f105 = items[5];
  const HTREEITEM f106 = items[6];
  ASSERT_EQ("f105", LabelOf(tree_, f105));
  BeginDrag(items[1]);

  // Resting on f105 only marks it as the pending hover; nothing opens yet.
  MoveTo(On(f105));
  EXPECT_EQ(f105, FolderTreeDrag().hover);
  EXPECT_FALSE(IsExpanded(tree_, f105));
  // Moving on to another folder moves the pending expansion with it.
  MoveTo(On(f106));
  EXPECT_EQ(f106, FolderTreeDrag().hover);
  // One tick opens the current hover, f106, and then clears the hover.
  Tick(HOVER_EXPAND_TIMER);
  EXPECT_TRUE(IsExpanded(tree_, f106));
  EXPECT_FALSE(IsExpanded(tree_, f105));
  const std::vector<HTREEITEM> opened = ChildItems(tree_, f106);
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ("y", LabelOf(tree_, opened[0]));
  EXPECT_EQ(nullptr, FolderTreeDrag().hover);

  // Leaving the items before the tick: nothing opens.
  MoveTo(On(f105));
  EXPECT_EQ(f105, FolderTreeDrag().hover);
  const RECT client = TreeClient();
  // Moving outside the tree clears the hover, so the next tick has nothing to open.
  MoveTo(TreePoint(client.right + 30, client.bottom / 2));
  EXPECT_EQ(nullptr, FolderTreeDrag().hover);
  Tick(HOVER_EXPAND_TIMER);
  EXPECT_FALSE(IsExpanded(tree_, f105));

  ReleaseAt(On(f105));
  ExpectDragOver();
}

TEST_F(FolderTreeDragging, FoldersWithoutAPathNeverOpenByHovering) {
  // This roots the tree at the drives folder. It holds both items with a file-system path and
  // items without one, told apart by an empty RecordPath.
  SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DRIVES, 0);
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  SelectRoot();
  HTREEITEM no_path = nullptr;
  HTREEITEM with_path = nullptr;
  for (HTREEITEM item : ChildItems(tree_, RootItem(tree_))) {
    const bool virtual_folder = RecordPath(tree_, item).empty();
    if (virtual_folder && !no_path && !IsExpanded(tree_, item)) no_path = item;
    if (!virtual_folder && !with_path) with_path = item;
  }
  ASSERT_TRUE(no_path && with_path);
  BeginDrag(with_path);
  MoveTo(On(no_path));
  EXPECT_EQ(no_path, DropHighlight(tree_));
  // An item without a path is still highlighted as a target but never becomes the hover.
  EXPECT_EQ(nullptr, FolderTreeDrag().hover);
  Tick(HOVER_EXPAND_TIMER);
  EXPECT_FALSE(IsExpanded(tree_, no_path));
  ReleaseAt(On(with_path));
  ExpectDragOver();
}

TEST_F(FolderTreeDragging, ADropOnAnotherItemIsReportedWithBothItems) {
  const std::vector<HTREEITEM> items = RootAt("many");
  BeginDrag(items[1]);
  MoveTo(On(items[3]));
  MoveTo(On(items[7]));
  // Released without a last move: the target is where the button came up.
  ReleaseAt(On(items[4]));
  // Exactly one FTN_DROP note must arrive. It carries the control id, the dragged item and the
  // item under the release point.
  ASSERT_EQ(1, CountNotes(FTN_DROP));
  const HostNote& note = host_->notes.back();
  EXPECT_EQ(kId, note.id);
  EXPECT_EQ(items[1], note.drop.dragged);
  EXPECT_EQ(items[4], note.drop.target);
  ExpectDragOver();
  // The control moved nothing.
  EXPECT_EQ(items, ChildItems(tree_, RootItem(tree_)));
}

TEST_F(FolderTreeDragging, NothingIsReportedForADropOnItselfOrOnEmptySpace) {
  const std::vector<HTREEITEM> items = RootAt("few");
  const RECT last = RowOf(tree_, items.back());
  const struct {
    const char* what;
    POINT at;
  } cases[] = {
      {"on itself", On(items[1])},
      {"on empty space", TreePoint(60, last.bottom + 30)},
      {"outside the tree", TreePoint(60, TreeClient().bottom + 40)},
  };
  for (const auto& c : cases) {
    BeginDrag(items[1]);
    // The highlight moves to items[2] before each release, so only the release point decides the
    // outcome.
    MoveTo(On(items[2]));
    ReleaseAt(c.at);
    EXPECT_EQ(0, CountNotes(FTN_DROP)) << c.what;
    ExpectDragOver();
  }
}

TEST_F(FolderTreeDragging, LosingTheCaptureEndsTheDragWithoutADrop) {
  const std::vector<HTREEITEM> items = RootAt("many");
  const RECT client = TreeClient();
  enum class End { kEscape, kCaptureTaken, kControlGone };
  const struct {
    const char* what;
    End end;
  } cases[] = {
      {"Escape", End::kEscape},
      {"another window takes the capture", End::kCaptureTaken},
      {"the control is destroyed", End::kControlGone},
  };
  for (const auto& c : cases) {
    BeginDrag(items[2]);
    // Both timers running.
    MoveTo(On(items[5]));
    // These moves pass over items[5] and then past the bottom edge, so autoscroll is on when the
    // drag is ended.
    MoveTo(TreePoint(client.right / 2, client.bottom - 2));
    MoveTo(On(items[5]));
    MoveTo(TreePoint(client.right / 2, client.bottom + 20));
    ASSERT_EQ(1, FolderTreeDrag().autoscroll) << c.what;
    switch (c.end) {
      case End::kEscape:
        // Escape is sent to the tree view rather than to the control.
        SendMessageA(tree_, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      case End::kCaptureTaken:
        SetCapture(host_->window);
        break;
      case End::kControlGone:
        DestroyWindow(control_);
        break;
    }
    EXPECT_EQ(0, CountNotes(FTN_DROP)) << c.what;
    ExpectDragOver(c.end != End::kCaptureTaken);
    if (c.end == End::kCaptureTaken) {
      // The capture stays with the window that took it.
      EXPECT_EQ(host_->window, GetCapture()) << c.what;
      // Gives the capture back so later cases do not start with the host holding it.
      ReleaseCapture();
    }
    // A button release after the end changes nothing.
    if (IsWindow(control_)) ReleaseAt(On(items[5]));
    EXPECT_EQ(0, CountNotes(FTN_DROP)) << c.what;
  }
  EXPECT_FALSE(IsWindow(control_));
}

}  // namespace
