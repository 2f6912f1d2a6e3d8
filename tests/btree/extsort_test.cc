// Keys sorted past the memory budget: the external sort on its own (the jobs
// whose keys spill are tested with the rebuild job).
#include "btree/extsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/fs.h"
#include "btree/btfile.h"
#include "tests/support/faultfs.h"
#include "tests/support/testutil.h"

namespace {

constexpr uint32_t kKeyLength = 12;

std::string KeyOf(int n) {
  std::string k = "K" + std::to_string(n);
  k.resize(kKeyLength, ' ');
  return k;
}

// Sorts keys (with values 0, 1, 2... in the order given) through an
// ExternalSort of the given budget.
std::vector<std::pair<std::string, uint32_t>> Sorted(const std::vector<std::string>& keys,
                                                     size_t budget, const std::string& spill,
                                                     uint64_t* duplicates, size_t* runs) {
  qbt::ExternalSort sort(*CurrentFileSystem());
  EXPECT_EQ(0, sort.Init(kKeyLength, budget, spill));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(0,
              sort.Add(reinterpret_cast<const uint8_t*>(keys[i].data()), static_cast<uint32_t>(i)));
  }
  *runs = sort.runs();
  std::vector<std::pair<std::string, uint32_t>> out;
  EXPECT_EQ(0, sort.Merge(
                   [&out](const uint8_t* e) -> int32_t {
                     out.emplace_back(std::string(reinterpret_cast<const char*>(e), kKeyLength),
                                      Get32Le(e + kKeyLength));
                     return 0;
                   },
                   duplicates));
  return out;
}

// In key order, the first value of each key, whether the keys fit in memory
// or spill over many runs, with duplicates inside runs and across them.
TEST(ExternalSort, FirstOfEqualKeysWinsAcrossRuns) {
  const std::string spill = TestTempDir() + "SORT.K01";
  std::mt19937 random(7);
  for (size_t n : {0, 1, 15, 16, 17, 200, 5000}) {
    for (size_t budget : {size_t{1}, size_t{32} << 20}) {
      SCOPED_TRACE(std::to_string(n) + " keys, budget " + std::to_string(budget));
      std::vector<std::string> keys;
      std::map<std::string, uint32_t> expected;
      for (size_t i = 0; i < n; ++i) {
        keys.push_back(KeyOf(static_cast<int>(random() % (n / 3 + 1))));
        expected.emplace(keys.back(), static_cast<uint32_t>(i));
      }
      uint64_t duplicates = 0;
      size_t runs = 0;
      const auto got = Sorted(keys, budget, spill, &duplicates, &runs);
      const std::vector<std::pair<std::string, uint32_t>> want(expected.begin(), expected.end());
      EXPECT_EQ(want, got);
      EXPECT_EQ(n - expected.size(), duplicates);
      EXPECT_EQ(budget == 1 && n > 16, runs > 0);
      EXPECT_FALSE(FileExists(spill)) << "the spill file goes with the sort";
    }
  }
}

TEST(ExternalSort, RadixSortKeepsTheOrderOfEqualKeys) {
  std::vector<uint8_t> entries, scratch(6 * 8);
  const char* keys[] = {"b", "a", "b", "c", "a", "b"};
  for (uint32_t i = 0; i < 6; ++i) {
    entries.push_back(static_cast<uint8_t>(keys[i][0]));
    for (int b = 0; b < 3; ++b) entries.push_back(' ');
    for (int b = 0; b < 4; ++b) entries.push_back(static_cast<uint8_t>(b == 0 ? i : 0));
  }
  qbt::RadixSortEntries(entries.data(), scratch.data(), 6, 4);
  std::string order;
  for (uint32_t i = 0; i < 6; ++i) {
    order += static_cast<char>(entries[i * 8]);
    order += static_cast<char>('0' + entries[i * 8 + 4]);
  }
  EXPECT_EQ("a1a4b0b2b5c3", order);
}

// Few entries and many, with keys of odd and even lengths: the order is the
// keys' byte order, equal keys as they came, whichever way the sort goes.
TEST(ExternalSort, SmallAndLargeSortsGiveTheSameOrder) {
  for (const size_t count : {size_t{2}, size_t{100}, size_t{2048}, size_t{2049}, size_t{20000}}) {
    for (const uint32_t key_length : {3u, 12u}) {
      SCOPED_TRACE(std::to_string(count) + " entries, keys of " + std::to_string(key_length));
      const uint32_t es = key_length + 4;
      std::vector<uint8_t> entries(count * es), scratch(count * es);
      uint32_t seed = 7;
      for (size_t i = 0; i < count; ++i) {
        for (uint32_t b = 0; b < key_length; ++b) {
          seed = seed * 1103515245u + 12345u;
          // Few distinct values, so that many keys are equal.
          entries[i * es + b] = static_cast<uint8_t>('A' + (seed >> 16) % 3);
        }
        std::memcpy(&entries[i * es + key_length], &i, 4);
      }
      std::vector<uint32_t> want(count);
      for (size_t i = 0; i < count; ++i) want[i] = static_cast<uint32_t>(i);
      std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(&entries[a * es], &entries[b * es], key_length) < 0;
      });
      qbt::RadixSortEntries(entries.data(), scratch.data(), count, key_length);
      std::vector<uint32_t> got(count);
      for (size_t i = 0; i < count; ++i) std::memcpy(&got[i], &entries[i * es + key_length], 4);
      EXPECT_EQ(want, got);
    }
  }
}

// A failing write or read of the spill file ends the sort with its code, and
// the spill file is gone afterwards.
TEST(ExternalSort, AFailureWhileSpillingOrMergingEndsWithItsCode) {
  const std::string spill = TestTempDir() + "SORT.K01";
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(KeyOf(i * 7 % 100));
  for (FaultOp op : {FaultOp::kOpen, FaultOp::kWrite, FaultOp::kRead}) {
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(static_cast<int>(op) * 10 + n);
      FaultFileSystem fs;
      FileSystemGuard guard(&fs);
      fs.FailNth(op, n, kErrDiskFull);
      int32_t rc = 0;
      {
        qbt::ExternalSort sort(fs);
        ASSERT_EQ(0, sort.Init(kKeyLength, 1, spill));
        for (size_t i = 0; i < keys.size() && rc == 0; ++i) {
          rc = sort.Add(reinterpret_cast<const uint8_t*>(keys[i].data()), 0);
        }
        if (rc == 0) rc = sort.Merge([](const uint8_t*) -> int32_t { return 0; }, nullptr);
      }
      EXPECT_EQ(fs.Fired() ? kErrDiskFull : 0, rc);
      EXPECT_FALSE(FileExists(spill));
    }
  }
}

}  // namespace
