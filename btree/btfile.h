// The index file's layout, and the few settings of the B-tree library.
//
// An index file is an array of pages of one fixed size. Page 0 is the header;
// every other page belongs to one B+-tree (a leaf or a branch) or to the list
// of free pages. Every number is little-endian and packed byte by byte; no
// structure is ever copied to or from the disk as a whole.
//
// Header (page 0):
//
//   Offset  Size  Field
//   ------  ----  -----------------------------------------------------------
//        0     8  Magic: 0x89 'Q' 'B' 'T' 0x0D 0x0A 0x1A 0x0A
//        8     4  Format version: 1
//       12     4  Page size in bytes: a power of two, 512..65536
//       16     4  Key length in bytes: 1..255
//       20     4  Flags. Bit 0: the index is being changed; it is set on the
//                 disk before the first change after an open and cleared by a
//                 clean close, so an index left behind by a program that
//                 stopped half way is reported as damaged. Other bits: 0.
//       24     4  Page count: pages in the file, the header included. The file
//                 is exactly page count * page size bytes long.
//       28     4  Root page (1..page count - 1)
//       32     4  Height: levels of the tree; 1 when the root is a leaf
//       36     4  Key count
//       40     4  First free page; 0 when there is none
//       44     4  Free page count
//       48     4  Checksum of the whole page 0, this field taken as 0
//       52     -  Zero up to the end of the page
//
// Tree and free pages (1..page count - 1):
//
//   Offset  Size  Field
//   ------  ----  -----------------------------------------------------------
//        0     1  Type: 1 leaf, 2 branch, 3 free
//        1     1  Level: 0 for leaves and free pages; for a branch, one more
//                 than the level of its children
//        2     2  Entry count (0 for free pages)
//        4     4  Checksum of the whole page, this field taken as 0
//        8     4  The page's own number (catches pages written in the wrong
//                 place)
//       12     4  Branch: the first child. Free: the next free page (0 ends
//                 the list). Leaf: 0.
//       16     -  Entries, sorted by key, each key length + 4 bytes:
//                   leaf:   key, value (signed 32-bit)
//                   branch: key, child page. The child holds the keys from
//                           this key up to (not including) the next entry's
//                           key; the first child holds those below the first
//                           entry's key.
//
// Keys are compared as unsigned bytes. A page holds
// (page size - 16) / (key length + 4) entries, and must hold at least 4.
// Leaves and branches may be under-full, a branch may have a single child:
// removing keys never moves entries between pages; an emptied leaf is
// unlinked and freed, and so is a branch left without children.
//
// Pages are 4096 bytes in the files this library creates: the unit of the
// operating systems' caches and of disk sectors, so a page is written in one
// piece; 255 entries of a 12-byte key, three levels for a few million keys,
// and an insert shifts 2 KiB on average. Larger pages would make each insert
// shift more and each cache miss read more for no fewer levels at QRN's
// sizes. Other sizes are accepted on open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/coding.h"

namespace qbt {

constexpr uint8_t kMagic[8] = {0x89, 'Q', 'B', 'T', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;
constexpr uint32_t kDefaultPageSize = 4096;
constexpr uint32_t kMaxKeyLength = 255;

// Header offsets.
constexpr uint32_t kHdrMagic = 0;
constexpr uint32_t kHdrVersion = 8;
constexpr uint32_t kHdrPageSize = 12;
constexpr uint32_t kHdrKeyLength = 16;
constexpr uint32_t kHdrFlags = 20;
constexpr uint32_t kHdrPageCount = 24;
constexpr uint32_t kHdrRoot = 28;
constexpr uint32_t kHdrHeight = 32;
constexpr uint32_t kHdrKeyCount = 36;
constexpr uint32_t kHdrFreeHead = 40;
constexpr uint32_t kHdrFreeCount = 44;
constexpr uint32_t kHdrChecksum = 48;
constexpr uint32_t kHdrUsed = 52;

constexpr uint32_t kFlagChanging = 1;

// Page offsets.
constexpr uint32_t kPgType = 0;
constexpr uint32_t kPgLevel = 1;
constexpr uint32_t kPgCount = 2;
constexpr uint32_t kPgChecksum = 4;
constexpr uint32_t kPgSelf = 8;
constexpr uint32_t kPgLink = 12;
constexpr uint32_t kPgEntries = 16;

constexpr uint8_t kTypeLeaf = 1;
constexpr uint8_t kTypeBranch = 2;
constexpr uint8_t kTypeFree = 3;

constexpr uint32_t kMinEntries = 4;
// Deeper trees are taken as damage (a 4-entry page reaches 2^32 pages in 16).
constexpr uint32_t kMaxHeight = 40;

// Compares keys as memcmp does, without the call: big-endian words order as
// their bytes do.
inline int CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    const uint64_t x = Get64Be(a);
    const uint64_t y = Get64Be(b);
    if (x != y) return x < y ? -1 : 1;
  }
  if (n >= 4) {
    const uint32_t x = Get32Be(a);
    const uint32_t y = Get32Be(b);
    if (x != y) return x < y ? -1 : 1;
    n -= 4;
    a += 4;
    b += 4;
  }
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// Copies an entry or key of n bytes. The jobs' 12-byte keys and their 16-byte
// entries are copied inline, which spares a library call for each.
inline void CopyEntry(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n == 16) {
    std::memcpy(to, from, 16);
  } else if (n == 12) {
    std::memcpy(to, from, 12);
  } else {
    std::memcpy(to, from, n);
  }
}

// Entries of one page for a key length.
inline uint32_t PageCapacity(uint32_t page_size, uint32_t key_length) {
  return (page_size - kPgEntries) / (key_length + 4);
}

// The checksum of a page of size bytes (a multiple of 4), the 4 bytes at
// skip taken as zero. Never 0 for an all-zero page.
uint32_t PageChecksum(const uint8_t* page, uint32_t size, uint32_t skip);

// Stores the checksum of a header page or a tree page in its place.
void SealHeader(uint8_t* page, uint32_t size);
void SealPage(uint8_t* page, uint32_t size);

// Process-wide settings, read when an index is opened.
struct Settings {
  // Page cache of each open index, in bytes (at least 128 pages are kept).
  // The keys of a 256 MiB data file (about 1.3 million) fit in it, gathered
  // or as pages, and its size bounds the library's memory whatever the
  // size of the index.
  size_t cache_bytes = size_t{32} << 20;
  // Page size of new index files (raised when a page would hold too few keys).
  uint32_t new_page_size = kDefaultPageSize;
  // Keys inserted into a new, empty index are gathered in memory (within
  // cache_bytes) and written as a tree of full pages in one pass.
  bool gather_new_keys = true;
};
Settings& CurrentSettings();

}  // namespace qbt
