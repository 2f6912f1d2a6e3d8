#include "btree/extsort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "btree/btfile.h"

namespace qbt {

namespace {

constexpr size_t kMinSortEntries = 16;
// Up to this many entries a comparison sort beats the radix passes.
constexpr size_t kSmallSort = 2048;
// What each run's reader holds of it at a time during the merge.
constexpr size_t kReadChunk = 256 * 1024;

// Reads a run sequentially, in chunks.
class RunReader {
 public:
  RunReader(RawFile* file, int64_t offset, uint64_t count, uint32_t entry_size)
      : file_(file), next_(offset), left_(count), es_(entry_size) {}

  // The current entry, or nullptr at the end; rc receives a read's code.
  const uint8_t* Current(int32_t* rc) {
    if (at_ < filled_) return buffer_.data() + at_;
    if (left_ == 0) return nullptr;
    const uint64_t fit = kReadChunk / es_;
    const uint64_t n = left_ < fit ? left_ : fit;
    buffer_.resize(static_cast<size_t>(n) * es_);
    size_t got = 0;
    *rc = file_->ReadAt(next_, buffer_.data(), buffer_.size(), &got);
    if (*rc == kErrOk && got != buffer_.size()) *rc = kErrHandleEof;
    if (*rc != kErrOk) return nullptr;
    next_ += static_cast<int64_t>(buffer_.size());
    left_ -= n;
    at_ = 0;
    filled_ = buffer_.size();
    return buffer_.data();
  }
  void Next() { at_ += es_; }

 private:
  RawFile* file_;
  int64_t next_;
  uint64_t left_;
  uint32_t es_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
};

}  // namespace

void RadixSortEntries(uint8_t* entries, uint8_t* scratch, size_t count, uint32_t key_length) {
  if (count < 2) return;
  const uint32_t es = key_length + 4;
  // A few entries are sorted by comparison: the radix passes' tables cost
  // more than the sort of a small database's keys. Same order, equal keys
  // kept as they came.
  if (count <= kSmallSort) {
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(entries + size_t{a} * es, entries + size_t{b} * es, key_length) < 0;
    });
    for (size_t i = 0; i < count; ++i) std::memcpy(scratch + i * es, entries + order[i] * es, es);
    std::memcpy(entries, scratch, count * es);
    return;
  }
  // Digits of two bytes (the last one alone for an odd length), counted for
  // every digit in one pass over the entries.
  const uint32_t digits = (key_length + 1) / 2;
  std::vector<uint32_t> counts(static_cast<size_t>(digits) << 16, 0);
  const auto digit = [key_length](const uint8_t* e, uint32_t d) -> uint32_t {
    const uint32_t at = 2 * d;
    return at + 1 < key_length ? (uint32_t{e[at]} << 8 | e[at + 1]) : uint32_t{e[at]} << 8;
  };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * es;
    for (uint32_t d = 0; d < digits; ++d) ++counts[(static_cast<size_t>(d) << 16) + digit(e, d)];
  }
  uint8_t* from = entries;
  uint8_t* to = scratch;
  std::vector<size_t> start(size_t{1} << 16);
  // Least significant digit first: each pass is stable, so the order of the
  // earlier passes (and of equal keys) holds within each bucket.
  for (uint32_t d = digits; d-- > 0;) {
    const uint32_t* c = &counts[static_cast<size_t>(d) << 16];
    size_t sum = 0;
    bool uniform = false;
    for (size_t v = 0; v < start.size(); ++v) {
      start[v] = sum;
      sum += c[v];
      uniform = uniform || c[v] == count;
    }
    if (uniform) continue;
    if (es == 16) {
      // The jobs' 12-byte keys: a copy of a known size is a few moves.
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = from + i * 16;
        std::memcpy(to + start[digit(e, d)]++ * 16, e, 16);
      }
    } else {
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = from + i * es;
        std::memcpy(to + start[digit(e, d)]++ * es, e, es);
      }
    }
    std::swap(from, to);
  }
  if (from != entries) std::memcpy(entries, from, count * es);
}

ExternalSort::~ExternalSort() { Release(); }

int32_t ExternalSort::Init(uint32_t key_length, size_t budget, const std::string& spill_name) {
  Release();
  key_length_ = key_length;
  entry_size_ = key_length + 4;
  spill_name_ = spill_name;
  // The buffer and the sort's scratch space share the budget.
  capacity_ = budget / (2 * static_cast<size_t>(entry_size_));
  if (capacity_ < kMinSortEntries) capacity_ = kMinSortEntries;
  buffer_.reset(new (std::nothrow) uint8_t[capacity_ * entry_size_]);
  scratch_.reset(new (std::nothrow) uint8_t[capacity_ * entry_size_]);
  if (!buffer_ || !scratch_) {
    Release();
    return kErrNotEnoughMemory;
  }
  return kErrOk;
}

void ExternalSort::Release() {
  buffer_.reset();
  scratch_.reset();
  count_ = 0;
  runs_.clear();
  if (spill_) {
    spill_.reset();
    fs_.Remove(spill_name_);
  }
  spill_end_ = 0;
}

int32_t ExternalSort::Add(const uint8_t* key, uint32_t value) {
  if (!buffer_) return kErrInvalidHandle;
  if (count_ == capacity_) {
    int32_t rc = Spill();
    if (rc != kErrOk) return rc;
  }
  uint8_t* e = buffer_.get() + count_ * entry_size_;
  CopyEntry(e, key, key_length_);
  Put32Le(e + key_length_, value);
  ++count_;
  ++added_;
  return kErrOk;
}

void ExternalSort::SortBuffer() {
  RadixSortEntries(buffer_.get(), scratch_.get(), count_, key_length_);
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    uint8_t* e = buffer_.get() + i * entry_size_;
    if (kept > 0 && CompareKeys(buffer_.get() + (kept - 1) * entry_size_, e, key_length_) == 0) {
      ++dropped_;
      continue;
    }
    if (kept != i) CopyEntry(buffer_.get() + kept * entry_size_, e, entry_size_);
    ++kept;
  }
  count_ = kept;
}

int32_t ExternalSort::Spill() {
  SortBuffer();
  if (!spill_) {
    RawFile* raw = nullptr;
    int32_t rc = fs_.Open(spill_name_, OpenAccess::kCreateNew, OpenShare::kExclusive, &raw);
    if (rc != kErrOk) return rc;
    spill_.reset(raw);
  }
  const size_t bytes = count_ * entry_size_;
  int32_t rc = spill_->WriteAt(spill_end_, buffer_.get(), bytes);
  if (rc != kErrOk) return rc;
  runs_.push_back({spill_end_, count_});
  spill_end_ += static_cast<int64_t>(bytes);
  count_ = 0;
  return kErrOk;
}

int32_t ExternalSort::Merge(const std::function<int32_t(const uint8_t* entry)>& emit,
                            uint64_t* duplicates) {
  if (!buffer_) return kErrInvalidHandle;
  SortBuffer();
  // The memory's run comes last: its entries were added last. The scratch
  // space is not needed any more.
  scratch_.reset();
  std::vector<RunReader> readers;
  readers.reserve(runs_.size());
  for (const Run& r : runs_) readers.emplace_back(spill_.get(), r.offset, r.count, entry_size_);
  size_t memory_at = 0;
  const size_t sources = readers.size() + 1;
  std::vector<const uint8_t*> heads(sources, nullptr);
  int32_t rc = kErrOk;
  for (size_t s = 0; s < readers.size(); ++s) {
    heads[s] = readers[s].Current(&rc);
    if (rc != kErrOk) return rc;
  }
  heads[sources - 1] = count_ > 0 ? buffer_.get() : nullptr;
  const auto advance = [&](size_t s) -> int32_t {
    if (s + 1 == sources) {
      ++memory_at;
      heads[s] = memory_at < count_ ? buffer_.get() + memory_at * entry_size_ : nullptr;
      return kErrOk;
    }
    int32_t code = kErrOk;
    readers[s].Next();
    heads[s] = readers[s].Current(&code);
    return code;
  };
  // A heap of the sources with entries left, the smallest head on top; of
  // equal keys the earliest source's.
  const auto before = [&](size_t a, size_t b) {
    const int c = CompareKeys(heads[a], heads[b], key_length_);
    return c < 0 || (c == 0 && a < b);
  };
  std::vector<size_t> heap;
  for (size_t s = 0; s < sources; ++s) {
    if (heads[s]) heap.push_back(s);
  }
  const auto sift_down = [&](size_t at) {
    const size_t n = heap.size();
    for (;;) {
      size_t least = at;
      const size_t left = 2 * at + 1;
      if (left < n && before(heap[left], heap[least])) least = left;
      if (left + 1 < n && before(heap[left + 1], heap[least])) least = left + 1;
      if (least == at) return;
      std::swap(heap[at], heap[least]);
      at = least;
    }
  };
  for (size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
  while (!heap.empty()) {
    const size_t best = heap.front();
    uint8_t entry[kMaxKeyLength + 4];
    CopyEntry(entry, heads[best], entry_size_);
    rc = emit(entry);
    if (rc != kErrOk) return rc;
    // Each run holds a key once: what follows on top with the same key is
    // another source's older entry.
    do {
      const size_t s = heap.front();
      if (s != best) ++dropped_;
      rc = advance(s);
      if (rc != kErrOk) return rc;
      if (!heads[s]) {
        heap.front() = heap.back();
        heap.pop_back();
      }
      sift_down(0);
    } while (!heap.empty() && CompareKeys(heads[heap.front()], entry, key_length_) == 0);
  }
  if (duplicates) *duplicates = dropped_;
  return kErrOk;
}

}  // namespace qbt
