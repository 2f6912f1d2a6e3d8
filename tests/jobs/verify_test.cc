// The dry run: what a rebuild would find, with nothing changed.
#include "jobs/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/datamap.h"
#include "datafile/record.h"
#include "jobs/jobdisplay.h"
#include "jobs/rebuildjob.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

// Each test gets a fresh temporary folder and routes job output to display_; TearDown clears the
// display pointer because display_ is destroyed with the fixture.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    SetJobDisplay(&display_);
  }
  void TearDown() override { SetJobDisplay(nullptr); }
  std::string dir_;
  RecordingDisplay display_;
  JobTexts texts_;
};

TEST_F(VerifyTest, CountsDamageAndChangesNothing) {
  // The file is laid out as: a good record, 50 junk bytes, a record built with a third argument, a
  // deleted record, a second record under key "A", and 4 loose bytes. The key literal "\x0F" "B"
  // is split because a hex escape takes every hex digit that follows, so "\x0FB" would be a single
  // character.
  std::string data = MakeRecord("first", "A") + std::string(50, '#') +
                     MakeRecord("second", "B", 3) +
                     MakeRecord("dead",
                                "\x0F"
                                "B") +
                     MakeRecord("third", "A") + "tail";
  // Only the data file is written; the index path "QRN001.I01" is derived from this name, as the
  // last checks show.
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, data);
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_EQ(0, r.scan_code);
  // Kept counts both records under key "A". The duplicate is counted separately, and the deleted
  // record is counted once.
  EXPECT_EQ(2, r.kept);
  EXPECT_EQ(1, r.deleted);
  EXPECT_EQ(1, r.duplicate_keys);
  // The expected rebuilt length is the size of the "third" record alone.
  EXPECT_EQ(static_cast<int64_t>(MakeRecord("third", "A").size()), r.rebuilt_length);
  ASSERT_EQ(2u, r.damage.size());
  // The damage list puts the 4 trailing bytes first, at offset data.size() - 4, with no record
  // marker.
  EXPECT_EQ(static_cast<int64_t>(data.size() - 4), r.damage[0].offset);
  EXPECT_EQ(4, r.damage[0].length);
  EXPECT_EQ(DamageKind::kNoMarker, r.damage[0].kind);
  // The bad-length record and the junk before it form one stretch.
  EXPECT_EQ(static_cast<int64_t>(MakeRecord("first", "A").size()), r.damage[1].offset);
  // The expected length is the 50 junk bytes plus the size MakeRecord gives for "second" without
  // its third argument.
  EXPECT_EQ(static_cast<int64_t>(50 + MakeRecord("second", "B").size()), r.damage[1].length);
  EXPECT_EQ(DamageKind::kBadLength, r.damage[1].kind);
  // A missing index is reported rather than created, and the data file stays byte for byte as
  // written.
  EXPECT_EQ(kErrFileNotFound, r.index_code);
  EXPECT_FALSE(FileExists(dir_ + "QRN001.I01"));
  EXPECT_EQ(data, ReadFileBytes(db));
}

// A re-index first builds a matching index, which verifies clean with 3 keys. The index is then
// altered by hand and verified again.
TEST_F(VerifyTest, ComparesTheIndexWithTheData) {
  const std::string db = dir_ + "QRN001.B01";
  std::string data = MakeRecord("one", "ONE") + MakeRecord("two", "TWO") + MakeRecord("six", "SIX");
  WriteFileBytes(db, data);
  std::string path = db;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_EQ(0, r.index_code);
  EXPECT_EQ(3, r.index_keys);
  EXPECT_EQ(0, r.mismatch_count);

  // Move one entry, drop one, add a stranger.
  int32_t h = 0, status = 0, v = 1;
  // The 12 passed here matches the 12-character, blank-padded keys the report returns, such as
  // "GHOST" plus 7 spaces.
  ASSERT_EQ(0, qBtOpen(dir_ + "QRN001.I01", 12, h, status));
  ASSERT_EQ(0, qBtDelete(h, "TWO", status));
  ASSERT_EQ(0, qBtDelete(h, "ONE", status));
  ASSERT_EQ(0, qBtInsert(h, "ONE", v, status));
  ASSERT_EQ(0, qBtInsert(h, "GHOST", v, status));
  qBtClose(h);
  // This snapshot shows that the second verify leaves the index untouched.
  const std::string index_before = ReadFileBytes(dir_ + "QRN001.I01");
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  // SIX is left alone, so there are three mismatches, listed in key order. A value of 0 marks the
  // side that lacks the key. ONE's data value is the size of the first record, while its index
  // value is the 1 that was inserted.
  EXPECT_EQ(3, r.mismatch_count);
  ASSERT_EQ(3u, r.mismatches.size());
  EXPECT_EQ("GHOST       ", r.mismatches[0].key);
  EXPECT_EQ(0, r.mismatches[0].data_value);
  EXPECT_EQ("ONE         ", r.mismatches[1].key);
  EXPECT_EQ(1, r.mismatches[1].index_value);
  EXPECT_EQ(static_cast<int32_t>(MakeRecord("one", "ONE").size()), r.mismatches[1].data_value);
  EXPECT_EQ("TWO         ", r.mismatches[2].key);
  EXPECT_EQ(0, r.mismatches[2].index_value);
  EXPECT_EQ(index_before, ReadFileBytes(dir_ + "QRN001.I01"));
}

// Both 5000 bytes of 'z' and an empty file count as a bad index, and neither is rewritten. A
// missing data file fails the whole call instead of setting a report field.
TEST_F(VerifyTest, ForeignIndexAndMissingData) {
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, MakeRecord("one", "ONE"));
  WriteFileBytes(dir_ + "QRN001.I01", std::string(5000, 'z'));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_NE(0, r.index_code);
  EXPECT_EQ(std::string(5000, 'z'), ReadFileBytes(dir_ + "QRN001.I01"));
  WriteFileBytes(dir_ + "QRN001.I01", "");
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_NE(0, r.index_code);
  EXPECT_EQ("", ReadFileBytes(dir_ + "QRN001.I01"));
  EXPECT_EQ(kErrFileNotFound, VerifyDatabase(InstalledJobEnv(), dir_ + "QRN009.B01", r));
}

// 30 junk bytes before the only record give one stretch at offset 0 of length 30.
TEST_F(VerifyTest, ReportsWhatARebuildWouldStopOn) {
  // Damage before the first record is a stretch like any other.
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, std::string(30, 'q') + MakeRecord("one", "ONE"));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_EQ(0, r.scan_code);
  EXPECT_EQ(1, r.kept);
  ASSERT_EQ(1u, r.damage.size());
  EXPECT_EQ(0, r.damage[0].offset);
  EXPECT_EQ(30, r.damage[0].length);
  // A file without any record is what a rebuild stops on.
  WriteFileBytes(db, std::string(300, 'q'));
  // With no record at all, the call still succeeds, but scan_code holds kErrNoMoreFiles.
  ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
  EXPECT_EQ(kErrNoMoreFiles, r.scan_code);
}

// The map of the data file, against a count made from how each file was
// put together.

// A part of a crafted file: length bytes of one kind, ending with bytes (the
// rest, before them, left as a hole of zeros).
struct Part {
  // The bytes the part takes in the file. Its bytes are placed at the end of this span, so length
  // must be at least bytes.size().
  int64_t length;
  MapKind kind;
  std::string bytes;
};

// The part's length is the record's own size, so it leaves no hole.
Part Rec(const std::string& payload, const std::string& key, MapKind kind) {
  std::string r = MakeRecord(payload, key);
  return {static_cast<int64_t>(r.size()), kind, r};
}
// n 'J' bytes, counted as damage.
Part Junk(int64_t n) { return {n, MapKind::kDamage, std::string(static_cast<size_t>(n), 'J')}; }
// A record of length bytes whose payload is a hole: only its trailer written.
Part Hollow(int64_t length, const std::string& key) {
  // The trailer carries length as a 32-bit value. WriteParts leaves the length minus trailer bytes
  // before it as zeros.
  return {length, MapKind::kLive, MakeTrailer(static_cast<int32_t>(length), key)};
}

// Writes the parts one after another; the file's size is set first, so the
// holes take no space.
int64_t WriteParts(const std::string& name, const std::vector<Part>& parts) {
  int64_t total = 0;
  for (const Part& p : parts) total += p.length;
  { std::ofstream create(name, std::ios::binary); }
  // Sizing the file to the total first fills every unwritten byte with zeros, so each hole needs
  // no write.
  std::filesystem::resize_file(name, static_cast<uintmax_t>(total));
  std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
  int64_t at = 0;
  for (const Part& p : parts) {
    // This seeks to at + length - bytes.size(), so the part's bytes end exactly where the part
    // ends.
    f.seekp(static_cast<std::streamoff>(at + p.length - static_cast<int64_t>(p.bytes.size())));
    f.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
    at += p.length;
  }
  return total;
}

// The cells the map should hold: each cell's overlap with each part.
DataMap CountCells(const std::vector<Part>& parts, int64_t length) {
  DataMap m;
  m.length = length;
  // Cell width is ceil(length / kMapCells), at least 1. For the 24-byte case with the 64 cells the
  // rows show, each = (24 + 63) / 64 = 1.
  const int64_t each = std::max<int64_t>(1, (length + kMapCells - 1) / kMapCells);
  for (int32_t i = 0; i < kMapCells; ++i) {
    MapCell c;
    // Clamping to length makes cells past the end empty. In the 24-byte case, cells 24 to 63 run
    // from 24 to 24.
    c.start = std::min(length, i * each);
    c.end = std::min(length, c.start + each);
    int64_t at = 0;
    for (const Part& p : parts) {
      // The overlap of cell [start, end) with part [at, at + length) is added to the counter for
      // that part's kind. For example, cell [0, 10) and a part at [8, 40) overlap by 10 - 8 = 2
      // bytes.
      const int64_t overlap = std::min(c.end, at + p.length) - std::max(c.start, at);
      at += p.length;
      if (overlap <= 0) continue;
      (p.kind == MapKind::kLive      ? c.live
       : p.kind == MapKind::kDeleted ? c.deleted
       : p.kind == MapKind::kOlder   ? c.older
                                     : c.damage) += overlap;
    }
    m.cells.push_back(c);
  }
  return m;
}

// Each cell is checked in one expectation, so a failure prints both cells described in full.
void ExpectSameMap(const DataMap& want, const DataMap& got) {
  EXPECT_EQ(want.length, got.length);
  ASSERT_EQ(want.cells.size(), got.cells.size());
  for (size_t i = 0; i < want.cells.size(); ++i) {
    const MapCell& w = want.cells[i];
    const MapCell& g = got.cells[i];
    EXPECT_TRUE(w.start == g.start && w.end == g.end && w.live == g.live &&
                w.deleted == g.deleted && w.older == g.older && w.damage == g.damage)
        << "cell " << i << ": want " << DescribeCell(w) << ", got " << DescribeCell(g);
  }
}

// One letter per cell, from the kind the cell shows.
std::string Row(const DataMap& m) {
  std::string row;
  for (const MapCell& c : m.cells) row += MapLetter(c.Shown());
  return row;
}

std::vector<Part> Repeat(int n, const std::function<Part(int)>& make) {
  std::vector<Part> parts;
  for (int i = 0; i < n; ++i) parts.push_back(make(i));
  return parts;
}

// A case with rebuild set is also re-indexed and rebuilt. Only the 2 GiB case leaves it unset.
struct MapCase {
  const char* name;
  std::vector<Part> parts;
  bool rebuild;  // also rebuilt, its report's map compared
};

// MapRowsShowWhereEachKindLies refers to these cases by position, so their order must stay fixed.
std::vector<MapCase> Cases() {
  // Each record has a 180-byte payload and its own key, K0, K1, and so on.
  const auto live = [](int i) {
    return Rec(std::string(180, 'p'), "K" + std::to_string(i), MapKind::kLive);
  };
  std::vector<MapCase> cases;
  {
    auto parts = Repeat(40, live);
    parts.insert(parts.begin(), Junk(37));
    cases.push_back({"damage at the very start", parts, true});
  }
  {
    auto parts = Repeat(40, live);
    parts.push_back(Junk(5));
    cases.push_back({"damage at the end", parts, true});
  }
  // Positions are signed 32-bit: the largest file there can be, a 49-byte
  // stretch amid two records whose payloads are holes.
  {
    // The three parts add up to exactly kMaxDataFileSize bytes, with the 49 junk bytes starting at
    // offset 1000000000.
    const int64_t first = 1000000000;
    cases.push_back(
        {"49 bytes in 2 GiB",
         {Hollow(first, "BIG"), Junk(49), Hollow(kMaxDataFileSize - first - 49, "HUGE")},
         false});
  }
  cases.push_back({"all records deleted",
                   Repeat(30,
                          [](int i) {
                            // Payloads of 100 to 129 bytes give each deleted record a different
                            // size. The key is split after "\x0F" for the same reason as above.
                            return Rec(std::string(100 + i, 'd'),
                                       "\x0F"
                                       "K" +
                                           std::to_string(i),
                                       MapKind::kDeleted);
                          }),
                   true});
  {
    // Thirty records share the key SAME before the short live one, so only the last one is newest.
    auto parts =
        Repeat(30, [](int) { return Rec(std::string(300, 'o'), "SAME", MapKind::kOlder); });
    parts.push_back(Rec("n", "SAME", MapKind::kLive));
    cases.push_back({"older versions only", parts, true});
  }
  cases.push_back({"no damage at all", Repeat(50, live), true});
  cases.push_back({"shorter than the row", {Rec("ab", "S", MapKind::kLive)}, true});
  return cases;
}

// Every case reuses the name QRN001.B01, so both files are removed at the end of each case.
TEST_F(VerifyTest, MapCellsCountWhatTheFileWasMadeOf) {
  for (const MapCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string db = dir_ + "QRN001.B01";
    const int64_t length = WriteParts(db, c.parts);
    const DataMap want = CountCells(c.parts, length);
    VerifyReport r;
    ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, r));
    ASSERT_EQ(0, r.scan_code);
    ExpectSameMap(want, r.map);
    if (c.rebuild) {
      // A re-index learns of older versions only when sorting its keys: its
      // map counts them as live.
      DataMap as_live = want;
      // Older bytes move into live, and all other counts stay the same.
      for (MapCell& cell : as_live.cells) {
        cell.live += cell.older;
        cell.older = 0;
      }
      std::string path = db;
      std::vector<RebuildReport> reports;
      // Each job is expected to produce exactly one report.
      ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0, &reports));
      ASSERT_EQ(1u, reports.size());
      ExpectSameMap(as_live, reports[0].map);
      // The rebuild's report maps the file as it found it.
      reports.clear();
      ASSERT_EQ(0, RebuildJob(path, kModeRebuild, 0, &reports));
      ASSERT_EQ(1u, reports.size());
      ExpectSameMap(want, reports[0].map);
    }
    // The index removed here is the one the re-index and rebuild produced.
    std::filesystem::remove(db);
    std::filesystem::remove(dir_ + "QRN001.I01");
  }
}

// The rows require 'X' for damage, '#' for live, '-' for deleted, 'o' for older and a space for an
// empty cell. In row 2, just 49 damaged bytes are enough for their cell to show 'X'.
TEST_F(VerifyTest, MapRowsShowWhereEachKindLies) {
  const struct {
    size_t index;
    const char* row;
  } rows[] = {
      {0, "X###############################################################"},
      {1, "###############################################################X"},
      {2, "#############################X##################################"},
      {3, "----------------------------------------------------------------"},
      // The newest version's 23 bytes are outnumbered in the last cell.
      {4, "oooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooo"},
      {5, "################################################################"},
      // 24 bytes: a byte a cell, the rest of the row empty.
      {6, "########################                                        "},
  };
  const std::vector<MapCase> cases = Cases();
  for (const auto& r : rows) {
    const MapCase& c = cases[r.index];
    SCOPED_TRACE(c.name);
    // The index goes into the name, giving QRN000.B01 through QRN006.B01.
    const std::string db = dir_ + "QRN00" + std::to_string(r.index) + ".B01";
    WriteParts(db, c.parts);
    VerifyReport report;
    ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), db, report));
    EXPECT_EQ(r.row, Row(report.map));
    std::filesystem::remove(db);
  }
}

}  // namespace
