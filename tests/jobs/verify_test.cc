// The dry run: what a rebuild would find, with nothing changed.
#include "jobs/verify.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "btree/qbt.h"
#include "jobs/jobdisplay.h"
#include "jobs/rebuildjob.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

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
  std::string data = MakeRecord("first", "A") + std::string(50, '#') +
                     MakeRecord("second", "B", 3) +
                     MakeRecord("dead",
                                "\x0F"
                                "B") +
                     MakeRecord("third", "A") + "tail";
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, data);
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_EQ(0, r.scan_code);
  EXPECT_EQ(2, r.kept);
  EXPECT_EQ(1, r.deleted);
  EXPECT_EQ(1, r.duplicate_keys);
  EXPECT_EQ(static_cast<int64_t>(MakeRecord("third", "A").size()), r.rebuilt_length);
  ASSERT_EQ(2u, r.damage.size());
  EXPECT_EQ(static_cast<int64_t>(data.size() - 4), r.damage[0].offset);
  EXPECT_EQ(4, r.damage[0].length);
  EXPECT_EQ(DamageKind::kNoMarker, r.damage[0].kind);
  // The bad-length record and the junk before it form one stretch.
  EXPECT_EQ(static_cast<int64_t>(MakeRecord("first", "A").size()), r.damage[1].offset);
  EXPECT_EQ(static_cast<int64_t>(50 + MakeRecord("second", "B").size()), r.damage[1].length);
  EXPECT_EQ(DamageKind::kBadLength, r.damage[1].kind);
  EXPECT_EQ(kErrFileNotFound, r.index_code);
  EXPECT_FALSE(FileExists(dir_ + "QRN001.I01"));
  EXPECT_EQ(data, ReadFileBytes(db));
}

TEST_F(VerifyTest, ComparesTheIndexWithTheData) {
  const std::string db = dir_ + "QRN001.B01";
  std::string data = MakeRecord("one", "ONE") + MakeRecord("two", "TWO") + MakeRecord("six", "SIX");
  WriteFileBytes(db, data);
  std::string path = db;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_EQ(0, r.index_code);
  EXPECT_EQ(3, r.index_keys);
  EXPECT_EQ(0, r.mismatch_count);

  // Move one entry, drop one, add a stranger.
  int32_t h = 0, status = 0, v = 1;
  ASSERT_EQ(0, qBtOpen(dir_ + "QRN001.I01", 12, h, status));
  ASSERT_EQ(0, qBtDelete(h, "TWO", status));
  ASSERT_EQ(0, qBtDelete(h, "ONE", status));
  ASSERT_EQ(0, qBtInsert(h, "ONE", v, status));
  ASSERT_EQ(0, qBtInsert(h, "GHOST", v, status));
  qBtClose(h);
  const std::string index_before = ReadFileBytes(dir_ + "QRN001.I01");
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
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

TEST_F(VerifyTest, ForeignIndexAndMissingData) {
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, MakeRecord("one", "ONE"));
  WriteFileBytes(dir_ + "QRN001.I01", std::string(5000, 'z'));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_NE(0, r.index_code);
  EXPECT_EQ(std::string(5000, 'z'), ReadFileBytes(dir_ + "QRN001.I01"));
  WriteFileBytes(dir_ + "QRN001.I01", "");
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_NE(0, r.index_code);
  EXPECT_EQ("", ReadFileBytes(dir_ + "QRN001.I01"));
  EXPECT_EQ(kErrFileNotFound, VerifyDatabase(*CurrentFileSystem(), dir_ + "QRN009.B01", r));
}

TEST_F(VerifyTest, ReportsWhatARebuildWouldStopOn) {
  // Damage before the first record is a stretch like any other.
  const std::string db = dir_ + "QRN001.B01";
  WriteFileBytes(db, std::string(30, 'q') + MakeRecord("one", "ONE"));
  VerifyReport r;
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_EQ(0, r.scan_code);
  EXPECT_EQ(1, r.kept);
  ASSERT_EQ(1u, r.damage.size());
  EXPECT_EQ(0, r.damage[0].offset);
  EXPECT_EQ(30, r.damage[0].length);
  // A file without any record is what a rebuild stops on.
  WriteFileBytes(db, std::string(300, 'q'));
  ASSERT_EQ(0, VerifyDatabase(*CurrentFileSystem(), db, r));
  EXPECT_EQ(kErrNoMoreFiles, r.scan_code);
}

}  // namespace
