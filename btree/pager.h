// The page cache of one open index file.
//
// Pages 1..page_count-1 are read into frames on demand and checked on the way
// in; a frame in use is pinned and never evicted. The cache holds at most
// max_frames frames (allocated as needed), evicts with the clock algorithm and
// writes dirty pages back on eviction and on Flush. Page 0, the header, is
// never cached: the tree code reads and writes it itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/fs.h"

namespace qbt {

struct Frame {
  uint8_t* data = nullptr;
  uint32_t page = 0;  // 0: the frame holds no page
  uint32_t pins = 0;
  bool dirty = false;
  bool referenced = false;
};

class Pager {
 public:
  Pager() = default;
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // Sets the cache up for an open file; no file access.
  int32_t Init(RawFile* file, uint32_t page_size, uint32_t key_length, uint32_t page_count,
               size_t cache_bytes);

  uint32_t page_count() const { return page_count_; }
  uint32_t page_size() const { return page_size_; }

  // Brings page in (checked when read from the file) and pins it.
  int32_t Fetch(uint32_t page, Frame** frame);
  // Adds a page at the end of the file: a pinned, dirty, zero-filled frame.
  int32_t Append(Frame** frame);
  // Takes back the last page added by Append (it must be that page's frame).
  void Unappend(Frame* frame);
  void Unpin(Frame* frame) { --frame->pins; }
  static void MarkDirty(Frame* frame) { frame->dirty = true; }

  // Writes a whole page made outside the cache: into its frame when the page
  // is cached, else straight to the file. A page past the end adds pages.
  int32_t Store(uint32_t page, uint8_t* data);

  // Writes every dirty page, in page order.
  int32_t Flush();

 private:
  int32_t TakeFrame(Frame** frame);
  int32_t WriteBack(Frame* frame);
  bool PageIsSound(const uint8_t* data, uint32_t page) const;
  uint32_t Slot(uint32_t page) const;
  int32_t Lookup(uint32_t page) const;
  void HashInsert(int32_t frame);
  void HashErase(uint32_t page);

  RawFile* file_ = nullptr;
  uint32_t page_size_ = 0;
  uint32_t key_length_ = 0;
  uint32_t capacity_ = 0;
  uint32_t page_count_ = 0;

  std::unique_ptr<Frame[]> frames_;
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> buffers_;
  uint32_t max_frames_ = 0;
  uint32_t used_frames_ = 0;
  uint32_t hand_ = 0;

  // Open addressing, linear probing: frame numbers, -1 for an empty slot.
  std::unique_ptr<int32_t[]> slots_;
  uint32_t slot_mask_ = 0;
  uint32_t slot_shift_ = 0;
};

}  // namespace qbt
