// Page cache of an open index file, and the page checksum.
#include "btree/pager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "btree/btfile.h"

namespace qbt {

namespace {

// Bounds for cache_bytes / page_size in Init; for example, 1 MB of 4096-byte pages gives 256
// frames, inside both.
constexpr uint32_t kMinFrames = 128;
constexpr uint32_t kMaxFrames = uint32_t{1} << 22;

// Scrambles the combined sums with xor-shifts and multiplies so that the low 32 bits kept depend
// on every bit of a and b.
uint32_t Mix(uint64_t v) {
  v ^= v >> 31;
  v *= 0x7FB5D329728EA185ULL;
  v ^= v >> 27;
  v *= 0x81DADEF4BC2DD44DULL;
  v ^= v >> 33;
  return static_cast<uint32_t>(v);
}

}  // namespace

uint32_t PageChecksum(const uint8_t* page, uint32_t size, uint32_t skip) {
  // Fletcher-style sums over little-endian 32-bit words: a running sum and a
  // sum of the running sums, which also sees where a word changed. Both start
  // non-zero.
  uint64_t a = 0x51425431u;
  uint64_t b = size;
  for (uint32_t i = 0; i < skip; i += 4) {
    a += Get32Le(page + i);
    b += a;
  }
  // The word at skip is the stored checksum itself: a step with no word added makes its value
  // irrelevant, so sealing and checking give the same result.
  b += a;  // the skipped word, as zero
  uint32_t i = skip + 4;
  // Two words a step, read eight bytes at a time where the machine's own
  // order is little-endian (the test folds to a constant).
  const uint16_t probe = 1;
  uint8_t low_first = 0;
  std::memcpy(&low_first, &probe, 1);
  // Two single-word steps folded into one: after w0, b gains a + w0; after w1, it gains a + w0 +
  // w1, so b grows by 2a + 2w0 + w1 and a by w0 + w1.
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    if (low_first) {
      std::memcpy(&v, page + i, 8);
    } else {
      v = Get32Le(page + i) | static_cast<uint64_t>(Get32Le(page + i + 4)) << 32;
    }
    const uint64_t w0 = static_cast<uint32_t>(v);
    const uint64_t w1 = v >> 32;
    b += 2 * a + 2 * w0 + w1;
    a += w0 + w1;
  }
  // A last single word when the bytes after skip + 4 are not a multiple of eight.
  for (; i < size; i += 4) {
    a += Get32Le(page + i);
    b += a;
  }
  return Mix(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

void SealHeader(uint8_t* page, uint32_t size) {
  Put32Le(page + kHdrChecksum, PageChecksum(page, size, kHdrChecksum));
}

void SealPage(uint8_t* page, uint32_t size) {
  Put32Le(page + kPgChecksum, PageChecksum(page, size, kPgChecksum));
}

int32_t Pager::Init(RawFile* file, uint32_t page_size, uint32_t key_length, uint32_t page_count,
                    size_t cache_bytes) {
  file_ = file;
  page_size_ = page_size;
  key_length_ = key_length;
  capacity_ = PageCapacity(page_size, key_length);
  page_count_ = page_count;
  size_t want = cache_bytes / page_size;
  if (want < kMinFrames) want = kMinFrames;
  if (want > kMaxFrames) want = kMaxFrames;
  max_frames_ = static_cast<uint32_t>(want);
  // The table gets the smallest power of two at least twice max_frames_, so linear probing always
  // meets an empty slot; 128 frames give bits 8, mask 255 and shift 24.
  uint32_t bits = 1;
  while ((uint32_t{1} << bits) < 2 * max_frames_) ++bits;
  slot_mask_ = (uint32_t{1} << bits) - 1;
  slot_shift_ = 32 - bits;
  frames_.reset(new (std::nothrow) Frame[max_frames_]);
  buffers_.reset(new (std::nothrow) std::unique_ptr<uint8_t[]>[max_frames_]);
  slots_.reset(new (std::nothrow) int32_t[slot_mask_ + 1]);
  if (!frames_ || !buffers_ || !slots_) return kErrNotEnoughMemory;
  std::fill(slots_.get(), slots_.get() + slot_mask_ + 1, -1);
  used_frames_ = 0;
  hand_ = 0;
  return kErrOk;
}

// Multiplicative hashing: the top bits of the 32-bit product pick one of slot_mask_ + 1 slots.
uint32_t Pager::Slot(uint32_t page) const { return (page * 0x9E3779B1u) >> slot_shift_; }

// Returns the frame holding page, or -1 at the first empty slot; the loop ends because the table
// is never more than half full.
int32_t Pager::Lookup(uint32_t page) const {
  for (uint32_t s = Slot(page);; s = (s + 1) & slot_mask_) {
    int32_t v = slots_[s];
    if (v < 0 || frames_[v].page == page) return v;
  }
}

void Pager::HashInsert(int32_t frame) {
  uint32_t s = Slot(frames_[frame].page);
  while (slots_[s] >= 0) s = (s + 1) & slot_mask_;
  slots_[s] = frame;
}

// page must be in the table, or the first loop never stops.
void Pager::HashErase(uint32_t page) {
  uint32_t i = Slot(page);
  while (frames_[slots_[i]].page != page) i = (i + 1) & slot_mask_;
  // Backward shift: pull later entries of the probe run into the hole unless
  // their home slot lies cyclically after the hole.
  for (uint32_t j = i;;) {
    j = (j + 1) & slot_mask_;
    int32_t v = slots_[j];
    if (v < 0) break;
    uint32_t home = Slot(frames_[v].page);
    // An entry stays when its home lies cyclically in (i, j]; moved to i it would sit before its
    // home, where a Lookup starting from home could not reach it.
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      slots_[i] = v;
      i = j;
    }
  }
  slots_[i] = -1;
}

int32_t Pager::WriteBack(Frame* frame) {
  SealPage(frame->data, page_size_);
  int32_t rc =
      file_->WriteAt(static_cast<int64_t>(frame->page) * page_size_, frame->data, page_size_);
  if (rc == kErrOk) frame->dirty = false;
  return rc;
}

// Gives out fresh frames with new buffers while under max_frames_; after that, or when a buffer
// cannot be had, it evicts by clock. Page 0 marks a frame with no page.
int32_t Pager::TakeFrame(Frame** frame) {
  if (used_frames_ < max_frames_) {
    uint8_t* data = new (std::nothrow) uint8_t[page_size_];
    if (data) {
      buffers_[used_frames_].reset(data);
      Frame* f = &frames_[used_frames_++];
      f->data = data;
      *frame = f;
      return kErrOk;
    }
    if (used_frames_ == 0) return kErrNotEnoughMemory;
  }
  // Clock: a referenced frame gets a second chance, a pinned one is skipped.
  for (uint32_t step = 0; step < 2 * used_frames_ + 1; ++step) {
    Frame* f = &frames_[hand_];
    hand_ = hand_ + 1 < used_frames_ ? hand_ + 1 : 0;
    if (f->pins != 0) continue;
    if (f->page != 0 && f->referenced) {
      f->referenced = false;
      continue;
    }
    if (f->page != 0) {
      if (f->dirty) {
        // If writing the dirty victim fails, the frame keeps its page and its place in the table.
        int32_t rc = WriteBack(f);
        if (rc != kErrOk) return rc;
      }
      HashErase(f->page);
      f->page = 0;
    }
    *frame = f;
    return kErrOk;
  }
  return kErrNotEnoughMemory;
}

// Besides the checksum and the page's own number, every link and child must lie inside the file
// and must not be page 0.
bool Pager::PageIsSound(const uint8_t* data, uint32_t page) const {
  if (Get32Le(data + kPgChecksum) != PageChecksum(data, page_size_, kPgChecksum)) return false;
  if (Get32Le(data + kPgSelf) != page) return false;
  const uint32_t level = data[kPgLevel];
  const uint32_t count = Get16Le(data + kPgCount);
  const uint32_t link = Get32Le(data + kPgLink);
  switch (data[kPgType]) {
    case kTypeLeaf:
      return level == 0 && count <= capacity_ && link == 0;
    case kTypeBranch: {
      if (level == 0 || level >= kMaxHeight || count > capacity_) return false;
      if (link == 0 || link >= page_count_) return false;
      const uint32_t entry_size = key_length_ + 4;
      const uint8_t* child = data + kPgEntries + key_length_;
      for (uint32_t i = 0; i < count; ++i, child += entry_size) {
        uint32_t c = Get32Le(child);
        if (c == 0 || c >= page_count_) return false;
      }
      return true;
    }
    case kTypeFree:
      return level == 0 && count == 0 && link < page_count_;
    default:
      return false;
  }
}

int32_t Pager::Fetch(uint32_t page, Frame** frame) {
  // Page 0 is the header and is never cached, so page 0 can also mean an empty frame.
  if (page == 0 || page >= page_count_) return kErrFileCorrupt;
  int32_t i = Lookup(page);
  if (i >= 0) {
    Frame* f = &frames_[i];
    ++f->pins;
    f->referenced = true;
    *frame = f;
    return kErrOk;
  }
  Frame* f = nullptr;
  int32_t rc = TakeFrame(&f);
  if (rc != kErrOk) return rc;
  size_t got = 0;
  rc = file_->ReadAt(static_cast<int64_t>(page) * page_size_, f->data, page_size_, &got);
  if (rc != kErrOk) return rc;
  if (got != page_size_ || !PageIsSound(f->data, page)) return kErrFileCorrupt;
  f->page = page;
  f->dirty = false;
  f->referenced = true;
  // A pinned frame is never chosen by TakeFrame; each Fetch or Append adds one pin.
  f->pins = 1;
  HashInsert(static_cast<int32_t>(f - frames_.get()));
  *frame = f;
  return kErrOk;
}

// The new zeroed page exists only in the cache until it is written back, but page_count_ already
// counts it.
int32_t Pager::Append(Frame** frame) {
  if (page_count_ == UINT32_MAX) return kErrFileTooLarge;
  Frame* f = nullptr;
  int32_t rc = TakeFrame(&f);
  if (rc != kErrOk) return rc;
  std::memset(f->data, 0, page_size_);
  f->page = page_count_++;
  f->dirty = true;
  f->referenced = true;
  f->pins = 1;
  HashInsert(static_cast<int32_t>(f - frames_.get()));
  *frame = f;
  return kErrOk;
}

// page_count_ drops by one whichever frame is passed, so this matches only the newest appended
// page.
void Pager::Unappend(Frame* frame) {
  HashErase(frame->page);
  frame->page = 0;
  frame->dirty = false;
  frame->pins = 0;
  --page_count_;
}

// A cached page is overwritten in its frame and sealed at write-back; otherwise data itself is
// sealed and written at once. A page past the end extends page_count_.
int32_t Pager::Store(uint32_t page, uint8_t* data) {
  if (page >= page_count_) page_count_ = page + 1;
  const int32_t i = Lookup(page);
  if (i >= 0) {
    std::memcpy(frames_[i].data, data, page_size_);
    frames_[i].dirty = true;
    return kErrOk;
  }
  SealPage(data, page_size_);
  return file_->WriteAt(static_cast<int64_t>(page) * page_size_, data, page_size_);
}

int32_t Pager::Flush() {
  std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[used_frames_ + 1]);
  if (!order) return kErrNotEnoughMemory;
  uint32_t n = 0;
  for (uint32_t i = 0; i < used_frames_; ++i) {
    if (frames_[i].page != 0 && frames_[i].dirty) order[n++] = i;
  }
  // In page order, so the file is written front to back.
  std::sort(order.get(), order.get() + n,
            [this](uint32_t x, uint32_t y) { return frames_[x].page < frames_[y].page; });
  // Frames stay cached and become clean; a failed write stops here and leaves the later frames
  // dirty.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t rc = WriteBack(&frames_[order[i]]);
    if (rc != kErrOk) return rc;
  }
  return kErrOk;
}

}  // namespace qbt
