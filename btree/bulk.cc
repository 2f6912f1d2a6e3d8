// Keys gathered for a new index, their sort, and the tree built from them.
#include "btree/bulk.h"

#include <cstring>
#include <new>
#include <utility>

#include "btree/btfile.h"
#include "btree/pager.h"

namespace qbt {

namespace {

// Init refuses a budget that holds fewer than this many entries, so a small cache is not used for
// gathering.
constexpr uint32_t kMinBuffered = 4096;
// Capacity is capped here whatever the budget; index_bits_ is then at most 27, leaving 5 bits for
// the tag.
constexpr uint32_t kMaxBuffered = uint32_t{1} << 26;
// Slots the table starts with; Grow quadruples this until max_slots_.
constexpr uint32_t kFirstSlots = 1024;

uint64_t Get64Le(const uint8_t* p) {
  return static_cast<uint64_t>(Get32Le(p)) | static_cast<uint64_t>(Get32Le(p + 4)) << 32;
}

// The length is mixed into the seed. Whole 8-byte words are folded in one by one, the tail bytes
// are packed little-endian into one word, and a final mix spreads the bits. Home uses the upper 32
// bits and the tag the lower ones, so the two are independent.
uint64_t HashKey(const uint8_t* key, uint32_t n) {
  uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  for (; n >= 8; n -= 8, key += 8) {
    h ^= Get64Le(key);
    h *= 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  for (uint32_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(key[i]) << (8 * i);
  h ^= tail;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 29;
  return h;
}

// Swaps 8 bytes at a time through memcpy, which has no alignment needs, then any remaining bytes
// one by one.
void SwapBytes(uint8_t* a, uint8_t* b, uint32_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    std::memcpy(a, &y, 8);
    std::memcpy(b, &x, 8);
  }
  for (; n > 0; --n, ++a, ++b) std::swap(*a, *b);
}

// Introsort over entries of a run-time size: quicksort with the median of
// three, heapsort when the quicksort goes too deep, insertion sort for short
// runs.
class EntrySort {
 public:
  EntrySort(uint8_t* base, uint32_t entry_size, uint32_t key_length)
      : base_(base), es_(entry_size), kl_(key_length) {}

  // A negative depth means 2·floor(log2 count). For example, count 1000 halves nine times before
  // reaching 1, which gives depth 18 quicksort levels before heapsort takes over.
  void Run(uint32_t count, int depth) {
    if (depth < 0) {
      depth = 0;
      for (uint32_t n = count; n > 1; n /= 2) depth += 2;
    }
    Quick(0, count, depth);
  }

 private:
  uint8_t* At(int64_t i) const { return base_ + static_cast<size_t>(i) * es_; }
  int Compare(const uint8_t* a, const uint8_t* b) const { return CompareKeys(a, b, kl_); }
  void Swap(int64_t i, int64_t j) { SwapBytes(At(i), At(j), es_); }

  // Recurses into the shorter part and loops on the longer one, so the stack stays logarithmic
  // even when depth runs out.
  void Quick(int64_t lo, int64_t hi, int depth) {
    while (hi - lo > 16) {
      if (depth-- == 0) {
        Heap(lo, hi);
        return;
      }
      // After these three swaps At(lo) <= At(mid) <= At(hi-1). The two ends then stop both scans
      // below without a bounds check.
      const int64_t mid = lo + (hi - lo) / 2;
      if (Compare(At(mid), At(lo)) < 0) Swap(mid, lo);
      if (Compare(At(hi - 1), At(lo)) < 0) Swap(hi - 1, lo);
      if (Compare(At(hi - 1), At(mid)) < 0) Swap(hi - 1, mid);
      // The pivot is copied out because the swaps below move the entry at mid.
      CopyEntry(pivot_, At(mid), es_);
      // Hoare's partition: lo..j hold no key above the pivot, j+1..hi-1 none
      // below it, and both parts are shorter than the whole.
      int64_t i = lo - 1;
      int64_t j = hi;
      for (;;) {
        do ++i;
        while (Compare(At(i), pivot_) < 0);
        do --j;
        while (Compare(At(j), pivot_) > 0);
        if (i >= j) break;
        Swap(i, j);
      }
      // Compares the sizes of lo..j and j+1..hi-1; the shorter one is sorted by the recursive
      // call.
      if (j + 1 - lo < hi - j - 1) {
        Quick(lo, j + 1, depth);
        lo = j + 1;
      } else {
        Quick(j + 1, hi, depth);
        hi = j + 1;
      }
    }
    Insertion(lo, hi);
  }

  // pivot_ serves as the held entry here; it is free because Quick has finished with it.
  void Insertion(int64_t lo, int64_t hi) {
    for (int64_t i = lo + 1; i < hi; ++i) {
      CopyEntry(pivot_, At(i), es_);
      int64_t j = i;
      for (; j > lo && Compare(At(j - 1), pivot_) > 0; --j) CopyEntry(At(j), At(j - 1), es_);
      CopyEntry(At(j), pivot_, es_);
    }
  }

  // A max-heap over the range starting at lo. root, child and n are relative to lo, with the
  // children of i at 2i+1 and 2i+2.
  void SiftDown(int64_t lo, int64_t root, int64_t n) {
    for (;;) {
      int64_t child = 2 * root + 1;
      if (child >= n) return;
      if (child + 1 < n && Compare(At(lo + child), At(lo + child + 1)) < 0) ++child;
      if (Compare(At(lo + root), At(lo + child)) >= 0) return;
      Swap(lo + root, lo + child);
      root = child;
    }
  }

  void Heap(int64_t lo, int64_t hi) {
    const int64_t n = hi - lo;
    for (int64_t i = n / 2; i-- > 0;) SiftDown(lo, i, n);
    for (int64_t end = n - 1; end > 0; --end) {
      Swap(lo, lo + end);
      SiftDown(lo, 0, end);
    }
  }

  uint8_t* base_;
  uint32_t es_;
  uint32_t kl_;
  // Sized for the longest entry, kMaxKeyLength + 4 bytes, so any key length up to 255 fits.
  uint8_t pivot_[kMaxKeyLength + 4] = {};
};

}  // namespace

// Example: key 12, entry 16, budget 32 MiB. Each entry costs about 22.67 bytes, so capacity is
// 1,480,342 entries and max_slots_ is 1,973,790. index_bits_ becomes 21, since 2^21 is the first
// power above capacity. On any allocation failure the buffer is left released and false is
// returned.
bool KeyBuffer::Init(uint32_t key_length, size_t budget) {
  Release();
  key_length_ = key_length;
  entry_size_ = key_length + 4;
  // An entry costs its own bytes and 4/3 of a 4-byte slot, a quarter more
  // while the table grows.
  const double per_entry = entry_size_ + 4.0 * 4.0 / 3.0 * 1.25;
  const double fit = static_cast<double>(budget) / per_entry;
  if (fit < kMinBuffered) return false;
  capacity_ = fit > kMaxBuffered ? kMaxBuffered : static_cast<uint32_t>(fit);
  // At most three quarters of the slots are used, so this many slots hold capacity_ entries.
  max_slots_ = capacity_ + capacity_ / 3 + 1;
  // Becomes the smallest bit count whose power of two exceeds capacity_, so index+1 always fits in
  // the low bits of a slot.
  index_bits_ = 1;
  while ((uint32_t{1} << index_bits_) <= capacity_) ++index_bits_;
  entries_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity_) * entry_size_]);
  slot_count_ = kFirstSlots;
  slots_.reset(new (std::nothrow) uint32_t[slot_count_]());
  count_ = 0;
  if (!entries_ || !slots_) {
    Release();
    return false;
  }
  return true;
}

void KeyBuffer::Release() {
  entries_.reset();
  slots_.reset();
  count_ = 0;
  capacity_ = 0;
  slot_count_ = 0;
}

// Maps the upper 32 bits of the hash onto 0..slot_count_-1 by a multiply and shift, with no
// division.
uint32_t KeyBuffer::Home(uint64_t hash) const {
  return static_cast<uint32_t>(((hash >> 32) * slot_count_) >> 32);
}

// The old table survives a failed allocation. Entries never move; only their slots are rebuilt, by
// rehashing each key and probing linearly.
bool KeyBuffer::Grow() {
  const uint32_t bigger = slot_count_ > max_slots_ / 4 ? max_slots_ : slot_count_ * 4;
  std::unique_ptr<uint32_t[]> fresh(new (std::nothrow) uint32_t[bigger]());
  if (!fresh) return false;
  slots_ = std::move(fresh);
  slot_count_ = bigger;
  const uint32_t tag_mask = (uint32_t{1} << (32 - index_bits_)) - 1;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint64_t h = HashKey(entries_.get() + static_cast<size_t>(i) * entry_size_, key_length_);
    uint32_t pos = Home(h);
    while (slots_[pos] != 0) pos = pos + 1 == slot_count_ ? 0 : pos + 1;
    slots_[pos] = (static_cast<uint32_t>(h) & tag_mask) << index_bits_ | (i + 1);
  }
  return true;
}

// Returns -1 when the key is already held (its value is left as it was), 1 when no room is left,
// and 0 once the entry is added. A slot of 0 is empty, because stored indexes are offset by one.
int32_t KeyBuffer::Add(const uint8_t* key, int32_t value) {
  const uint64_t h = HashKey(key, key_length_);
  const uint32_t tag = static_cast<uint32_t>(h) & ((uint32_t{1} << (32 - index_bits_)) - 1);
  const uint32_t index_mask = (uint32_t{1} << index_bits_) - 1;
  uint32_t pos = Home(h);
  // Probing ends at an empty slot, and the load limit guarantees one exists. The tag is checked
  // first, so most mismatches skip the memcmp.
  for (uint32_t s; (s = slots_[pos]) != 0; pos = pos + 1 == slot_count_ ? 0 : pos + 1) {
    if ((s >> index_bits_) != tag) continue;
    const uint8_t* entry = entries_.get() + static_cast<size_t>((s & index_mask) - 1) * entry_size_;
    if (std::memcmp(entry, key, key_length_) == 0) return -1;
  }
  if (count_ == capacity_) return 1;
  // Keep the table at most three quarters full.
  if (count_ + 1 > slot_count_ / 4 * 3) {
    if (slot_count_ >= max_slots_ || !Grow()) return 1;
    // Growing moved every slot, so the free position is searched for again.
    pos = Home(h);
    while (slots_[pos] != 0) pos = pos + 1 == slot_count_ ? 0 : pos + 1;
  }
  uint8_t* entry = entries_.get() + static_cast<size_t>(count_) * entry_size_;
  CopyEntry(entry, key, key_length_);
  Put32Le(entry + key_length_, static_cast<uint32_t>(value));
  slots_[pos] = tag << index_bits_ | (count_ + 1);
  ++count_;
  return 0;
}

// Entries are key_length + 4 bytes, and only the key takes part in comparisons.
void SortEntries(uint8_t* entries, uint32_t count, uint32_t key_length, int depth_limit) {
  EntrySort(entries, key_length + 4, key_length).Run(count, depth_limit);
}

// The slots point at entries by position, which the sort changes, so the table is dropped. Add
// reads slots_, so a new Init must come before any further Add.
void KeyBuffer::Sort() {
  slots_.reset();
  slot_count_ = 0;
  SortEntries(entries_.get(), count_, key_length_);
}

namespace {

// The page being filled at each level of a tree built from the bottom up.
class TreeBuilder {
 public:
  // A leaf_fill of 0 or above page capacity means full leaves. Pages are numbered consecutively
  // from next_page, in the order they are opened.
  TreeBuilder(Pager& pager, uint32_t key_length, uint32_t leaf_fill, uint32_t next_page)
      : pager_(pager),
        kl_(key_length),
        es_(key_length + 4),
        capacity_(PageCapacity(pager.page_size(), key_length)),
        leaf_fill_(leaf_fill < 1 || leaf_fill > capacity_ ? capacity_ : leaf_fill),
        next_page_(next_page) {}

  // Entries must arrive sorted and without duplicates: the builder never compares keys. The first
  // key is kept so it can become the separator in the parent.
  int32_t AddLeafEntry(const uint8_t* entry) {
    Level& leaf = levels_[0];
    if (!leaf.open) {
      int32_t rc = Open(0);
      if (rc != kErrOk) return rc;
      CopyEntry(leaf.first_key, entry, kl_);
    }
    CopyEntry(leaf.page.get() + kPgEntries + leaf.count * es_, entry, es_);
    // A leaf is written as soon as it is filled.
    if (++leaf.count == leaf_fill_) return Close(0);
    return kErrOk;
  }

  // Writes the pages still open; the topmost one is the root.
  int32_t Finish(uint32_t* root, uint32_t* height) {
    // Example: 255 entries at capacity 255. The leaf closes on the 255th entry and opens a level-1
    // branch with only its first child. Finish then finds level 0 closed and writes that branch as
    // a root of height 2.
    for (uint32_t level = 0; level < height_; ++level) {
      if (!levels_[level].open) continue;
      if (level + 1 == height_) {
        *root = levels_[level].number;
        *height = height_;
        return Write(level);
      }
      int32_t rc = Close(level);
      if (rc != kErrOk) return rc;
    }
    return kErrFileCorrupt;  // no entries at all: not called so
  }

 private:
  // One open page per level. The page buffer is reused from one page of the level to the next.
  struct Level {
    std::unique_ptr<uint8_t[]> page;
    bool open = false;
    uint32_t number = 0;
    uint32_t count = 0;
    uint8_t first_key[kMaxKeyLength] = {};  // the smallest key below the page
  };

  int32_t Open(uint32_t level) {
    if (level >= kMaxHeight) return kErrFileTooLarge;
    Level& lv = levels_[level];
    const uint32_t size = pager_.page_size();
    if (!lv.page) {
      lv.page.reset(new (std::nothrow) uint8_t[size]);
      if (!lv.page) return kErrNotEnoughMemory;
    }
    // Stops page numbers from wrapping past the largest 32-bit value.
    if (next_page_ == UINT32_MAX) return kErrFileTooLarge;
    // Zeroing leaves the link of a leaf 0 and the bytes after the last entry 0.
    std::memset(lv.page.get(), 0, size);
    lv.number = next_page_++;
    lv.page[kPgType] = level == 0 ? kTypeLeaf : kTypeBranch;
    lv.page[kPgLevel] = static_cast<uint8_t>(level);
    Put32Le(lv.page.get() + kPgSelf, lv.number);
    lv.count = 0;
    lv.open = true;
    if (level + 1 > height_) height_ = level + 1;
    return kErrOk;
  }

  // Stores the entry count and hands the page to the pager under its number; the level is then
  // free for its next page.
  int32_t Write(uint32_t level) {
    Level& lv = levels_[level];
    Put16Le(lv.page.get() + kPgCount, lv.count);
    lv.open = false;
    return pager_.Store(lv.number, lv.page.get());
  }

  // Writes a page and enters it in its parent.
  int32_t Close(uint32_t level) {
    int32_t rc = Write(level);
    if (rc != kErrOk) return rc;
    return AddChild(level + 1, levels_[level].first_key, levels_[level].number);
  }

  // The first child of a branch goes in the link field with no entry. Its key is kept as the
  // branch's own first key, to be passed up when the branch closes. So a branch holds capacity_ +
  // 1 children.
  int32_t AddChild(uint32_t level, const uint8_t* key, uint32_t child) {
    if (level >= kMaxHeight) return kErrFileTooLarge;
    Level& lv = levels_[level];
    // A full branch is written when the next child arrives, so that the last
    // one open at the top is the root.
    if (lv.open && lv.count == capacity_) {
      int32_t rc = Close(level);
      if (rc != kErrOk) return rc;
    }
    if (!lv.open) {
      int32_t rc = Open(level);
      if (rc != kErrOk) return rc;
      Put32Le(lv.page.get() + kPgLink, child);
      CopyEntry(lv.first_key, key, kl_);
      return kErrOk;
    }
    uint8_t* entry = lv.page.get() + kPgEntries + lv.count * es_;
    CopyEntry(entry, key, kl_);
    Put32Le(entry + kl_, child);
    ++lv.count;
    return kErrOk;
  }

  Pager& pager_;
  const uint32_t kl_;
  const uint32_t es_;
  const uint32_t capacity_;
  const uint32_t leaf_fill_;
  uint32_t next_page_;
  uint32_t height_ = 0;
  Level levels_[kMaxHeight];
};

}  // namespace

// Entries are counted as the source feeds them, and the count is reported even on failure. With an
// error, or with no entries, rc is returned as it is, and root and height are not set.
int32_t BuildTreeFrom(Pager& pager, uint32_t key_length, uint32_t leaf_fill, uint32_t first_page,
                      const EntrySource& source, uint32_t* root, uint32_t* height,
                      uint64_t* count) {
  TreeBuilder builder(pager, key_length, leaf_fill, first_page);
  uint64_t n = 0;
  int32_t rc = source([&](const uint8_t* entry) -> int32_t {
    ++n;
    return builder.AddLeafEntry(entry);
  });
  if (count) *count = n;
  if (rc != kErrOk || n == 0) return rc;
  return builder.Finish(root, height);
}

// Feeds count packed entries from a flat array, stopping at the first error from the builder.
int32_t BuildTree(Pager& pager, uint32_t key_length, const uint8_t* entries, uint32_t count,
                  uint32_t leaf_fill, uint32_t first_page, uint32_t* root, uint32_t* height) {
  const uint32_t entry_size = key_length + 4;
  return BuildTreeFrom(
      pager, key_length, leaf_fill, first_page,
      [&](const std::function<int32_t(const uint8_t*)>& take) -> int32_t {
        for (uint32_t i = 0; i < count; ++i) {
          int32_t rc = take(entries + static_cast<size_t>(i) * entry_size);
          if (rc != kErrOk) return rc;
        }
        return kErrOk;
      },
      root, height, nullptr);
}

}  // namespace qbt
