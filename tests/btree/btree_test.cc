// The B-tree index library: the index operations checked against
// a std::map, the walk under changes, damaged and foreign files, failing
// writes and the fuzz target's corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "btree/btfile.h"
#include "btree/bulk.h"
#include "btree/qbt.h"
#include "tests/support/faultfs.h"
#include "tests/support/testutil.h"

// Declared at global scope, outside the anonymous namespace, so it names the fuzz target's entry
// point. Each damaged file from BtreeDamage is fed to it, and the fuzz tests require it to return
// 0 for every input, from the empty string to whole index files.
int FuzzBtreeOne(const uint8_t* data, size_t size);

namespace {

using Model = std::map<std::string, int32_t>;

// The key length of nearly every index here. The page helpers further down also assume it: they
// step through entries of kKeyLen + 4 bytes (a key, then a 32-bit value or child). Walk checks
// each key against it, so it fits only indexes opened with this length.
constexpr int32_t kKeyLen = 12;

// ---- helpers -----------------------------------------------------------------

// Library settings for one test, restored after it.
class SettingsGuard {
 public:
  // Copies the whole current settings before overwriting three fields. The destructor assigns the
  // copy back, so an ASSERT that leaves the test early still restores them. Tests declare the
  // guard before their Handle, so the index is closed before the settings change back.
  SettingsGuard(size_t cache_bytes, uint32_t page_size, bool gather = true)
      : saved_(qbt::CurrentSettings()) {
    qbt::CurrentSettings().cache_bytes = cache_bytes;
    qbt::CurrentSettings().new_page_size = page_size;
    qbt::CurrentSettings().gather_new_keys = gather;
  }
  ~SettingsGuard() { qbt::CurrentSettings() = saved_; }

 private:
  // The full settings as they were at construction, written back whole in the destructor.
  qbt::Settings saved_;
};

// An open index closed at the end of the test whatever happens.
struct Handle {
  // 0 means no open index. qBtClose sets the handle to 0, and closing 0 returns 0, so the
  // destructor after an explicit close does nothing harmful.
  int32_t h = 0;
  // The result is dropped here. Tests that care about the close result call qBtClose themselves.
  ~Handle() { qBtClose(h); }
};

// status starts at -5, which the library never returns on success, so a call that leaves it
// untouched fails the check. These ASSERTs end only this helper; the calling test goes on after a
// failure.
void OpenOk(const std::string& path, Handle& ix, int32_t key_length = kKeyLen) {
  // Never a result the library gives, so a status left unwritten is caught by the checks below.
  int32_t status = -5;
  ASSERT_EQ(qBtOpen(path, key_length, ix.h, status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_GT(ix.h, 0);
}

// The library returns the same result twice, as rc and through status. Errors (above 0) appear in
// both. For 0 (inserted) and -1 (already present), status stays 0. Checking that on every call
// lets tests compare only rc.
int32_t Insert(int32_t h, const std::string& key, int32_t value) {
  int32_t status = -5;
  int32_t rc = qBtInsert(h, key, value, status);
  EXPECT_EQ(status, rc > 0 ? rc : 0);
  return rc;
}

// Same rc/status rule as Insert. *value is written only when the key is found;
// AbsentKeysGiveMinusOne relies on it keeping its old value on -1.
int32_t Find(int32_t h, const std::string& key, int32_t* value) {
  int32_t status = -5;
  int32_t rc = qBtFind(h, key, *value, status);
  EXPECT_EQ(status, rc > 0 ? rc : 0);
  return rc;
}

// Same rc/status rule: 0 deleted, -1 not present, above 0 an error.
int32_t Delete(int32_t h, const std::string& key) {
  int32_t status = -5;
  int32_t rc = qBtDelete(h, key, status);
  EXPECT_EQ(status, rc > 0 ? rc : 0);
  return rc;
}

// The whole index in walk order; *rc receives the result that ended the walk.
Model Walk(int32_t h, int32_t* rc_out = nullptr) {
  // The walk runs qBtFirst and then qBtNext until a result other than 0. A result of -1 is the
  // normal end; anything above 0 is an error, handed out through rc_out. std::string compares char
  // as unsigned bytes, so this map's order matches the index's byte order, and whole walks can be
  // compared with a Model.
  Model out;
  std::string key;
  int32_t value = 0;
  int32_t status = 0;
  std::string last;
  int32_t rc = qBtFirst(h, key, value, status);
  while (rc == 0) {
    EXPECT_EQ(key.size(), static_cast<size_t>(kKeyLen));
    // The comparison is strict, so a key delivered twice is also caught, not only one out of
    // order. The map's emplace would otherwise hide a repeat silently.
    EXPECT_TRUE(out.empty() || last < key) << "walk out of order";
    last = key;
    out.emplace(key, value);
    rc = qBtNext(h, key, value, status);
  }
  EXPECT_EQ(status, rc > 0 ? rc : 0);
  if (rc_out) *rc_out = rc;
  return out;
}

// Every byte, 0x00 and 0xFF included, can appear. This exercises unsigned ordering and keys with
// no padding. Collisions are possible in principle; the model tests settle them through
// model.emplace.
std::string RandomKey(std::mt19937& rng) {
  std::string key(kKeyLen, '\0');
  for (char& c : key) c = static_cast<char>(rng() & 0xFF);
  return key;
}

// Ten digits with leading zeros, then two spaces, giving 12 bytes. Numeric order therefore equals
// byte order: 42 gives "0000000042  ". std::stoi and std::stoul later read the digits back and
// stop at the spaces.
std::string NumberKey(uint32_t n) {
  std::string key = std::to_string(n);
  return std::string(10 - key.size(), '0') + key + "  ";
}

int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  // The non-throwing overload returns uintmax_t(-1) on error, so a missing file gives -1 here.
  return static_cast<int64_t>(std::filesystem::file_size(path, ec));
}

// ---- basic operations ----------------------------------------------------------

TEST(BtreeBasic, CreatesInsertsFindsWalksAndReopens) {
  const std::string path = TestTempDir() + "BASIC.I01";
  {
    Handle ix;
    OpenOk(path, ix);
    EXPECT_EQ(qBtKeyNbr(ix.h), 0);
    // 0 means the key was new. Keys shorter than kKeyLen are padded with spaces by the library, as
    // the expected walk below shows.
    EXPECT_EQ(Insert(ix.h, "MIDDLE", 2), 0);
    EXPECT_EQ(Insert(ix.h, "ZULU", -7), 0);
    // The extremes of int32_t must come back unchanged after a close and reopen.
    EXPECT_EQ(Insert(ix.h, "ALPHA", INT32_MIN), 0);
    EXPECT_EQ(Insert(ix.h, "MAX", INT32_MAX), 0);
    EXPECT_EQ(qBtKeyNbr(ix.h), 4);
    int32_t value = 0;
    EXPECT_EQ(Find(ix.h, "ZULU", &value), 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(qBtClose(ix.h), 0);
    // Close takes the handle by reference and clears it, so the Handle destructor at the end of
    // this block closes 0 harmlessly.
    EXPECT_EQ(ix.h, 0);
  }
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(qBtKeyNbr(ix.h), 4);
  // The padded keys in byte order. "MAX" sorts before "MIDDLE" because 'A' (0x41) is below 'I'
  // (0x49).
  const Model expected = {{"ALPHA       ", INT32_MIN},
                          {"MAX         ", INT32_MAX},
                          {"MIDDLE      ", 2},
                          {"ZULU        ", -7}};
  int32_t rc = 0;
  EXPECT_EQ(Walk(ix.h, &rc), expected);
  // -1, not 0 or an error: the walk ran past the last key normally.
  EXPECT_EQ(rc, -1);
}

TEST(BtreeBasic, NewIndexIsAHeaderAndAnEmptyRoot) {
  const std::string path = TestTempDir() + "NEW.I01";
  Handle ix;
  OpenOk(path, ix);
  // With the default settings a new index is two 4096-byte pages: the header at page 0 and an
  // empty root leaf.
  EXPECT_EQ(SizeOf(path), 2 * 4096);
  std::string key;
  int32_t value = 0;
  int32_t status = -5;
  // An empty index gives -1 with status 0. This is the normal end, not an error.
  EXPECT_EQ(qBtFirst(ix.h, key, value, status), -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(qBtNext(ix.h, key, value, status), -1);
  EXPECT_EQ(qBtClose(ix.h), 0);
  // Opening and closing without changes writes nothing.
  const std::string before = ReadFileBytes(path);
  OpenOk(path, ix);
  EXPECT_EQ(Walk(ix.h), Model());
  EXPECT_EQ(qBtClose(ix.h), 0);
  // Byte for byte the same file, so an open that changed nothing leaves no trace, not even in the
  // header.
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(BtreeBasic, ZeroLengthFileBecomesAnIndex) {
  const std::string path = TestTempDir() + "EMPTY.I01";
  // An existing zero-length file is treated like a missing one. The index is created in it, and it
  // reopens with the key.
  WriteFileBytes(path, "");
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(Insert(ix.h, "K", 1), 0);
  EXPECT_EQ(qBtClose(ix.h), 0);
  OpenOk(path, ix);
  EXPECT_EQ(Walk(ix.h), (Model{{"K           ", 1}}));
}

TEST(BtreeBasic, PresentKeyKeepsItsFirstValue) {
  Handle ix;
  OpenOk(TestTempDir() + "DUP.I01", ix);
  EXPECT_EQ(Insert(ix.h, "SAME", 1), 0);
  // The key is already present: -1, and the stored value stays 1.
  EXPECT_EQ(Insert(ix.h, "SAME", 2), -1);
  // "SAME" padded with spaces is the same 12 bytes, so this counts as a duplicate too.
  EXPECT_EQ(Insert(ix.h, "SAME        ", 3), -1);
  int32_t value = 0;
  EXPECT_EQ(Find(ix.h, "SAME", &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(qBtKeyNbr(ix.h), 1);
}

TEST(BtreeBasic, AbsentKeysGiveMinusOne) {
  Handle ix;
  OpenOk(TestTempDir() + "ABSENT.I01", ix);
  int32_t value = 77;
  EXPECT_EQ(Find(ix.h, "NONE", &value), -1);
  // On -1 the value argument is left as it was.
  EXPECT_EQ(value, 77);
  EXPECT_EQ(Delete(ix.h, "NONE"), -1);
  EXPECT_EQ(Insert(ix.h, "ONE", 1), 0);
  EXPECT_EQ(Delete(ix.h, "ONE"), 0);
  EXPECT_EQ(Delete(ix.h, "ONE"), -1);
  EXPECT_EQ(Find(ix.h, "ONE", &value), -1);
  EXPECT_EQ(qBtKeyNbr(ix.h), 0);
}

TEST(BtreeBasic, ShortKeysArePaddedWithSpacesAndLongOnesRefused) {
  Handle ix;
  OpenOk(TestTempDir() + "PAD.I01", ix);
  EXPECT_EQ(Insert(ix.h, "AB", 5), 0);
  EXPECT_EQ(Insert(ix.h, "", 6), 0);
  int32_t value = 0;
  EXPECT_EQ(Find(ix.h, "AB          ", &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(Find(ix.h, "            ", &value), 0);
  EXPECT_EQ(value, 6);
  // The padding is part of the key: "AB\0" is another key.
  EXPECT_EQ(Find(ix.h, std::string("AB\0", 3), &value), -1);
  // The empty key becomes 12 spaces and sorts first, because a space (0x20) is below 'A' (0x41).
  EXPECT_EQ(Walk(ix.h), (Model{{"            ", 6}, {"AB          ", 5}}));

  const std::string too_long(13, 'X');
  int32_t status = 0;
  // 13 bytes is longer than the 12-byte key length. The call is refused with kErrInvalidParameter
  // as both result and status, and the index is not touched.
  EXPECT_EQ(qBtInsert(ix.h, too_long, 1, status), kErrInvalidParameter);
  EXPECT_EQ(status, kErrInvalidParameter);
  EXPECT_EQ(qBtFind(ix.h, too_long, value, status), kErrInvalidParameter);
  EXPECT_EQ(qBtDelete(ix.h, too_long, status), kErrInvalidParameter);
  EXPECT_EQ(status, kErrInvalidParameter);
  // A refused call leaves the handle usable.
  EXPECT_EQ(Find(ix.h, "AB", &value), 0);
}

TEST(BtreeBasic, KeysCompareAsUnsignedBytes) {
  Handle ix;
  OpenOk(TestTempDir() + "ORDER.I01", ix);
  // These keys are ascending when each byte is compared as unsigned. Under signed comparison, the
  // 0x80 and 0xFE/0xFF keys would move before the 0x00 ones and the value order below would break.
  const std::vector<std::string> ascending = {
      std::string(12, '\x00'), std::string("\x00\x01", 2) + std::string(10, ' '),
      std::string(12, '\x7F'), std::string(1, '\x80') + std::string(11, ' '),
      std::string(12, '\xFE'), std::string(12, '\xFF')};
  // Inserted from last to first, so tree order cannot come from insertion order. Each key's value
  // is its position, and a correct walk yields 0 to 5.
  for (size_t i = ascending.size(); i-- > 0;) {
    EXPECT_EQ(Insert(ix.h, ascending[i], static_cast<int32_t>(i)), 0);
  }
  std::string key;
  int32_t value = 0;
  int32_t status = 0;
  std::vector<int32_t> values;
  for (int32_t rc = qBtFirst(ix.h, key, value, status); rc == 0;
       rc = qBtNext(ix.h, key, value, status)) {
    values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(BtreeBasic, KeyLengthsFromOneTo255) {
  // From the shortest key length to the longest allowed, each with and without gathering new keys
  // in memory.
  for (int32_t len : {1, 2, 12, 100, 255}) {
    for (bool gather : {false, true}) {
      SCOPED_TRACE(testing::Message() << "key length " << len << (gather ? " gathered" : ""));
      // A 4 MiB cache with 4096-byte pages, kept for this one pass.
      SettingsGuard settings(size_t{4} << 20, 4096, gather);
      const std::string path = TestTempDir() + "LEN.I01";
      std::map<std::string, int32_t> model;
      {
        Handle ix;
        OpenOk(path, ix, len);
        std::mt19937 rng(static_cast<uint32_t>(len));
        for (int i = 0; i < 3000; ++i) {
          std::string key(static_cast<size_t>(len), ' ');
          // Only the letters A to D, so short lengths give many duplicates. Length 1 has just 4
          // distinct keys and length 2 has 16, which exercises the -1 path heavily.
          for (char& c : key) c = static_cast<char>('A' + rng() % 4);
          // emplace keeps the first value, matching the library's rule that a present key keeps
          // its value.
          const bool fresh = model.emplace(key, i).second;
          ASSERT_EQ(Insert(ix.h, key, i), fresh ? 0 : -1);
        }
        EXPECT_EQ(qBtClose(ix.h), 0);
      }
      Handle ix;
      OpenOk(path, ix, len);
      std::string key;
      int32_t value = 0;
      int32_t status = 0;
      auto it = model.begin();
      for (int32_t rc = qBtFirst(ix.h, key, value, status); rc == 0;
           rc = qBtNext(ix.h, key, value, status), ++it) {
        ASSERT_NE(it, model.end());
        EXPECT_EQ(key, it->first);
        EXPECT_EQ(value, it->second);
      }
      // Both sequences must end together: the index holds neither fewer nor more keys than the
      // model.
      EXPECT_EQ(it, model.end());
      EXPECT_EQ(qBtKeyNbr(ix.h), static_cast<int32_t>(model.size()));
    }
  }
}

TEST(BtreeBasic, RefusesKeyLengthsOutOfRange) {
  const std::string dir = TestTempDir();
  // Valid key lengths are 1 to 255. Zero, negative and oversized lengths are refused before any
  // file is made, and the handle preset to 5 is cleared to 0.
  for (int32_t len : {0, -1, 256, 100000}) {
    int32_t handle = 5;
    int32_t status = 0;
    EXPECT_EQ(qBtOpen(dir + "BADLEN.I01", len, handle, status), kErrInvalidParameter);
    EXPECT_EQ(status, kErrInvalidParameter);
    EXPECT_EQ(handle, 0);
  }
  EXPECT_FALSE(FileExists(dir + "BADLEN.I01"));
}

TEST(BtreeBasic, IndexOfAnotherKeyLengthIsNotThisDatabasesIndex) {
  const std::string path = TestTempDir() + "OTHER.I01";
  {
    Handle ix;
    // The index is created with 10-byte keys and closed at the end of this block.
    OpenOk(path, ix, 10);
  }
  int32_t handle = 0;
  int32_t status = 0;
  // The key length is part of the stored index, so an open with another length reports the file as
  // corrupt rather than reading it with the wrong entry size.
  EXPECT_EQ(qBtOpen(path, kKeyLen, handle, status), kErrFileCorrupt);
  EXPECT_EQ(status, kErrFileCorrupt);
  EXPECT_EQ(handle, 0);
}

TEST(BtreeBasic, UnknownHandlesAreRefusedAndCloseIsHarmless) {
  Handle closed;
  OpenOk(TestTempDir() + "H.I01", closed);
  int32_t stale = closed.h;
  ASSERT_EQ(qBtClose(closed.h), 0);
  // Unknown handles are tried: 0, a negative one, a number just closed, and one never handed out.
  // Every call refuses them alike, qBtKeyNbr gives 0, and close returns 0.
  for (int32_t h : {0, -3, stale, 9999}) {
    SCOPED_TRACE(h);
    std::string key;
    int32_t value = 0;
    int32_t status = 0;
    EXPECT_EQ(qBtInsert(h, "K", 1, status), kErrInvalidHandle);
    EXPECT_EQ(status, kErrInvalidHandle);
    EXPECT_EQ(qBtFind(h, "K", value, status), kErrInvalidHandle);
    EXPECT_EQ(qBtDelete(h, "K", status), kErrInvalidHandle);
    EXPECT_EQ(qBtFirst(h, key, value, status), kErrInvalidHandle);
    EXPECT_EQ(qBtNext(h, key, value, status), kErrInvalidHandle);
    EXPECT_EQ(qBtKeyNbr(h), 0);
    // qBtClose takes its argument by reference and clears it, so a copy is closed and h keeps its
    // value for the trace.
    int32_t copy = h;
    EXPECT_EQ(qBtClose(copy), 0);
  }
}

TEST(BtreeBasic, SeveralIndexesOpenAtOnce) {
  const std::string dir = TestTempDir();
  // Each Handle closes its own index when the test ends.
  Handle ix[3];
  for (int i = 0; i < 3; ++i) OpenOk(dir + "MULTI.I0" + std::to_string(i), ix[i]);
  EXPECT_NE(ix[0].h, ix[1].h);
  EXPECT_NE(ix[1].h, ix[2].h);
  for (int n = 0; n < 3000; ++n) {
    // Key n*3+i goes to index i, so every key in index i leaves remainder i when divided by 3.
    // This is checked after the reopen below.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Insert(ix[i].h, NumberKey(n * 3 + i), i), 0);
  }
  // Closing one leaves the others as they were, and its slot is used again.
  const int32_t middle = ix[1].h;
  EXPECT_EQ(qBtClose(ix[1].h), 0);
  OpenOk(dir + "MULTI.I01", ix[1]);
  // The closed handle's number is given out again by the next open.
  EXPECT_EQ(ix[1].h, middle);
  for (int i = 0; i < 3; ++i) {
    Model walked = Walk(ix[i].h);
    EXPECT_EQ(walked.size(), 3000u);
    for (const auto& kv : walked) {
      EXPECT_EQ(kv.second, i);
      // stoi reads the ten digits and stops at the padding spaces.
      EXPECT_EQ(std::stoi(kv.first) % 3, i);
    }
  }
}

TEST(BtreeBasic, SecondOpenOfAnOpenIndexFails) {
  const std::string path = TestTempDir() + "EXCL.I01";
  Handle first;
  OpenOk(path, first);
  ASSERT_EQ(Insert(first.h, "KEEP", 1), 0);
  int32_t second = 0;
  int32_t status = 0;
  // The open that still holds the file keeps it: a second open fails with kErrSharingViolation and
  // a handle of 0.
  EXPECT_EQ(qBtOpen(path, kKeyLen, second, status), kErrSharingViolation);
  EXPECT_EQ(status, kErrSharingViolation);
  EXPECT_EQ(second, 0);
  int32_t value = 0;
  // The refused second open leaves the first handle working.
  EXPECT_EQ(Find(first.h, "KEEP", &value), 0);
}

TEST(BtreeBasic, AscendingKeysLeaveFullPages) {
  // Gathering is off, so every key goes straight into the tree. Ascending inserts test that leaves
  // are left full rather than half full after splits.
  SettingsGuard settings(size_t{32} << 20, 4096, false);
  const std::string path = TestTempDir() + "ASC.I01";
  const uint32_t kKeys = 60000;
  {
    Handle ix;
    OpenOk(path, ix);
    for (uint32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(ix.h, NumberKey(i), 1), 0);
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  // Entries per leaf for 4096-byte pages and 12-byte keys. The gather test below counts 255 for
  // the same sizes.
  const uint32_t per_page = qbt::PageCapacity(4096, kKeyLen);
  // Rounded up. With 255 per leaf, 60000 keys need 236 leaves, and the bound below is (236 + 1 +
  // 3) × 4096 = 983040 bytes.
  const int64_t leaves = (kKeys + per_page - 1) / per_page;
  // Leaves, about one branch per 255 leaves, the header and the root.
  EXPECT_LE(SizeOf(path), (leaves + leaves / 200 + 3) * 4096);
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(Walk(ix.h).size(), kKeys);
}

TEST(BtreeBasic, FreedPagesAreUsedAgain) {
  // 512-byte pages and a 1 MiB cache: 20000 keys spread over many pages, so deletes free many of
  // them.
  SettingsGuard settings(size_t{1} << 20, 512, false);
  const std::string path = TestTempDir() + "REUSE.I01";
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back(RandomKey(rng));
  {
    Handle ix;
    OpenOk(path, ix);
    for (const auto& k : keys) ASSERT_EQ(Insert(ix.h, k, 1), 0);
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  // The size of the full index, the yardstick for the rounds that follow.
  const int64_t full = SizeOf(path);
  // Three rounds: delete every key in shuffled order, then insert 20000 new random keys. If freed
  // pages were not taken again, the file would grow by about its own size each round instead of
  // staying within a tenth.
  for (int round = 0; round < 3; ++round) {
    Handle ix;
    OpenOk(path, ix);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const auto& k : keys) ASSERT_EQ(Delete(ix.h, k), 0);
    EXPECT_EQ(qBtKeyNbr(ix.h), 0);
    EXPECT_EQ(Walk(ix.h), Model());
    for (auto& k : keys) {
      k = RandomKey(rng);
      ASSERT_EQ(Insert(ix.h, k, 2), 0);
    }
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  EXPECT_LE(SizeOf(path), full + full / 10);
}

// ---- against a model -------------------------------------------------------------

struct ModelCase {
  const char* name;
  // The number of insert calls. Every 50th repeats an existing key, so the index ends up with
  // fewer keys.
  int keys;
  uint32_t page_size;
  size_t cache_bytes;  // 0: the smallest cache
  bool gather;         // keys of the new index gathered in memory first
};

// Large and tiny caches, with and without gathering, and 512-byte pages. The same
// insert/delete/find script runs through each to test page eviction, rereads and the handover from
// gathered keys to the tree.
const ModelCase kModelCases[] = {
    // All keys gathered, the tree written when the deletes begin.
    {"Gathered", 100000, 4096, size_t{24} << 20, true},
    // Gathered until memory is full, then into a tree larger than the cache.
    {"GatheredThenCacheSmallerThanIndex", 60000, 4096, size_t{512} << 10, true},
    {"TreeOnly", 50000, 4096, size_t{24} << 20, false},
    // An index of about 900 KiB through the smallest cache (128 pages, 512
    // KiB): pages are evicted and read again all the time.
    {"TreeOnlyCacheSmallerThanIndex", 40000, 4096, 0, false},
    {"SmallPagesSmallestCache", 12000, 512, 0, false},
};

class BtreeModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BtreeModel, MatchesAMapThroughInsertsDeletesAndReopen) {
  const ModelCase& c = GetParam();
  SettingsGuard settings(c.cache_bytes, c.page_size, c.gather);
  const std::string path = TestTempDir() + "MODEL.I01";
  std::mt19937 rng(12345);
  Model model;
  std::vector<std::string> keys;
  {
    Handle ix;
    OpenOk(path, ix);
    for (int i = 0; i < c.keys; ++i) {
      // Now and then a key already there.
      std::string key = (i % 50 == 49) ? keys[rng() % keys.size()] : RandomKey(rng);
      const int32_t value = static_cast<int32_t>(rng());
      const bool fresh = model.emplace(key, value).second;
      // keys holds each distinct key once, deleted ones included, so later finds also probe absent
      // keys.
      if (fresh) keys.push_back(key);
      ASSERT_EQ(Insert(ix.h, key, value), fresh ? 0 : -1);
    }
    ASSERT_EQ(qBtKeyNbr(ix.h), static_cast<int32_t>(model.size()));
    // Delete about half, and keys that are not there.
    for (size_t i = 0; i < keys.size(); ++i) {
      // A random half of the keys is skipped; the other half is deleted.
      if (rng() % 2) continue;
      ASSERT_EQ(Delete(ix.h, keys[i]), 0);
      model.erase(keys[i]);
      // Deleting the same key a second time must give -1.
      ASSERT_EQ(Delete(ix.h, keys[i]), -1);
    }
    // A thousand finds over all keys ever inserted. A deleted key must give -1, and a live one the
    // value the model holds.
    for (int i = 0; i < 1000; ++i) {
      const std::string& key = keys[rng() % keys.size()];
      int32_t value = 0;
      auto it = model.find(key);
      ASSERT_EQ(Find(ix.h, key, &value), it == model.end() ? -1 : 0);
      if (it != model.end()) {
        ASSERT_EQ(value, it->second);
      }
    }
    EXPECT_EQ(Walk(ix.h), model);
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(qBtKeyNbr(ix.h), static_cast<int32_t>(model.size()));
  int32_t rc = 0;
  EXPECT_EQ(Walk(ix.h, &rc), model);
  EXPECT_EQ(rc, -1);
}

INSTANTIATE_TEST_SUITE_P(Configurations, BtreeModel, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& param_info) {
                           // The case name becomes the test-name suffix, for example
                           // Configurations/BtreeModel.Matches…/Gathered.
                           return std::string(param_info.param.name);
                         });

// ---- keys of a new index gathered in memory ------------------------------------------

TEST(BtreeGather, NewIndexIsWrittenAsFullPages) {
  const std::string path = TestTempDir() + "FULL.I01";
  std::mt19937 rng(5);
  Model model;
  {
    Handle ix;
    OpenOk(path, ix);
    // Default settings, 100000 random keys into a new index. The file size afterwards tells
    // whether the leaves were written full.
    for (int i = 0; i < 100000; ++i) {
      const std::string key = RandomKey(rng);
      const bool fresh = model.emplace(key, i).second;
      ASSERT_EQ(Insert(ix.h, key, i), fresh ? 0 : -1);
      // Keys gathered so far are found again: the first value stays.
      if (i % 1000 == 999) {
        // The smallest key so far was inserted earlier, perhaps only into the gathered keys.
        // Inserting it again must already give -1 and leave the first value.
        ASSERT_EQ(Insert(ix.h, model.begin()->first, -i), -1);
      }
    }
    EXPECT_EQ(qBtKeyNbr(ix.h), static_cast<int32_t>(model.size()));
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  // 255 entries per 4096-byte leaf, rounded up: about 100000 keys make 393 leaves, and the bound
  // is (393 + 1 + 3) × 4096 = 1626112 bytes.
  const int64_t leaves = (model.size() + 254) / 255;
  EXPECT_LE(SizeOf(path), (leaves + leaves / 200 + 3) * 4096);
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(Walk(ix.h), model);
}

// Any call other than an insert writes the gathered keys first; inserts go
// on into the tree, duplicates of gathered keys included.
TEST(BtreeGather, OtherCallsSeeTheGatheredKeys) {
  // Each lambda is one non-insert call made after 5000 gathered inserts. It must see every
  // gathered key: the smallest key and its value, the right count, or -1 for a key never inserted.
  const std::vector<std::function<void(int32_t, const Model&)>> calls = {
      [](int32_t h, const Model& m) {
        int32_t value = 0;
        EXPECT_EQ(Find(h, m.begin()->first, &value), 0);
        EXPECT_EQ(value, m.begin()->second);
      },
      [](int32_t h, const Model&) { EXPECT_EQ(Delete(h, "not there"), -1); },
      [](int32_t h, const Model& m) {
        std::string key;
        int32_t value = 0;
        int32_t status = 0;
        EXPECT_EQ(qBtFirst(h, key, value, status), 0);
        EXPECT_EQ(key, m.begin()->first);
      },
      [](int32_t h, const Model& m) {
        std::string key;
        int32_t value = 0;
        int32_t status = 0;
        // qBtNext without a qBtFirst starts at the smallest key, as
        // NextWithoutFirstStartsAtTheSmallestKey shows.
        EXPECT_EQ(qBtNext(h, key, value, status), 0);
        EXPECT_EQ(key, m.begin()->first);
      },
      [](int32_t h, const Model& m) { EXPECT_EQ(qBtKeyNbr(h), static_cast<int32_t>(m.size())); },
  };
  for (size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE(c);
    Handle ix;
    OpenOk(TestTempDir() + "CALLS.I01", ix);
    Model model;
    std::mt19937 rng(static_cast<uint32_t>(c));
    for (int i = 0; i < 5000; ++i) {
      const std::string key = RandomKey(rng);
      model.emplace(key, i);
      ASSERT_EQ(Insert(ix.h, key, i), 0);
    }
    calls[c](ix.h, model);
    // Every 50th gathered key is inserted again after the handover and must give -1. The break
    // comes before std::advance would move a map iterator past end().
    for (auto it = model.begin(); it != model.end(); std::advance(it, 50)) {
      ASSERT_EQ(Insert(ix.h, it->first, 0), -1);
      if (std::distance(it, model.end()) <= 50) break;
    }
    // Fresh inserts after the handover go into the tree and are checked against the model,
    // collisions included.
    for (int i = 0; i < 2000; ++i) {
      const std::string key = RandomKey(rng);
      ASSERT_EQ(Insert(ix.h, key, i), model.emplace(key, i).second ? 0 : -1);
    }
    EXPECT_EQ(Walk(ix.h), model);
  }
}

// Exactly one full leaf of gathered keys sits below a root of one child;
// deleting every key leaves an empty root leaf that takes keys again.
TEST(BtreeGather, OneFullLeafEmptiedAndFilledAgain) {
  const std::string path = TestTempDir() + "ONE.I01";
  for (int round = 0; round < 2; ++round) {
    Handle ix;
    OpenOk(path, ix);
    // In round 0 the keys are new (0). In round 1 the 255 keys put back at the end of round 0 are
    // still there, so each gives -1.
    for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(Insert(ix.h, NumberKey(i), 1), round ? -1 : 0);
    ASSERT_EQ(qBtClose(ix.h), 0);
    OpenOk(path, ix);
    // Every key of the full leaf is deleted after a reopen, leaving an empty index. It must then
    // take all 255 keys again.
    for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(Delete(ix.h, NumberKey(i)), 0);
    EXPECT_EQ(Walk(ix.h), Model());
    for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(Insert(ix.h, NumberKey(i), 2), 0);
    ASSERT_EQ(qBtClose(ix.h), 0);
  }
}

// Only a new, empty index gathers: keys added to an index with keys go
// straight into its tree, and the index is not rewritten.
TEST(BtreeGather, IndexWithKeysIsNotRewritten) {
  const std::string path = TestTempDir() + "KEEP.I01";
  {
    Handle ix;
    OpenOk(path, ix);
    // 500 even keys, 0 to 998. The Handle closes the index at the end of this block.
    for (int i = 0; i < 1000; i += 2) ASSERT_EQ(Insert(ix.h, NumberKey(i), i), 0);
  }
  const std::string before = ReadFileBytes(path);
  Handle ix;
  OpenOk(path, ix);
  // Into the last leaf, which has room.
  ASSERT_EQ(Insert(ix.h, NumberKey(999), 1), 0);
  // A key already present: -1, and nothing is written for it.
  ASSERT_EQ(Insert(ix.h, NumberKey(2), 5), -1);
  EXPECT_EQ(qBtClose(ix.h), 0);
  const std::string after = ReadFileBytes(path);
  // The same size: the new key fit in an existing leaf and no page was added.
  ASSERT_EQ(after.size(), before.size());
  // The header and the one leaf that took the key changed; no other page.
  int changed = 0;
  // Each 4096-byte page is compared with its earlier bytes.
  for (size_t at = 0; at < after.size(); at += 4096) {
    changed += after.compare(at, 4096, before, at, 4096) != 0;
  }
  EXPECT_EQ(changed, 2);
}

struct SortCase {
  uint32_t count;
  uint32_t key_length;
  // 0: heapsort at once.
  int depth_limit;  // 0: heapsort at once
  const char* order;
};

// Edge cases for the sort: empty, one entry, 17 entries, 5000 random entries, descending and
// ascending runs, 255-byte keys, and keys of only 0/1 bytes (many equal keys), some with a depth
// limit of 0 or 2.
const SortCase kSortCases[] = {
    {0, 12, -1, "random"},      {1, 12, -1, "random"},     {17, 12, -1, "random"},
    {5000, 12, -1, "random"},   {5000, 12, 0, "random"},   {5000, 12, 2, "descending"},
    {5000, 3, -1, "ascending"}, {4000, 255, -1, "random"}, {5000, 12, -1, "few values"},
    {5000, 9, 0, "few values"},
};

TEST(BtreeGather, SortOrdersEntriesByKey) {
  for (const SortCase& c : kSortCases) {
    SCOPED_TRACE(testing::Message() << c.count << " keys of " << c.key_length << ", " << c.order
                                    << ", depth " << c.depth_limit);
    // Entry size: the key, then a 4-byte little-endian value. This is 16 bytes for 12-byte keys
    // and 259 for 255-byte keys.
    const uint32_t es = c.key_length + 4;
    std::vector<uint8_t> entries(static_cast<size_t>(c.count) * es);
    std::mt19937 rng(c.count);
    std::vector<std::pair<std::string, uint32_t>> before;
    for (uint32_t i = 0; i < c.count; ++i) {
      uint8_t* e = &entries[static_cast<size_t>(i) * es];
      const std::string order = c.order;
      for (uint32_t b = 0; b < c.key_length; ++b) {
        // Random bytes; or only 0 and 1, so many keys are equal; or zeros, which the rank bytes
        // below then fill in.
        e[b] = order == "random"       ? static_cast<uint8_t>(rng())
               : order == "few values" ? static_cast<uint8_t>(rng() % 2)
                                       : 0;
      }
      // Descending runs count down from count: for 5000 entries, i = 0 gets rank 5000.
      const uint32_t rank = order == "descending" ? c.count - i : i;
      if (order == "ascending" || order == "descending") {
        // The rank's low byte goes in the key's last byte, its next byte before that, and so on
        // for up to three bytes. Key order then equals rank order. Rank 258 (0x000102) ends a key
        // with 00 01 02; a 3-byte key is the rank itself.
        for (uint32_t b = 0; b < 3 && b < c.key_length; ++b) {
          e[c.key_length - 1 - b] = static_cast<uint8_t>(rank >> (8 * b));
        }
      }
      // The entry's index as its value, so every key can be traced back to the entry it started
      // with.
      Put32Le(e + c.key_length, i);
      before.emplace_back(std::string(reinterpret_cast<char*>(e), c.key_length), i);
    }
    qbt::SortEntries(entries.data(), c.count, c.key_length, c.depth_limit);
    // Sorted by key, and the same entries (each key with its value).
    std::vector<std::pair<std::string, uint32_t>> after;
    for (uint32_t i = 0; i < c.count; ++i) {
      const uint8_t* e = &entries[static_cast<size_t>(i) * es];
      if (i > 0) {
        // memcmp compares unsigned bytes, the index's own order. Equal neighbours are allowed
        // because the few-values cases repeat keys.
        ASSERT_LE(std::memcmp(e - es, e, c.key_length), 0) << "at " << i;
      }
      after.emplace_back(std::string(reinterpret_cast<const char*>(e), c.key_length),
                         Get32Le(e + c.key_length));
    }
    // Both lists sorted by key and value and compared. The sort has neither lost nor duplicated
    // any entry, and every value stayed with its key, whatever order equal keys ended up in.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
  }
}

// ---- the walk --------------------------------------------------------------------

TEST(BtreeWalk, GoesOnAfterTheLastKeyWhateverChangedInBetween) {
  // Cache 0 means the smallest cache, and 512-byte pages, so the random changes below keep
  // splitting and freeing the pages the walk stands on.
  SettingsGuard settings(0, 512);  // small pages: changes split and free pages
  Handle ix;
  OpenOk(TestTempDir() + "WALK.I01", ix);
  Model model;
  // Even keys from 0 to 3998, which leaves gaps for the odd keys inserted later.
  for (uint32_t i = 0; i < 4000; i += 2) {
    model[NumberKey(i)] = static_cast<int32_t>(i);
    ASSERT_EQ(Insert(ix.h, NumberKey(i), static_cast<int32_t>(i)), 0);
  }
  std::mt19937 rng(3);
  std::string key;
  int32_t value = 0;
  int32_t status = 0;
  ASSERT_EQ(qBtFirst(ix.h, key, value, status), 0);
  ASSERT_EQ(key, model.begin()->first);
  std::string last = key;
  int delivered = 1;
  for (;;) {
    // Changes around the position: before it, at the next key, after it.
    const uint32_t at = static_cast<uint32_t>(std::stoul(last));
    switch (rng() % 5) {
      case 0: {  // delete the key that would come next
        // The key the walk would deliver next.
        auto next = model.upper_bound(last);
        if (next != model.end()) {
          ASSERT_EQ(Delete(ix.h, next->first), 0);
          model.erase(next);
        }
        break;
      }
      case 1: {  // a new key right after the position
        const std::string k = NumberKey(at + 1);
        // An odd key next to the position. It is new unless an earlier round inserted it.
        const bool fresh = model.emplace(k, -1).second;
        ASSERT_EQ(Insert(ix.h, k, -1), fresh ? 0 : -1);
        break;
      }
      case 2: {  // delete the key last delivered and some before it
        // Deletes the last key delivered and up to 39 before it. The d <= at test stops the
        // unsigned subtraction from going below 0: with at = 10, keys 10 down to 0 are deleted.
        for (uint32_t d = 0; d < 40 && d <= at; ++d) {
          const std::string k = NumberKey(at - d);
          // erase gives 1 or 0, which must match 0 (deleted) or -1 (not present).
          ASSERT_EQ(Delete(ix.h, k), model.erase(k) ? 0 : -1);
        }
        break;
      }
      case 3: {  // many keys further on: splits along the way
        // Odd keys from at + 3 to at + 199, and none of 4000 or above.
        for (uint32_t d = 3; d < 200 && at + d < 4000; d += 2) {
          const std::string k = NumberKey(at + d);
          const bool fresh = model.emplace(k, 1).second;
          ASSERT_EQ(Insert(ix.h, k, 1), fresh ? 0 : -1);
        }
        break;
      }
      default:
        break;
    }
    // Whatever was deleted, the last key delivered included, qBtNext must give the smallest key
    // greater than that one. The model computes it with upper_bound.
    const int32_t rc = qBtNext(ix.h, key, value, status);
    auto expected = model.upper_bound(last);
    if (expected == model.end()) {
      ASSERT_EQ(rc, -1);
      ASSERT_EQ(status, 0);
      break;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(key, expected->first);
    ASSERT_EQ(value, expected->second);
    last = key;
    ++delivered;
  }
  // More than a thousand steps, so the walk went far through the changes rather than ending early.
  EXPECT_GT(delivered, 1000);
  // The end stays the end, until a larger key arrives.
  EXPECT_EQ(qBtNext(ix.h, key, value, status), -1);
  EXPECT_EQ(qBtNext(ix.h, key, value, status), -1);
  // A key greater than every key so far. The walk that had reached its end now delivers it, then
  // ends again.
  ASSERT_EQ(Insert(ix.h, NumberKey(999999999), 9), 0);
  EXPECT_EQ(qBtNext(ix.h, key, value, status), 0);
  EXPECT_EQ(key, NumberKey(999999999));
  EXPECT_EQ(qBtNext(ix.h, key, value, status), -1);
  // qBtFirst starts over.
  EXPECT_EQ(qBtFirst(ix.h, key, value, status), 0);
  EXPECT_EQ(key, model.begin()->first);
}

TEST(BtreeWalk, NextWithoutFirstStartsAtTheSmallestKey) {
  Handle ix;
  OpenOk(TestTempDir() + "NEXT.I01", ix);
  std::string key;
  int32_t value = 0;
  int32_t status = 0;
  // An empty index: -1 even without a qBtFirst.
  EXPECT_EQ(qBtNext(ix.h, key, value, status), -1);
  ASSERT_EQ(Insert(ix.h, "B", 2), 0);
  ASSERT_EQ(Insert(ix.h, "A", 1), 0);
  // "B" was inserted first, yet the walk starts at "A", the smallest key.
  EXPECT_EQ(qBtNext(ix.h, key, value, status), 0);
  EXPECT_EQ(key, "A           ");
  EXPECT_EQ(qBtNext(ix.h, key, value, status), 0);
  EXPECT_EQ(key, "B           ");
}

TEST(BtreeWalk, WalksStayApartOnSeveralHandles) {
  const std::string dir = TestTempDir();
  Handle a, b;
  OpenOk(dir + "A.I01", a);
  OpenOk(dir + "B.I01", b);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Insert(a.h, NumberKey(i), i), 0);
    ASSERT_EQ(Insert(b.h, NumberKey(100 + i), i), 0);
  }
  std::string ka, kb;
  int32_t va = 0, vb = 0, status = 0;
  ASSERT_EQ(qBtFirst(a.h, ka, va, status), 0);
  ASSERT_EQ(qBtFirst(b.h, kb, vb, status), 0);
  // Interleaved steps on two handles. Each keeps its own position: a never shows b's keys and b
  // never shows a's.
  for (int i = 1; i < 10; ++i) {
    ASSERT_EQ(qBtNext(a.h, ka, va, status), 0);
    ASSERT_EQ(qBtNext(b.h, kb, vb, status), 0);
    EXPECT_EQ(ka, NumberKey(i));
    EXPECT_EQ(kb, NumberKey(100 + i));
  }
}

// ---- damaged and foreign files --------------------------------------------------------

// A closed index of three levels (512-byte pages), with free pages.
std::string SampleIndex(const std::string& dir) {
  // Cache 0 (the smallest) and 512-byte pages give 3001 keys three levels. The damage tests assert
  // this before changing anything.
  SettingsGuard settings(0, 512);
  const std::string path = dir + "SAMPLE.I01";
  Handle ix;
  OpenOk(path, ix);
  // Keys 0..3000 in a scattered order.
  for (uint32_t i = 0; i <= 3000; ++i) {
    // 7919 leaves remainder 1917 when divided by 3001, and 3001 is prime, so i*7919 % 3001 visits
    // each of 0 to 3000 once: i = 1 gives 1917. Every insert is new and must give 0.
    EXPECT_EQ(Insert(ix.h, NumberKey(i * 7919 % 3001), static_cast<int32_t>(i)), 0);
  }
  // Deletes keys 1000 to 1299, 300 keys, which leaves 2701 and frees pages onto the free list.
  for (uint32_t i = 1000; i < 1300; ++i) EXPECT_EQ(Delete(ix.h, NumberKey(i)), 0);
  EXPECT_EQ(qBtClose(ix.h), 0);
  return ReadFileBytes(path);
}

uint8_t* Bytes(std::string& file) { return reinterpret_cast<uint8_t*>(&file[0]); }
uint32_t Field(const std::string& file, uint32_t at) {
  return Get32Le(reinterpret_cast<const uint8_t*>(file.data()) + at);
}
uint8_t* PageOf(std::string& file, uint32_t page) {
  // Page n begins at n times the page size recorded in the header. Page 0 is the header itself.
  return Bytes(file) + static_cast<size_t>(page) * Field(file, qbt::kHdrPageSize);
}
// The first child of a branch, or the leftmost leaf below the root.
uint32_t FirstChild(std::string& file, uint32_t page) {
  // The link field of a branch holds its first child.
  return Get32Le(PageOf(file, page) + qbt::kPgLink);
}
uint32_t LeftmostLeaf(std::string& file) {
  uint32_t page = Field(file, qbt::kHdrRoot);
  while (PageOf(file, page)[qbt::kPgType] == qbt::kTypeBranch) page = FirstChild(file, page);
  return page;
}
// The last leaf, so a walk meets its damage only at the end.
uint32_t RightmostLeaf(std::string& file) {
  uint32_t page = Field(file, qbt::kHdrRoot);
  while (PageOf(file, page)[qbt::kPgType] == qbt::kTypeBranch) {
    const uint8_t* p = PageOf(file, page);
    const uint32_t n = Get16Le(p + qbt::kPgCount);
    // A branch entry is a key followed by a 4-byte child. The last entry's child is the rightmost;
    // with no entries, the link is the only child. With n = 3 the child sits at kPgEntries + 2 ×
    // 16 + 12.
    page = n == 0 ? Get32Le(p + qbt::kPgLink)
                  : Get32Le(p + qbt::kPgEntries + (n - 1) * (kKeyLen + 4) + kKeyLen);
  }
  return page;
}
// Recomputes the header seal and then each page's seal after an edit. The file is then refused for
// the damage itself, not for a stale checksum. A cut-off last page is left unsealed.
void Reseal(std::string& file) {
  const uint32_t page_size = Field(file, qbt::kHdrPageSize);
  qbt::SealHeader(Bytes(file), page_size);
  for (size_t at = page_size; at + page_size <= file.size(); at += page_size) {
    qbt::SealPage(Bytes(file) + at, page_size);
  }
}

struct DamageCase {
  const char* name;
  std::function<void(std::string&)> damage;
  // True: opening must report kErrFileCorrupt. False: the open succeeds and a later call must
  // report it.
  bool open_fails;
};

const DamageCase kDamageCases[] = {
    {"RandomBytes",
     [](std::string& f) {
       std::mt19937 rng(1);
       // Every byte replaced by random bytes, header included.
       for (char& c : f) c = static_cast<char>(rng());
     },
     true},
    {"TextFile", [](std::string& f) { f = "ABC001;first line\r\nsecond line\r\n"; }, true},
    {"ShortFile", [](std::string& f) { f.resize(30); }, true},
    {"HeaderOnly", [](std::string& f) { f.resize(512); }, true},
    {"LastPageCut", [](std::string& f) { f.resize(f.size() - 100); }, true},
    {"BytesAfterTheLastPage", [](std::string& f) { f += "junk"; }, true},
    {"WrongMagic", [](std::string& f) { f[1] = 'X'; }, true},
    {"WrongVersion",
     [](std::string& f) {
       // Version 2 with the seals recomputed, so only the version is wrong.
       Put32Le(Bytes(f) + qbt::kHdrVersion, 2);
       Reseal(f);
     },
     true},
    {"PageSizeNotAPowerOfTwo",
     [](std::string& f) {
       Put32Le(Bytes(f) + qbt::kHdrPageSize, 500);
       // The header is sealed as a 512-byte page, the size the file really uses. Only the field's
       // value of 500 is wrong.
       qbt::SealHeader(Bytes(f), 512);
     },
     true},
    {"WrongKeyLength",
     [](std::string& f) {
       // The header claims 11-byte keys while the open asks for 12.
       Put32Le(Bytes(f) + qbt::kHdrKeyLength, 11);
       Reseal(f);
     },
     true},
    {"HeaderChecksum", [](std::string& f) { f[qbt::kHdrKeyCount] ^= 1; }, true},
    {"LeftBeingChanged",
     [](std::string& f) {
       // The flag that marks an index as in the middle of a change, left set on a file that is
       // otherwise whole.
       Put32Le(Bytes(f) + qbt::kHdrFlags, qbt::kFlagChanging);
       Reseal(f);
     },
     true},
    {"RootOutsideTheFile",
     [](std::string& f) {
       // The page count itself is one past the last page, whose numbers run from 0 to count - 1.
       Put32Le(Bytes(f) + qbt::kHdrRoot, Field(f, qbt::kHdrPageCount));
       Reseal(f);
     },
     true},
    {"HeightTooGreat",
     [](std::string& f) {
       // One level more than the tree has, sealed, so the header agrees with itself but not with
       // the pages.
       Put32Le(Bytes(f) + qbt::kHdrHeight, Field(f, qbt::kHdrHeight) + 1);
       Reseal(f);
     },
     true},
    {"FreeListHeadOutsideTheFile",
     [](std::string& f) {
       Put32Le(Bytes(f) + qbt::kHdrFreeHead, 0x7FFFFFFF);
       Reseal(f);
     },
     true},
    {"RootChecksum",
     [](std::string& f) { PageOf(f, Field(f, qbt::kHdrRoot))[qbt::kPgEntries] ^= 0x20; }, true},
    {"LeafChecksum", [](std::string& f) { PageOf(f, RightmostLeaf(f))[100] ^= 1; }, false},
    {"LeafCountAboveCapacity",
     [](std::string& f) {
       // One more than the 31 entries that the case below puts in a 512-byte page with 12-byte
       // keys.
       Put16Le(PageOf(f, RightmostLeaf(f)) + qbt::kPgCount, 31 + 1);
       Reseal(f);
     },
     false},
    {"LeafCountAtMaximum",
     [](std::string& f) {
       // The largest value the 16-bit count can hold, put in the first leaf a walk reads.
       Put16Le(PageOf(f, LeftmostLeaf(f)) + qbt::kPgCount, 0xFFFF);
       Reseal(f);
     },
     false},
    {"UnknownPageType",
     [](std::string& f) {
       PageOf(f, LeftmostLeaf(f))[qbt::kPgType] = 9;
       Reseal(f);
     },
     false},
    {"ChildOutsideTheFile",
     [](std::string& f) {
       uint8_t* branch = PageOf(f, FirstChild(f, Field(f, qbt::kHdrRoot)));
       // The first entry of the root's first branch is given a child five pages past the end.
       Put32Le(branch + qbt::kPgEntries + kKeyLen, Field(f, qbt::kHdrPageCount) + 5);
       Reseal(f);
     },
     false},
    {"ChildIsTheHeader",
     [](std::string& f) {
       // The branch's first child becomes page 0, the header.
       Put32Le(PageOf(f, FirstChild(f, Field(f, qbt::kHdrRoot))) + qbt::kPgLink, 0);
       Reseal(f);
     },
     false},
    {"ChildIsTheRoot",
     [](std::string& f) {
       const uint32_t root = Field(f, qbt::kHdrRoot);
       // The branch's first child becomes the root, a loop back to the top.
       Put32Le(PageOf(f, FirstChild(f, root)) + qbt::kPgLink, root);
       Reseal(f);
     },
     false},
    {"BranchIsItsOwnChild",
     [](std::string& f) {
       uint32_t branch = FirstChild(f, Field(f, qbt::kHdrRoot));
       // The branch is given level 2 and made its own first child, a loop that keeps its level
       // consistent.
       PageOf(f, branch)[qbt::kPgLevel] = 2;
       Put32Le(PageOf(f, branch) + qbt::kPgLink, branch);
       Reseal(f);
     },
     false},
    {"LeafWhereABranchBelongs",
     [](std::string& f) {
       const uint32_t root = Field(f, qbt::kHdrRoot);
       // The root's first child becomes a leaf, skipping the branch level a height of 3 calls for.
       Put32Le(PageOf(f, root) + qbt::kPgLink, LeftmostLeaf(f));
       Reseal(f);
     },
     false},
    {"PageInTheWrongPlace",
     [](std::string& f) {
       const uint32_t leaf = LeftmostLeaf(f);
       // The leftmost leaf's bytes are overwritten with a copy of the rightmost leaf: a
       // well-formed page whose keys do not belong where it sits.
       std::memcpy(PageOf(f, leaf), PageOf(f, RightmostLeaf(f)), 512);
       Reseal(f);
     },
     false},
    {"LeafKeysOutOfOrder",
     [](std::string& f) {
       uint8_t* e = PageOf(f, LeftmostLeaf(f)) + qbt::kPgEntries;
       // The first two 16-byte entries of the first leaf are swapped, so its keys run out of
       // order.
       std::swap_ranges(e, e + 16, e + 16);
       Reseal(f);
     },
     false},
    {"TwoBranchesShareALeaf",
     [](std::string& f) {
       uint8_t* root = PageOf(f, Field(f, qbt::kHdrRoot));
       // The root's second child. Its first child is set to the leaf the first branch already
       // leads to.
       const uint32_t second = Get32Le(root + qbt::kPgEntries + kKeyLen);
       Put32Le(PageOf(f, second) + qbt::kPgLink, LeftmostLeaf(f));
       Reseal(f);
     },
     false},
    {"FreePageListsItself",
     [](std::string& f) {
       const uint32_t head = Field(f, qbt::kHdrFreeHead);
       // The free list's head points to itself. The free count is raised to just below the page
       // count so the count does not end the list early.
       Put32Le(PageOf(f, head) + qbt::kPgLink, head);
       Put32Le(Bytes(f) + qbt::kHdrFreeCount, Field(f, qbt::kHdrPageCount) - 1);
       Reseal(f);
     },
     false},
    {"FreeCountShorterThanTheList",
     [](std::string& f) {
       // The 300 deletes freed more than one page, so the list is longer than this count.
       Put32Le(Bytes(f) + qbt::kHdrFreeCount, 1);
       Reseal(f);
     },
     false},
    {"EveryPathEndsInOneEmptyLeaf",
     [](std::string& f) {
       // 32 x 32 ways down to the same empty leaf: the walk must give up.
       const uint32_t leaf = LeftmostLeaf(f);
       const uint32_t branch = FirstChild(f, Field(f, qbt::kHdrRoot));
       // The leaf is emptied. Below, the root's 31 entries and link all point at the branch, and
       // the branch's all point at the leaf: 32 × 32 = 1024 ways down that each meet an empty
       // leaf.
       Put16Le(PageOf(f, leaf) + qbt::kPgCount, 0);
       for (uint32_t page : {Field(f, qbt::kHdrRoot), branch}) {
         uint8_t* p = PageOf(f, page);
         const uint32_t child = page == branch ? leaf : branch;
         Put16Le(p + qbt::kPgCount, 31);
         Put32Le(p + qbt::kPgLink, child);
         for (uint32_t i = 0; i < 31; ++i) {
           Put32Le(p + qbt::kPgEntries + i * (kKeyLen + 4) + kKeyLen, child);
         }
       }
       Reseal(f);
     },
     false},
    {"FreeListHeadIsALeaf",
     [](std::string& f) {
       // A live leaf is claimed as the first free page.
       Put32Le(Bytes(f) + qbt::kHdrFreeHead, LeftmostLeaf(f));
       Reseal(f);
     },
     false},
};

// Uses a damaged index every way: *first_failure receives the first result
// above 0 after the open. Returns the open's result.
int32_t WorkOut(const std::string& path, int32_t* first_failure) {
  *first_failure = 0;
  Handle ix;
  int32_t status = 0;
  // Opened through a Handle, so the index is closed whatever the checks below decide.
  int32_t rc = qBtOpen(path, kKeyLen, ix.h, status);
  if (rc != 0) {
    EXPECT_EQ(ix.h, 0);
    EXPECT_EQ(status, rc);
    return rc;
  }
  // Results of -1 and 0 are normal answers and are ignored. Only the first error is kept.
  auto note = [&](int32_t result) {
    if (result > 0 && *first_failure == 0) *first_failure = result;
    // Once damage is found, the handle stays refused.
    if (*first_failure == kErrFileCorrupt) {
      EXPECT_EQ(result, kErrFileCorrupt);
    }
  };
  std::string key;
  int32_t value = 0;
  rc = qBtFirst(ix.h, key, value, status);
  // Capped at 100000 steps, so a damaged tree that leads a walk in circles ends the loop anyway.
  for (int steps = 0; rc == 0 && steps < 100000; ++steps) {
    rc = qBtNext(ix.h, key, value, status);
  }
  note(rc);
  // About 32 rounds of 97 keys each. Each round does a find, a delete of the neighbouring key, an
  // insert of a new key above 5000, and a re-insert of a key that may exist. These reach most
  // pages of the sample.
  for (uint32_t i = 0; i < 3100; i += 97) {
    note(qBtFind(ix.h, NumberKey(i), value, status));
    note(qBtDelete(ix.h, NumberKey(i + 1), status));
    note(qBtInsert(ix.h, NumberKey(i + 5000), 1, status));
    note(qBtInsert(ix.h, NumberKey(i), 1, status));
  }
  // The result does not matter here; the call must simply not crash on a damaged index.
  qBtKeyNbr(ix.h);
  qBtClose(ix.h);
  EXPECT_EQ(ix.h, 0);
  return 0;
}

class BtreeDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BtreeDamage, IsReportedAndNeverCrashes) {
  const std::string dir = TestTempDir();
  std::string file = SampleIndex(dir);
  // Three levels and a non-empty free list: the cases that edit branches and the free list need
  // both.
  ASSERT_GE(Field(file, qbt::kHdrHeight), 3u);
  ASSERT_NE(Field(file, qbt::kHdrFreeHead), 0u);
  GetParam().damage(file);
  const std::string path = dir + "DAMAGED.I01";
  WriteFileBytes(path, file);
  int32_t later = 0;
  const int32_t opened = WorkOut(path, &later);
  if (GetParam().open_fails) {
    EXPECT_EQ(opened, kErrFileCorrupt);
  } else {
    EXPECT_EQ(opened, 0);
    // The open succeeded, so the first error any later call gave must be the damage.
    EXPECT_EQ(later, kErrFileCorrupt);
  }
  // The same bytes through the fuzz target, which also repairs checksums.
  FuzzBtreeOne(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, BtreeDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(BtreeDamage, UndamagedSampleWorksOut) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "OK.I01", SampleIndex(dir));
  int32_t later = 0;
  EXPECT_EQ(WorkOut(dir + "OK.I01", &later), 0);
  EXPECT_EQ(later, 0);
}

TEST(BtreeDamage, ChangesToADamagedIndexAreNotSavedAsClean) {
  const std::string dir = TestTempDir();
  std::string file = SampleIndex(dir);
  // Damages the rightmost leaf, which the insert and delete of key 0 below do not reach. The walk
  // meets it last.
  PageOf(file, RightmostLeaf(file))[100] ^= 1;
  const std::string path = dir + "DAMAGED.I01";
  WriteFileBytes(path, file);
  Handle ix;
  OpenOk(path, ix);
  // Key 0 lies in the undamaged leftmost part, so the calls succeed and change the index.
  ASSERT_EQ(Insert(ix.h, NumberKey(0), 1), -1);
  ASSERT_EQ(Delete(ix.h, NumberKey(0)), 0);
  int32_t rc = 0;
  Walk(ix.h, &rc);
  EXPECT_EQ(rc, kErrFileCorrupt);
  // The close reports the damage, and the file it leaves cannot be reopened. The changes made are
  // not saved as a clean index.
  EXPECT_EQ(qBtClose(ix.h), kErrFileCorrupt);
  int32_t status = 0;
  EXPECT_EQ(qBtOpen(path, kKeyLen, ix.h, status), kErrFileCorrupt);
}

// ---- failing file system -------------------------------------------------------------

struct CloseFault {
  const char* name;
  bool gather;
  FaultOp op;
  int nth;           // the call of op that fails, counted from the close
  int32_t reopened;  // what opening the index then gives
  int32_t keys;      // and the keys it then holds
};

// A failed close is reported, and never leaves a file that looks whole
// without being so: either nothing was written yet (the index is as before:
// empty), or everything was, or the index stays marked as being changed.
const CloseFault kCloseFaults[] = {
    {"GatheredFlagWrite", true, FaultOp::kWrite, 1, 0, 0},
    {"GatheredPageWrite", true, FaultOp::kWrite, 2, kErrFileCorrupt, 0},
    {"GatheredCleanHeaderWrite", true, FaultOp::kWrite, 5, kErrFileCorrupt, 0},
    {"GatheredSync", true, FaultOp::kSync, 1, kErrFileCorrupt, 0},
    {"TreePageWrite", false, FaultOp::kWrite, 1, kErrFileCorrupt, 0},
    {"TreeHeaderWrite", false, FaultOp::kWrite, 4, kErrFileCorrupt, 0},
    {"TreeFirstSync", false, FaultOp::kSync, 1, kErrFileCorrupt, 0},
    {"TreeLastSync", false, FaultOp::kSync, 2, 0, 50},
};

class BtreeCloseFault : public ::testing::TestWithParam<CloseFault> {};

TEST_P(BtreeCloseFault, IsReportedAndLeavesNoCleanLookingIndex) {
  const CloseFault& c = GetParam();
  // Small pages and a cache that holds the whole index: three pages and the
  // header are written at the close.
  SettingsGuard settings(size_t{1} << 20, 512, c.gather);
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  const std::string path = TestTempDir() + "CLOSE.I01";
  Handle ix;
  OpenOk(path, ix);
  // 37 and 50 share no factor, so i*37 % 50 visits each of 0 to 49 once: i = 1 gives key 37.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Insert(ix.h, NumberKey(i * 37 % 50), i), 0);
  // The nth call of op counted from here fails with kErrDiskFull, so only the close's own writes
  // and syncs are counted.
  faults.FailNth(c.op, c.nth, kErrDiskFull);
  // The failed close is reported, and the handle is still cleared.
  EXPECT_EQ(qBtClose(ix.h), kErrDiskFull);
  EXPECT_EQ(ix.h, 0);
  // The chosen call was actually reached during the close.
  EXPECT_TRUE(faults.Fired());
  // Normal file access again, so the reopen shows what the close left behind.
  faults.Reset();
  int32_t status = 0;
  EXPECT_EQ(qBtOpen(path, kKeyLen, ix.h, status), c.reopened);
  // Only the cases that leave a usable index are reopened. Either nothing was written (0 keys) or
  // all of it was (50).
  if (c.reopened == 0) {
    EXPECT_EQ(qBtKeyNbr(ix.h), c.keys);
    EXPECT_EQ(Walk(ix.h).size(), static_cast<size_t>(c.keys));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BtreeCloseFault, ::testing::ValuesIn(kCloseFaults),
                         [](const ::testing::TestParamInfo<CloseFault>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Gathered keys written because of a find: a failure then is reported by
// the find and by every later call.
TEST(BtreeFaults, FailedWriteOfGatheredKeysSticks) {
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  const std::string path = TestTempDir() + "STICK.I01";
  Handle ix;
  OpenOk(path, ix);
  // Default settings and a new index, so these 1000 keys are gathered. The Find that follows
  // writes them out.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Insert(ix.h, NumberKey(i), i), 0);
  faults.FailNth(FaultOp::kWrite, 2, kErrDiskFull);
  int32_t value = 0;
  EXPECT_EQ(Find(ix.h, NumberKey(5), &value), kErrDiskFull);
  faults.Reset();
  // The failure sticks. With the file system working again, every later call on this handle, the
  // close included, still reports kErrDiskFull.
  EXPECT_EQ(Find(ix.h, NumberKey(5), &value), kErrDiskFull);
  EXPECT_EQ(Insert(ix.h, NumberKey(5000), 1), kErrDiskFull);
  EXPECT_EQ(qBtClose(ix.h), kErrDiskFull);
  int32_t status = 0;
  // The interrupted write left an index that cannot be opened as whole.
  EXPECT_EQ(qBtOpen(path, kKeyLen, ix.h, status), kErrFileCorrupt);
}

TEST(BtreeFaults, OpenFailurePassesTheCodeOn) {
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  // The first open of a file fails, and its code is handed back as result and status.
  faults.FailNth(FaultOp::kOpen, 1, kErrAccessDenied);
  int32_t handle = 0;
  int32_t status = 0;
  EXPECT_EQ(qBtOpen(TestTempDir() + "DENIED.I01", kKeyLen, handle, status), kErrAccessDenied);
  EXPECT_EQ(status, kErrAccessDenied);
  EXPECT_EQ(handle, 0);
}

// A new index that could not be written is left empty: the next open
// starts afresh.
TEST(BtreeFaults, CreateFailureIsReported) {
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  const std::string dir = TestTempDir();
  // The first, then the second write while the new index is created fails.
  for (int n : {1, 2}) {
    const std::string path = dir + "FULL" + std::to_string(n) + ".I01";
    faults.FailNth(FaultOp::kWrite, n, kErrDiskFull);
    int32_t handle = 0;
    int32_t status = 0;
    EXPECT_EQ(qBtOpen(path, kKeyLen, handle, status), kErrDiskFull);
    EXPECT_EQ(status, kErrDiskFull);
    EXPECT_EQ(handle, 0);
    faults.Reset();
    Handle ix;
    // With writes working again, the same path opens as a new index.
    OpenOk(path, ix);
  }
}

// Failing reads and writes during inserts and deletes (the cache is much
// smaller than the index) fail those calls only: the index stays whole.
TEST(BtreeFaults, FailedChangesLeaveTheIndexWhole) {
  SettingsGuard settings(0, 512);
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  const std::string path = TestTempDir() + "WHOLE.I01";
  std::mt19937 rng(99);
  Model model;
  std::vector<std::string> keys;
  int failures = 0;
  {
    Handle ix;
    OpenOk(path, ix);
    for (int i = 0; i < 20000; ++i) {
      // Every 500 calls a failure is armed: a write at multiples of 1000, a read otherwise, on one
      // of the next 1 to 20 such calls.
      if (i % 500 == 0) {
        faults.FailNth(i % 1000 == 0 ? FaultOp::kWrite : FaultOp::kRead,
                       1 + static_cast<int>(rng() % 20), kErrWriteFault);
      }
      // About a quarter are deletes of earlier keys, some already deleted, so -1 is a possible
      // answer.
      const bool remove = !keys.empty() && rng() % 4 == 0;
      const std::string key = remove ? keys[rng() % keys.size()] : RandomKey(rng);
      const int32_t rc = remove ? Delete(ix.h, key) : Insert(ix.h, key, i);
      // The model is not changed for a failed call. The walks at the end prove the failed call
      // left the index unchanged too.
      if (rc == kErrWriteFault) {
        ++failures;
        continue;
      }
      if (remove) {
        // Deleted keys stay in keys, so a second delete must give -1.
        ASSERT_EQ(rc, model.erase(key) ? 0 : -1);
      } else {
        ASSERT_EQ(rc, 0);
        model[key] = i;
        keys.push_back(key);
      }
    }
    faults.Reset();
    EXPECT_EQ(Walk(ix.h), model);
    EXPECT_EQ(qBtClose(ix.h), 0);
  }
  // The armed failures were actually hit during the calls.
  EXPECT_GT(failures, 10);
  Handle ix;
  OpenOk(path, ix);
  EXPECT_EQ(Walk(ix.h), model);
  EXPECT_EQ(qBtKeyNbr(ix.h), static_cast<int32_t>(model.size()));
}

TEST(BtreeFaults, ReadFailureDoesNotStick) {
  SettingsGuard settings(0, 512);
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "READ.I01", SampleIndex(dir));
  FaultFileSystem faults;
  FileSystemGuard guard(&faults);
  Handle ix;
  OpenOk(dir + "READ.I01", ix);
  // Every read from the first onward fails, so the walk cannot even read the pages it starts from.
  faults.FailFrom(FaultOp::kRead, 1, kErrReadFault);
  int32_t rc = 0;
  Walk(ix.h, &rc);
  EXPECT_EQ(rc, kErrReadFault);
  faults.Reset();
  // With reads working again, the same handle walks all 2701 keys (3001 minus the 300 deleted) to
  // a normal end. Unlike a failed write, a read error does not stick.
  EXPECT_EQ(Walk(ix.h, &rc).size(), 2701u);
  EXPECT_EQ(rc, -1);
}

// ---- fuzz corpus ----------------------------------------------------------------------

TEST(BtreeFuzz, CorpusRunsClean) {
  // The corpus sits beside the tests in the source tree.
  std::filesystem::path source = __FILE__;
  // From tests/btree/btree_test.cc, three parent steps reach the source tree's top, and the corpus
  // sits under fuzz/corpus/btree there. The test is skipped when that folder is not found.
  std::filesystem::path corpus =
      source.parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "btree";
  std::error_code ec;
  if (!std::filesystem::is_directory(corpus, ec)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  // The error_code overload does not throw. A folder that cannot be listed yields no entries, and
  // the count check below then fails.
  for (const auto& entry : std::filesystem::directory_iterator(corpus, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(FuzzBtreeOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++files;
  }
  // At least one corpus file was run.
  EXPECT_GT(files, 0);
}

TEST(BtreeFuzz, HandMadeInputs) {
  // Inputs at the edges: empty, a single byte, the magic alone, the magic padded with zeros to a
  // whole 4096-byte page, and two long runs of one repeated byte.
  const std::vector<std::string> inputs = {
      "",
      std::string(1, '\x89'),
      std::string(reinterpret_cast<const char*>(qbt::kMagic), 8),
      std::string(reinterpret_cast<const char*>(qbt::kMagic), 8) + std::string(4088, '\0'),
      std::string(600, '\x01'),  // a script of inserts
      std::string(600, '\xE0'),  // a script of walk steps
  };
  for (const std::string& in : inputs) {
    // Each input must be handled and return 0.
    EXPECT_EQ(FuzzBtreeOne(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
  }
}

}  // namespace
