// The backward walk's progress: the percentage the progress bar shows, and
// the same followed record by record.
#include "datafile/scan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ScanProgress, RoundsHalvesToEven) {
  struct {
    int64_t position, length;
    int32_t expected;
  } cases[] = {{125, 1000, 88}, {875, 1000, 12}, {1000, 1000, 0}, {0, 1000, 100},
               {5, 1000, 100},  {15, 1000, 98},  {25, 1000, 98},  {1, 3, 67}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, ScanProgress(c.position, c.length)) << c.position << "/" << c.length;
  }
}

// Followed through a walk from the end to the start, the percentage is the
// one ScanProgress gives at every position, and a change is told exactly when
// it differs from the position before.
TEST(ScanProgress, FollowedThroughAWalkMatchesEveryPosition) {
  for (int64_t length : {1, 3, 8, 40, 200, 1000, 1001, 4096}) {
    WalkProgress walk(length);
    int32_t before = -1;
    for (int64_t position = length; position >= 0; --position) {
      int32_t p = -2;
      const bool changed = walk.At(position, &p);
      ASSERT_EQ(ScanProgress(position, length), p) << position << "/" << length;
      ASSERT_EQ(p != before, changed) << position << "/" << length;
      before = p;
    }
  }
  // Steps of a record's length skip positions, and the largest files fit.
  const int64_t big = int64_t{2047} << 20;
  WalkProgress walk(big);
  for (int64_t position = big; position >= 0; position -= 9973) {
    int32_t p = -2;
    walk.At(position, &p);
    ASSERT_EQ(ScanProgress(position, big), p) << position;
  }
}

}  // namespace
