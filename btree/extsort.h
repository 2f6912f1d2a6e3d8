// Entries of a key and a 4-byte value, put in key order within a memory
// budget, of equal keys the first added kept.
//
// The entries go to a buffer; when it is full they are sorted (a stable
// radix sort over the key's bytes, so that equal keys stay in the order they
// came), the later ones of equal keys dropped, and the rest written as a run
// to a spill file. Merge reads the runs and what is left in memory together,
// a key of an earlier run winning over the same key in a later one. Time
// grows with the number of entries (and a little with the number of runs),
// memory stays within the budget whatever their number.
//
// The spill file is created only when a run must be written, as a new file
// (never through a name that is there), and removed again by Release or the
// destructor, whatever happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FileSystem;
struct RawFile;

namespace qbt {

class ExternalSort {
 public:
  // The spill file is made and removed through fs.
  explicit ExternalSort(FileSystem& fs) : fs_(fs) {}
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;
  ~ExternalSort();

  // Up to budget bytes of memory (at least a few thousand entries' worth);
  // spill_name is the spill file's name. 8 when the memory is not there.
  int32_t Init(uint32_t key_length, size_t budget, const std::string& spill_name);
  int32_t Add(const uint8_t* key, uint32_t value);
  // Hands each distinct key's entry (key_length bytes, then the value
  // little-endian) to emit in key order; emit's code ends the merge.
  // duplicates receives the number of entries dropped for an earlier one's
  // key. Call once.
  int32_t Merge(const std::function<int32_t(const uint8_t* entry)>& emit, uint64_t* duplicates);
  // Gives the memory back and removes the spill file.
  void Release();

  uint64_t added() const { return added_; }
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    int64_t offset = 0;
    uint64_t count = 0;
  };
  // Sorts the buffer and drops the later entries of equal keys.
  void SortBuffer();
  int32_t Spill();

  FileSystem& fs_;
  uint32_t key_length_ = 0;
  uint32_t entry_size_ = 0;
  size_t capacity_ = 0;
  size_t count_ = 0;
  uint64_t added_ = 0;
  uint64_t dropped_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<uint8_t[]> scratch_;
  std::string spill_name_;
  std::unique_ptr<RawFile> spill_;
  int64_t spill_end_ = 0;
  std::vector<Run> runs_;
};

// Sorts count entries of key_length + 4 bytes by key, keeping the order of
// equal keys (scratch: room for as many entries). Bytes of the key that are
// the same in every entry cost nothing.
void RadixSortEntries(uint8_t* entries, uint8_t* scratch, size_t count, uint32_t key_length);

}  // namespace qbt
