// Keys gathered in memory for a new, empty index, and the tree built from
// them in one pass.
//
// Filling a new index with keys in no particular order (a rebuild) would cost
// a search of the tree for every key, each one touching pages scattered over
// a cache much larger than the processor's. Instead the keys go to an array
// with a hash table over it, which tells at once whether a key is there
// already. When the array is full, or the index is used any other way, the
// keys are sorted and written front to back as a tree of full pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qbt {

class Pager;

class KeyBuffer {
 public:
  // Makes room for the entries that fit in budget bytes. False when that is
  // too few to be worth it, or the memory is not there.
  bool Init(uint32_t key_length, size_t budget);
  bool active() const { return entries_ != nullptr; }
  uint32_t count() const { return count_; }
  const uint8_t* entries() const { return entries_.get(); }

  // 0: added; -1: the key is there already (its entry is kept); 1: no room,
  // nothing added.
  int32_t Add(const uint8_t* key, int32_t value);
  // Sorts the entries by key; the hash table is given back first.
  void Sort();
  void Release();

 private:
  uint32_t Home(uint64_t hash) const;
  bool Grow();

  uint32_t key_length_ = 0;
  uint32_t entry_size_ = 0;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  std::unique_ptr<uint8_t[]> entries_;
  // Linear probing; a slot holds hash bits above index_bits_ and the entry
  // number + 1 below; 0 is empty.
  std::unique_ptr<uint32_t[]> slots_;
  uint32_t slot_count_ = 0;
  uint32_t max_slots_ = 0;
  uint32_t index_bits_ = 0;
};

// Sorts count entries of key_length + 4 bytes by key. The quicksort hands
// over to a heapsort after depth_limit levels; below 0, twice the logarithm
// of count.
void SortEntries(uint8_t* entries, uint32_t count, uint32_t key_length, int depth_limit = -1);

// Writes count entries, sorted by key and without duplicates, as a tree on
// pages numbered from first_page on (pages from first_page on must hold
// nothing of value). Leaves are filled up to leaf_fill entries (at most their
// capacity), branches full. Returns the root and the height.
int32_t BuildTree(Pager& pager, uint32_t key_length, const uint8_t* entries, uint32_t count,
                  uint32_t leaf_fill, uint32_t first_page, uint32_t* root, uint32_t* height);

// Hands entries one at a time to its argument, whose code it passes back.
using EntrySource = std::function<int32_t(const std::function<int32_t(const uint8_t*)>& take)>;

// The same from entries handed over by source, in key order and each key
// once. count receives their number; with none, nothing is written and root
// and height are left alone.
int32_t BuildTreeFrom(Pager& pager, uint32_t key_length, uint32_t leaf_fill, uint32_t first_page,
                      const EntrySource& source, uint32_t* root, uint32_t* height, uint64_t* count);

}  // namespace qbt
