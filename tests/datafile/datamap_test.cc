// The data map's cells: slicing, counting ranges, what a cell shows and says.
#include "datafile/datamap.h"

#include <gtest/gtest.h>

namespace {

TEST(DataMapTest, SlicesCoverTheFileAndPastItsEndAreEmpty) {
  const struct {
    int64_t length;
    int32_t cells;
    int64_t cell_bytes;  // every cell but the last and the empty ones
    int64_t last_end;    // where the last cell holding bytes ends
    int32_t holding;     // cells that hold bytes
  } cases[] = {
      {6400, 64, 100, 6400, 64},  // even slices
      {6401, 64, 101, 6401, 64},  // the last one shorter
      {10, 64, 1, 10, 10},        // shorter than the row: the rest empty
      {0, 64, 1, 0, 0},           // nothing at all
      {5, 1, 5, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    DataMapBuilder b(c.length, c.cells);
    const DataMap& m = b.map();
    EXPECT_EQ(c.length, m.length);
    ASSERT_EQ(static_cast<size_t>(c.cells), m.cells.size());
    int32_t holding = 0;
    int64_t at = 0;
    for (const MapCell& cell : m.cells) {
      EXPECT_EQ(at, cell.start);
      EXPECT_LE(cell.end - cell.start, c.cell_bytes);
      if (cell.end > cell.start) ++holding;
      EXPECT_EQ(MapKind::kEmpty, cell.Shown());
      at = cell.end;
    }
    EXPECT_EQ(c.holding, holding);
    EXPECT_EQ(c.last_end, at);
  }
}

TEST(DataMapTest, ARangeIsSplitOverTheCellsItTouches) {
  DataMapBuilder b(1000, 10);          // cells of 100 bytes
  b.Add(50, 300, MapKind::kLive);      // 50 in cell 0, 100 in 1 and 2, 50 in 3
  b.Add(350, 10, MapKind::kDamage);    // inside cell 3
  b.Add(990, 100, MapKind::kDeleted);  // past the end: only 10 bytes count
  b.Add(-20, 30, MapKind::kOlder);     // before the start: only 10 bytes count
  const DataMap& m = b.map();
  EXPECT_EQ(50, m.cells[0].live);
  EXPECT_EQ(10, m.cells[0].older);
  EXPECT_EQ(100, m.cells[1].live);
  EXPECT_EQ(100, m.cells[2].live);
  EXPECT_EQ(50, m.cells[3].live);
  EXPECT_EQ(10, m.cells[3].damage);
  EXPECT_EQ(0, m.cells[4].live);
  EXPECT_EQ(10, m.cells[9].deleted);
  EXPECT_EQ(MapKind::kDamage, m.cells[3].Shown());
  EXPECT_EQ(MapKind::kEmpty, m.cells[4].Shown());
}

TEST(DataMapTest, DamageAlwaysShowsThenTheLargestKindAndTiesGoToTheMoreTelling) {
  const struct {
    int64_t live, deleted, older, damage;
    MapKind shown;
  } cases[] = {
      {1000000, 0, 0, 1, MapKind::kDamage},  // one damaged byte is enough
      {10, 20, 30, 0, MapKind::kOlder},
      {10, 30, 20, 0, MapKind::kDeleted},
      {30, 10, 20, 0, MapKind::kLive},
      {10, 10, 10, 0, MapKind::kOlder},  // ties: older, then deleted, then live
      {10, 10, 0, 0, MapKind::kDeleted},
      {10, 0, 10, 0, MapKind::kOlder},
      {0, 0, 0, 0, MapKind::kEmpty},
  };
  for (const auto& c : cases) {
    MapCell cell;
    cell.end = 2000000;
    cell.live = c.live;
    cell.deleted = c.deleted;
    cell.older = c.older;
    cell.damage = c.damage;
    EXPECT_EQ(c.shown, cell.Shown()) << c.live << " " << c.deleted << " " << c.older;
  }
}

TEST(DataMapTest, LettersAndWords) {
  EXPECT_EQ('#', MapLetter(MapKind::kLive));
  EXPECT_EQ('-', MapLetter(MapKind::kDeleted));
  EXPECT_EQ('o', MapLetter(MapKind::kOlder));
  EXPECT_EQ('X', MapLetter(MapKind::kDamage));
  EXPECT_EQ(' ', MapLetter(MapKind::kEmpty));
  MapCell cell;
  cell.start = 1024;
  cell.end = 2048;
  cell.live = 900;
  cell.deleted = 100;
  cell.damage = 24;
  EXPECT_EQ("bytes 1,024 to 2,047: 900 live, 100 deleted, 24 damaged", DescribeCell(cell));
  cell.older = 1500000;
  EXPECT_EQ("bytes 1,024 to 2,047: 900 live, 100 deleted, 1,500,000 older versions, 24 damaged",
            DescribeCell(cell));
  EXPECT_EQ("bytes 0 to 9: nothing read", DescribeCell(MapCell{0, 10, 0, 0, 0, 0}));
  EXPECT_EQ("past the end of the file", DescribeCell(MapCell{10, 10, 0, 0, 0, 0}));
  EXPECT_EQ("0", GroupedNumber(0));
  EXPECT_EQ("999", GroupedNumber(999));
  EXPECT_EQ("2,147,483,647", GroupedNumber(2147483647));
}

}  // namespace
