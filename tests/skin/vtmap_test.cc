// The map control on a window of the test's: its cells in their colours at
// their places, and the line that says what the cell under the mouse holds.
#include "skin/vtmap.h"

#include <gtest/gtest.h>

#include <string>

#include "skin/skin.h"
#include "skin/vtui.h"
#include "tests/foldertree/fthost.h"
#include "tests/support/guitest.h"

namespace {

constexpr int kWidth = 401;  // the strip's area is 399 wide: cells of unequal widths

// Live, deleted, older, damage, empty, live: one of each kind and two
// neighbours of the same kind.
MapStrip Crafted() {
  MapStrip strip;
  strip.scale_start = "0";
  strip.scale_middle = "3,000";
  strip.scale_end = "6,000";
  const StripKind kinds[] = {StripKind::kLive,   StripKind::kDeleted, StripKind::kOlder,
                             StripKind::kDamage, StripKind::kEmpty,   StripKind::kLive};
  int i = 0;
  for (StripKind kind : kinds) {
    strip.cells.push_back({kind, "cell " + std::to_string(i++)});
  }
  strip.texts = {"Live", "Deleted", "Older", "Damage", "Point at the map"};
  return strip;
}

struct MapWindow {
  HWND control = nullptr;
  MapWindow() {
    Host& host = OpenHost(kWidth + 20, MapStripHeight() + 20);
    control = CreateMapStrip(host.window, 7, RECT{0, 0, kWidth, MapStripHeight()}, Crafted());
  }
  ~MapWindow() { CloseHost(); }
  MapWindow(const MapWindow&) = delete;
  MapWindow& operator=(const MapWindow&) = delete;
};

// The control drawn into a picture of its own.
struct Picture {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  explicit Picture(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  }
  ~Picture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

RECT Area(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  return MapStripArea(client);
}

// The middle of cell i of n over the strip.
int CellMiddle(const RECT& area, int i, int n) {
  const int width = area.right - area.left;
  return area.left + (width * i + width * (i + 1)) / (2 * n);
}

TEST(MapControl, DrawsEachCellInItsKindsColourWhereItLies) {
  MapWindow w;
  ASSERT_NE(nullptr, w.control);
  Picture picture(w.control);
  const RECT area = Area(w.control);
  const int y = (area.top + area.bottom) / 2;
  const MapStrip strip = Crafted();
  const int n = static_cast<int>(strip.cells.size());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const COLORREF want = StripKindColour(strip.cells[static_cast<size_t>(i)].kind);
    EXPECT_EQ(want, GetPixel(picture.dc, CellMiddle(area, i, n), y));
  }
  // The edges between cells are where the row puts them: the damaged cell
  // (3 of 6) starts at half the strip.
  const int half = area.left + (area.right - area.left) * 3 / 6;
  EXPECT_EQ(StripKindColour(StripKind::kOlder), GetPixel(picture.dc, half - 1, y));
  EXPECT_EQ(StripKindColour(StripKind::kDamage), GetPixel(picture.dc, half, y));
}

TEST(MapControl, KindsHaveClearlyDifferentColoursAndDamageIsRed) {
  const StripKind kinds[] = {StripKind::kLive, StripKind::kDeleted, StripKind::kOlder,
                             StripKind::kDamage};
  for (StripKind a : kinds) {
    for (StripKind b : kinds) {
      if (a == b) continue;
      const COLORREF ca = StripKindColour(a), cb = StripKindColour(b);
      const int distance = abs(GetRValue(ca) - GetRValue(cb)) + abs(GetGValue(ca) - GetGValue(cb)) +
                           abs(GetBValue(ca) - GetBValue(cb));
      EXPECT_GT(distance, 90) << static_cast<int>(a) << " " << static_cast<int>(b);
    }
  }
  const COLORREF damage = StripKindColour(StripKind::kDamage);
  EXPECT_GT(GetRValue(damage), 180);
  EXPECT_LT(GetGValue(damage), 80);
  EXPECT_LT(GetBValue(damage), 80);
}

TEST(MapControl, PointingAtACellSaysWhatItHolds) {
  MapWindow w;
  ASSERT_NE(nullptr, w.control);
  EXPECT_EQ("Point at the map", WindowTextOf(w.control));
  const RECT area = Area(w.control);
  const int y = (area.top + area.bottom) / 2;
  struct Case {
    int x;
    int y;
    std::string said;
  };
  const Case cases[] = {
      {CellMiddle(area, 0, 6), y, "cell 0"},
      {CellMiddle(area, 3, 6), y, "cell 3"},
      {area.right - 1, y, "cell 5"},
      // Under the strip, on the scale: the cell above.
      {CellMiddle(area, 2, 6), area.bottom + 6, "cell 2"},
      // Off the strip: the hint again.
      {area.left - 1, y, "Point at the map"},
      {CellMiddle(area, 4, 6), y, "cell 4"},
      {CellMiddle(area, 4, 6), MapStripHeight() - 2, "Point at the map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    SendMessageA(w.control, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    EXPECT_EQ(c.said, WindowTextOf(w.control));
  }
  SendMessageA(w.control, WM_MOUSEMOVE, 0, MAKELPARAM(CellMiddle(area, 1, 6), y));
  SendMessageA(w.control, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ("Point at the map", WindowTextOf(w.control));
}

TEST(MapControl, CellUnderAPoint) {
  struct Case {
    int left, right;
    size_t count;
    int x;
    int32_t cell;
  };
  const Case cases[] = {
      {0, 100, 4, 0, 0},    {0, 100, 4, 24, 0},  {0, 100, 4, 25, 1}, {0, 100, 4, 99, 3},
      {0, 100, 4, 100, -1}, {0, 100, 4, -1, -1}, {10, 13, 5, 10, 1}, {10, 13, 5, 12, 4},
      {0, 100, 0, 50, -1},  {0, 7, 3, 1, 0},     {0, 7, 3, 2, 1},    {0, 7, 3, 4, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cell, MapCellAt(c.left, c.right, c.count, c.x))
        << c.left << ".." << c.right << " of " << c.count << " at " << c.x;
  }
}

}  // namespace
