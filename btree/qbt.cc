// The B+-tree index: open indexes, the tree operations and the walk.
//
// The layout of the file is described in btfile.h. Every page that comes in
// from the file is checked by the pager; the tree code checks that each page
// is of the kind and level its parent promised, which also keeps a damaged
// file's cycles from making a walk endless. Damage met by an operation is
// reported as kErrFileCorrupt and sticks to the handle.
//
// The library keeps process-wide state without locks: calls are made from one
// thread at a time.
#include "btree/qbt.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/fs.h"
#include "btree/btfile.h"
#include "btree/bulk.h"
#include "btree/pager.h"

namespace qbt {

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

namespace {

struct Index {
  std::unique_ptr<RawFile> file;
  Pager pager;
  std::unique_ptr<uint8_t[]> header;  // page 0 as last read or written

  uint32_t page_size = 0;
  uint32_t key_length = 0;
  uint32_t entry_size = 0;
  uint32_t capacity = 0;
  uint32_t root = 0;
  uint32_t height = 0;
  uint32_t key_count = 0;
  uint32_t free_head = 0;
  uint32_t free_count = 0;

  bool changing = false;  // the "being changed" flag is on the disk
  // kErrFileCorrupt once damage has been met, or the failure that left
  // gathered keys half written: every later call fails with it.
  int32_t damage = 0;
  uint64_t version = 0;  // counts changes of the tree

  // Keys of a new index gathered before its tree is written (bulk.h).
  bool may_gather = false;
  size_t gather_budget = 0;
  KeyBuffer gathered;

  // The path of the operation under way: pinned frames from the root down,
  // and the entry (leaf) or child (branch) chosen in each.
  Frame* path[kMaxHeight] = {};
  uint32_t path_index[kMaxHeight] = {};
  uint32_t path_len = 0;

  // The walk: the position of the key last delivered, valid while no change
  // was made since (version), and that key itself, kept for a new search.
  bool walk_valid = false;
  bool walk_ended = false;
  bool walk_has_last = false;
  uint64_t walk_version = 0;
  uint32_t walk_depth = 0;
  uint32_t walk_page[kMaxHeight] = {};
  uint32_t walk_index[kMaxHeight] = {};
  uint8_t last_key[kMaxKeyLength] = {};
};

// Unpins the operation's path on every way out.
class PathPins {
 public:
  explicit PathPins(Index& ix) : ix_(ix) { ix_.path_len = 0; }
  ~PathPins() {
    for (uint32_t i = 0; i < ix_.path_len; ++i) ix_.pager.Unpin(ix_.path[i]);
    ix_.path_len = 0;
  }
  PathPins(const PathPins&) = delete;
  PathPins& operator=(const PathPins&) = delete;

 private:
  Index& ix_;
};

// Unpins a set of frames on every way out.
class FramePins {
 public:
  FramePins(Pager& pager, Frame** frames, uint32_t count)
      : pager_(pager), frames_(frames), count_(count) {}
  ~FramePins() {
    for (uint32_t i = 0; i < count_; ++i) pager_.Unpin(frames_[i]);
  }
  FramePins(const FramePins&) = delete;
  FramePins& operator=(const FramePins&) = delete;

 private:
  Pager& pager_;
  Frame** frames_;
  uint32_t count_;
};

std::vector<std::unique_ptr<Index>>& Table() {
  static std::vector<std::unique_ptr<Index>> table;
  return table;
}

Index* FindIndex(int32_t handle) {
  auto& table = Table();
  if (handle < 1 || static_cast<size_t>(handle) > table.size()) return nullptr;
  return table[static_cast<size_t>(handle) - 1].get();
}

// ---- pages -----------------------------------------------------------------

uint32_t Count(const uint8_t* page) { return Get16Le(page + kPgCount); }
void SetCount(uint8_t* page, uint32_t n) { Put16Le(page + kPgCount, n); }

uint8_t* EntryAt(const Index& ix, uint8_t* page, uint32_t i) {
  return page + kPgEntries + i * ix.entry_size;
}

// The child ci of a branch: 0 the first child, i > 0 the one of entry i - 1.
uint32_t ChildAt(const Index& ix, const uint8_t* page, uint32_t ci) {
  if (ci == 0) return Get32Le(page + kPgLink);
  return Get32Le(page + kPgEntries + (ci - 1) * ix.entry_size + ix.key_length);
}

// The first entry of a page that does not come before key: entries below key
// come before it, and with `or_equal` also the entry equal to it.
uint32_t Search(const Index& ix, const uint8_t* page, const uint8_t* key, bool or_equal) {
  const uint8_t* base = page + kPgEntries;
  uint32_t lo = 0;
  uint32_t hi = Count(page);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int c = CompareKeys(base + mid * ix.entry_size, key, ix.key_length);
    if (or_equal ? c <= 0 : c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The first entry whose key is not below key; *found when it is key.
uint32_t LowerBound(const Index& ix, const uint8_t* page, const uint8_t* key, bool* found) {
  const uint32_t i = Search(ix, page, key, false);
  *found = i < Count(page) &&
           CompareKeys(page + kPgEntries + i * ix.entry_size, key, ix.key_length) == 0;
  return i;
}

// The number of entries whose key is not above key.
uint32_t UpperBound(const Index& ix, const uint8_t* page, const uint8_t* key) {
  return Search(ix, page, key, true);
}

void InitNode(const Index& ix, Frame* frame, uint8_t type, uint32_t level, uint32_t link) {
  uint8_t* p = frame->data;
  std::memset(p, 0, ix.page_size);
  p[kPgType] = type;
  p[kPgLevel] = static_cast<uint8_t>(level);
  Put32Le(p + kPgSelf, frame->page);
  Put32Le(p + kPgLink, link);
  Pager::MarkDirty(frame);
}

// Opens a gap at entry pos of a page holding n entries and fills it.
void InsertAt(const Index& ix, uint8_t* page, uint32_t n, uint32_t pos, const uint8_t* entry) {
  uint8_t* at = EntryAt(ix, page, pos);
  std::memmove(at + ix.entry_size, at, (n - pos) * ix.entry_size);
  std::memcpy(at, entry, ix.entry_size);
  SetCount(page, n + 1);
}

void RemoveAt(const Index& ix, uint8_t* page, uint32_t n, uint32_t pos) {
  uint8_t* at = EntryAt(ix, page, pos);
  std::memmove(at, at + ix.entry_size, (n - pos - 1) * ix.entry_size);
  std::memset(EntryAt(ix, page, n - 1), 0, ix.entry_size);
  SetCount(page, n - 1);
}

// Copies entries from..to-1 of the sequence made of a page's n entries with
// entry placed at pos, to dst.
void CopyMerged(const Index& ix, uint8_t* dst, uint8_t* page, uint32_t pos, const uint8_t* entry,
                uint32_t from, uint32_t to) {
  const uint32_t es = ix.entry_size;
  uint32_t end = to < pos ? to : pos;
  if (from < end) {
    std::memcpy(dst, EntryAt(ix, page, from), (end - from) * es);
    dst += (end - from) * es;
  }
  if (from <= pos && pos < to) {
    std::memcpy(dst, entry, es);
    dst += es;
  }
  uint32_t start = from > pos + 1 ? from : pos + 1;
  if (start < to) std::memcpy(dst, EntryAt(ix, page, start - 1), (to - start) * es);
}

// Brings a page in that must be a node of the given level.
int32_t FetchNode(Index& ix, uint32_t page, uint32_t level, Frame** frame) {
  int32_t rc = ix.pager.Fetch(page, frame);
  if (rc != kErrOk) return rc;
  const uint8_t* p = (*frame)->data;
  const uint8_t want = level == 0 ? kTypeLeaf : kTypeBranch;
  if (p[kPgType] != want || p[kPgLevel] != level) {
    ix.pager.Unpin(*frame);
    return kErrFileCorrupt;
  }
  return kErrOk;
}

// ---- header ------------------------------------------------------------------

int32_t WriteHeader(Index& ix, uint32_t flags) {
  uint8_t* h = ix.header.get();
  std::memset(h, 0, ix.page_size);
  std::memcpy(h + kHdrMagic, kMagic, sizeof kMagic);
  Put32Le(h + kHdrVersion, kFormatVersion);
  Put32Le(h + kHdrPageSize, ix.page_size);
  Put32Le(h + kHdrKeyLength, ix.key_length);
  Put32Le(h + kHdrFlags, flags);
  Put32Le(h + kHdrPageCount, ix.pager.page_count());
  Put32Le(h + kHdrRoot, ix.root);
  Put32Le(h + kHdrHeight, ix.height);
  Put32Le(h + kHdrKeyCount, ix.key_count);
  Put32Le(h + kHdrFreeHead, ix.free_head);
  Put32Le(h + kHdrFreeCount, ix.free_count);
  SealHeader(h, ix.page_size);
  return ix.file->WriteAt(0, h, ix.page_size);
}

// Puts the "being changed" flag on the disk before the first change.
int32_t MarkChanging(Index& ix) {
  if (ix.changing) return kErrOk;
  int32_t rc = WriteHeader(ix, kFlagChanging);
  if (rc == kErrOk) ix.changing = true;
  return rc;
}

bool SetUp(Index& ix, uint32_t page_size, uint32_t key_length) {
  ix.page_size = page_size;
  ix.key_length = key_length;
  ix.entry_size = key_length + 4;
  ix.capacity = PageCapacity(page_size, key_length);
  ix.header.reset(new (std::nothrow) uint8_t[page_size]);
  return ix.header != nullptr;
}

int32_t CreateIndex(Index& ix, uint32_t key_length) {
  uint32_t page_size = CurrentSettings().new_page_size;
  if (page_size < kMinPageSize || page_size > kMaxPageSize || (page_size & (page_size - 1)) != 0) {
    page_size = kDefaultPageSize;
  }
  while (PageCapacity(page_size, key_length) < kMinEntries) page_size *= 2;
  if (!SetUp(ix, page_size, key_length)) return kErrNotEnoughMemory;
  ix.root = 1;
  ix.height = 1;
  // An empty root leaf at page 1, then the header.
  uint8_t* p = ix.header.get();
  std::memset(p, 0, page_size);
  p[kPgType] = kTypeLeaf;
  Put32Le(p + kPgSelf, 1);
  SealPage(p, page_size);
  int32_t rc = ix.file->WriteAt(page_size, p, page_size);
  if (rc != kErrOk) return rc;
  rc = ix.pager.Init(ix.file.get(), page_size, key_length, 2, CurrentSettings().cache_bytes);
  if (rc != kErrOk) return rc;
  return WriteHeader(ix, 0);
}

int32_t LoadIndex(Index& ix, uint32_t key_length, int64_t file_size) {
  uint8_t fixed[kHdrUsed];
  if (file_size < static_cast<int64_t>(kHdrUsed)) return kErrFileCorrupt;
  size_t got = 0;
  int32_t rc = ix.file->ReadAt(0, fixed, kHdrUsed, &got);
  if (rc != kErrOk) return rc;
  if (got != kHdrUsed || std::memcmp(fixed, kMagic, sizeof kMagic) != 0 ||
      Get32Le(fixed + kHdrVersion) != kFormatVersion) {
    return kErrFileCorrupt;
  }
  const uint32_t page_size = Get32Le(fixed + kHdrPageSize);
  if (page_size < kMinPageSize || page_size > kMaxPageSize || (page_size & (page_size - 1)) != 0) {
    return kErrFileCorrupt;
  }
  // An index of another key length does not belong to this database.
  if (Get32Le(fixed + kHdrKeyLength) != key_length) return kErrFileCorrupt;
  if (PageCapacity(page_size, key_length) < kMinEntries) return kErrFileCorrupt;
  const uint32_t page_count = Get32Le(fixed + kHdrPageCount);
  if (page_count < 2 || file_size != static_cast<int64_t>(page_count) * page_size) {
    return kErrFileCorrupt;
  }
  if (!SetUp(ix, page_size, key_length)) return kErrNotEnoughMemory;
  rc = ix.file->ReadAt(0, ix.header.get(), page_size, &got);
  if (rc != kErrOk) return rc;
  const uint8_t* h = ix.header.get();
  if (got != page_size || Get32Le(h + kHdrChecksum) != PageChecksum(h, page_size, kHdrChecksum)) {
    return kErrFileCorrupt;
  }
  ix.root = Get32Le(h + kHdrRoot);
  ix.height = Get32Le(h + kHdrHeight);
  ix.key_count = Get32Le(h + kHdrKeyCount);
  ix.free_head = Get32Le(h + kHdrFreeHead);
  ix.free_count = Get32Le(h + kHdrFreeCount);
  // A set "being changed" flag: the last program to change the index stopped
  // before it was written out.
  if (Get32Le(h + kHdrFlags) != 0 || ix.root == 0 || ix.root >= page_count || ix.height == 0 ||
      ix.height > kMaxHeight || ix.key_count > static_cast<uint32_t>(INT32_MAX) ||
      ix.free_head >= page_count || ix.free_count >= page_count ||
      (ix.free_head == 0) != (ix.free_count == 0)) {
    return kErrFileCorrupt;
  }
  rc = ix.pager.Init(ix.file.get(), page_size, key_length, page_count,
                     CurrentSettings().cache_bytes);
  if (rc != kErrOk) return rc;
  Frame* root = nullptr;
  rc = FetchNode(ix, ix.root, ix.height - 1, &root);
  if (rc != kErrOk) return rc;
  ix.pager.Unpin(root);
  return kErrOk;
}

// Whether the index is new and empty: its keys may be gathered first.
bool IsPristine(Index& ix) {
  if (ix.key_count != 0 || ix.height != 1 || ix.root != 1 || ix.free_head != 0 ||
      ix.pager.page_count() != 2) {
    return false;
  }
  Frame* root = nullptr;
  if (FetchNode(ix, ix.root, 0, &root) != kErrOk) return false;
  const bool empty = Count(root->data) == 0;
  ix.pager.Unpin(root);
  return empty;
}

// Writes the gathered keys as the tree (in place of the empty root leaf).
// From then on keys go into the tree one by one. When the keys are written
// because no more fit in memory, more are likely to come: leaves are left a
// quarter empty for them, so that they do not all split.
int32_t BuildGathered(Index& ix, bool more_coming = false) {
  if (!ix.gathered.active()) return kErrOk;
  ix.may_gather = false;
  if (ix.gathered.count() == 0) {
    ix.gathered.Release();
    return kErrOk;
  }
  int32_t rc = MarkChanging(ix);
  if (rc != kErrOk) {
    ix.may_gather = true;  // nothing lost: the next call tries again
    return rc;
  }
  ix.gathered.Sort();
  uint32_t root = 0;
  uint32_t height = 0;
  const uint32_t fill = more_coming ? ix.capacity - ix.capacity / 4 : ix.capacity;
  rc = BuildTree(ix.pager, ix.key_length, ix.gathered.entries(), ix.gathered.count(), fill, ix.root,
                 &root, &height);
  ix.gathered.Release();
  if (rc != kErrOk) {
    // Part of a tree is written over the old root: the index is lost, and its
    // flag stays set on the disk.
    ix.damage = rc;
    return rc;
  }
  ix.root = root;
  ix.height = height;
  ++ix.version;
  return kErrOk;
}

// Adds a key to those gathered for a new index. 1: the key must go into the
// tree instead.
int32_t Gather(Index& ix, const uint8_t* key, int32_t value) {
  if (!ix.gathered.active() && !ix.gathered.Init(ix.key_length, ix.gather_budget)) {
    ix.may_gather = false;
    return 1;
  }
  const int32_t rc = ix.gathered.Add(key, value);
  if (rc == 0) {
    ++ix.key_count;
    ++ix.version;
  }
  if (rc <= 0) return rc;
  const int32_t built = BuildGathered(ix, true);
  return built != kErrOk ? built : 1;
}

// ---- find, insert, delete ----------------------------------------------------

// Goes down from the root to the leaf where key belongs, pinning the path.
int32_t Descend(Index& ix, const uint8_t* key, bool* found) {
  uint32_t page = ix.root;
  for (uint32_t d = 0; d < ix.height; ++d) {
    const uint32_t level = ix.height - 1 - d;
    Frame* f = nullptr;
    int32_t rc = FetchNode(ix, page, level, &f);
    if (rc != kErrOk) return rc;
    ix.path[d] = f;
    ix.path_len = d + 1;
    if (level == 0) {
      ix.path_index[d] = LowerBound(ix, f->data, key, found);
      return kErrOk;
    }
    const uint32_t ci = UpperBound(ix, f->data, key);
    ix.path_index[d] = ci;
    page = ChildAt(ix, f->data, ci);
  }
  return kErrFileCorrupt;
}

// Takes count pages for a change, from the free list first, then from the end
// of the file, all pinned. On failure nothing is taken.
int32_t TakePages(Index& ix, uint32_t count, Frame** pages) {
  const uint32_t free_head = ix.free_head;
  const uint32_t free_count = ix.free_count;
  bool appended[kMaxHeight + 1] = {};
  uint32_t got = 0;
  int32_t rc = kErrOk;
  while (got < count) {
    Frame* f = nullptr;
    if (ix.free_head != 0) {
      if (ix.free_count == 0) {
        rc = kErrFileCorrupt;
        break;
      }
      rc = ix.pager.Fetch(ix.free_head, &f);
      if (rc != kErrOk) break;
      // A free page must be free, and not taken twice (a looping list).
      if (f->data[kPgType] != kTypeFree || f->pins != 1) {
        ix.pager.Unpin(f);
        rc = kErrFileCorrupt;
        break;
      }
      ix.free_head = Get32Le(f->data + kPgLink);
      --ix.free_count;
    } else {
      rc = ix.pager.Append(&f);
      if (rc != kErrOk) break;
      appended[got] = true;
    }
    pages[got++] = f;
  }
  if (rc == kErrOk) return kErrOk;
  while (got-- > 0) {
    if (appended[got]) {
      ix.pager.Unappend(pages[got]);
    } else {
      ix.pager.Unpin(pages[got]);
    }
  }
  ix.free_head = free_head;
  ix.free_count = free_count;
  return rc;
}

// Whether the path above depth d runs along the right edge of the tree.
bool OnRightEdge(const Index& ix, uint32_t d) {
  for (uint32_t k = 0; k < d; ++k) {
    if (ix.path_index[k] != Count(ix.path[k]->data)) return false;
  }
  return true;
}

// Splits the full node at depth d of the path while placing entry at pos.
// The new right node is right; *up receives the entry for the parent.
void SplitNode(Index& ix, uint32_t d, uint32_t pos, const uint8_t* entry, Frame* right,
               uint8_t* up) {
  uint8_t* page = ix.path[d]->data;
  const uint32_t n = Count(page);
  const bool leaf = page[kPgType] == kTypeLeaf;
  // Keys arriving in ascending order at the right edge leave full pages
  // behind; otherwise the entries are shared evenly.
  const bool append = pos == n && OnRightEdge(ix, d);
  // Leaf: the left page keeps `keep` entries, the right takes the rest.
  // Branch: the entry at `keep` goes up; its child starts the right page.
  const uint32_t keep = append ? n : (n + 1) / 2;
  uint32_t right_from = keep;
  if (leaf) {
    InitNode(ix, right, kTypeLeaf, 0, 0);
  } else {
    const uint8_t* mid = keep < pos    ? EntryAt(ix, page, keep)
                         : keep == pos ? entry
                                       : EntryAt(ix, page, keep - 1);
    std::memcpy(up, mid, ix.key_length);
    InitNode(ix, right, kTypeBranch, page[kPgLevel], Get32Le(mid + ix.key_length));
    right_from = keep + 1;
  }
  CopyMerged(ix, right->data + kPgEntries, page, pos, entry, right_from, n + 1);
  SetCount(right->data, n + 1 - right_from);
  if (pos < keep) {
    uint8_t* at = EntryAt(ix, page, pos);
    std::memmove(at + ix.entry_size, at, (keep - 1 - pos) * ix.entry_size);
    std::memcpy(at, entry, ix.entry_size);
  }
  std::memset(EntryAt(ix, page, keep), 0, (n - keep) * ix.entry_size);
  SetCount(page, keep);
  if (leaf) std::memcpy(up, right->data + kPgEntries, ix.key_length);
  Put32Le(up + ix.key_length, right->page);
}

int32_t Insert(Index& ix, const uint8_t* key, int32_t value) {
  PathPins path_pins(ix);
  bool found = false;
  int32_t rc = Descend(ix, key, &found);
  if (rc != kErrOk) return rc;
  if (found) return -1;
  const uint32_t depth = ix.path_len;
  uint32_t splits = 0;
  while (splits < depth && Count(ix.path[depth - 1 - splits]->data) >= ix.capacity) ++splits;
  const bool new_root = splits == depth;
  if (new_root && ix.height >= kMaxHeight) return kErrFileTooLarge;
  rc = MarkChanging(ix);
  if (rc != kErrOk) return rc;
  Frame* fresh[kMaxHeight + 1];
  const uint32_t need = splits + (new_root ? 1 : 0);
  rc = TakePages(ix, need, fresh);
  if (rc != kErrOk) return rc;
  FramePins fresh_pins(ix.pager, fresh, need);

  uint8_t entries[2][kMaxKeyLength + 4];
  uint32_t cur = 0;
  std::memcpy(entries[cur], key, ix.key_length);
  Put32Le(entries[cur] + ix.key_length, static_cast<uint32_t>(value));
  uint32_t used = 0;
  for (uint32_t d = depth; d-- > 0;) {
    Frame* f = ix.path[d];
    uint8_t* page = f->data;
    const uint32_t n = Count(page);
    // A leaf takes the entry where the search stopped; a branch right after
    // the child that was split.
    const uint32_t pos = ix.path_index[d];
    Pager::MarkDirty(f);
    if (n < ix.capacity) {
      InsertAt(ix, page, n, pos, entries[cur]);
      break;
    }
    SplitNode(ix, d, pos, entries[cur], fresh[used++], entries[cur ^ 1]);
    cur ^= 1;
    if (d == 0) {
      Frame* top = fresh[used++];
      InitNode(ix, top, kTypeBranch, ix.height, ix.root);
      InsertAt(ix, top->data, 0, 0, entries[cur]);
      ix.root = top->page;
      ++ix.height;
    }
  }
  ++ix.key_count;
  ++ix.version;
  return kErrOk;
}

int32_t Find(Index& ix, const uint8_t* key, int32_t* value) {
  PathPins path_pins(ix);
  bool found = false;
  int32_t rc = Descend(ix, key, &found);
  if (rc != kErrOk) return rc;
  if (!found) return -1;
  const uint32_t d = ix.path_len - 1;
  const uint8_t* e = EntryAt(ix, ix.path[d]->data, ix.path_index[d]);
  *value = static_cast<int32_t>(Get32Le(e + ix.key_length));
  return kErrOk;
}

void FreePage(Index& ix, Frame* frame) {
  InitNode(ix, frame, kTypeFree, 0, ix.free_head);
  ix.free_head = frame->page;
  ++ix.free_count;
}

// While the root is a branch with a single child, that child becomes the root.
// Best effort: a page that cannot be read leaves the tree one level taller.
void LowerRoot(Index& ix) {
  while (ix.height > 1) {
    Frame* f = nullptr;
    if (FetchNode(ix, ix.root, ix.height - 1, &f) != kErrOk) return;
    if (Count(f->data) != 0) {
      ix.pager.Unpin(f);
      return;
    }
    const uint32_t child = Get32Le(f->data + kPgLink);
    FreePage(ix, f);
    ix.pager.Unpin(f);
    ix.root = child;
    --ix.height;
  }
}

int32_t Delete(Index& ix, const uint8_t* key) {
  PathPins path_pins(ix);
  bool found = false;
  int32_t rc = Descend(ix, key, &found);
  if (rc != kErrOk) return rc;
  if (!found) return -1;
  rc = MarkChanging(ix);
  if (rc != kErrOk) return rc;
  uint32_t d = ix.path_len - 1;
  Frame* leaf = ix.path[d];
  Pager::MarkDirty(leaf);
  RemoveAt(ix, leaf->data, Count(leaf->data), ix.path_index[d]);
  if (ix.key_count > 0) --ix.key_count;
  ++ix.version;
  if (Count(leaf->data) != 0 || d == 0) return kErrOk;
  // Free the emptied leaf, and each branch that is left without children.
  for (; d > 0; --d) {
    FreePage(ix, ix.path[d]);
    Frame* parent = ix.path[d - 1];
    uint8_t* page = parent->data;
    const uint32_t n = Count(page);
    if (n == 0) continue;  // the parent's only child
    Pager::MarkDirty(parent);
    const uint32_t ci = ix.path_index[d - 1];
    if (ci == 0) {
      Put32Le(page + kPgLink, ChildAt(ix, page, 1));
      RemoveAt(ix, page, n, 0);
    } else {
      RemoveAt(ix, page, n, ci - 1);
    }
    LowerRoot(ix);
    return kErrOk;
  }
  // The root lost its last child: the tree is an empty leaf again.
  InitNode(ix, ix.path[0], kTypeLeaf, 0, 0);
  ix.height = 1;
  return kErrOk;
}

// ---- walk --------------------------------------------------------------------

// Positions the walk on the first key above after, or on the first key when
// after is null (the position may be past the end of its leaf).
int32_t WalkSeek(Index& ix, const uint8_t* after) {
  ix.walk_valid = false;
  uint32_t page = ix.root;
  const uint32_t h = ix.height;
  for (uint32_t d = 0; d < h; ++d) {
    Frame* f = nullptr;
    int32_t rc = FetchNode(ix, page, h - 1 - d, &f);
    if (rc != kErrOk) return rc;
    const uint32_t i = after ? UpperBound(ix, f->data, after) : 0;
    ix.walk_page[d] = page;
    ix.walk_index[d] = i;
    if (d + 1 < h) page = ChildAt(ix, f->data, i);
    ix.pager.Unpin(f);
  }
  ix.walk_depth = h;
  ix.walk_valid = true;
  ix.walk_ended = false;
  ix.walk_version = ix.version;
  return kErrOk;
}

// Delivers the key at the walk's position, moving on to the next leaf with
// keys when the position is past the end of its leaf.
int32_t WalkDeliver(Index& ix, std::string& key, int32_t& value) {
  const uint32_t h = ix.walk_depth;
  const uint32_t leaf_depth = h - 1;
  // Each round moves to another leaf: more rounds than pages means a loop.
  for (uint32_t rounds = 0; rounds <= ix.pager.page_count(); ++rounds) {
    Frame* f = nullptr;
    int32_t rc = FetchNode(ix, ix.walk_page[leaf_depth], 0, &f);
    if (rc != kErrOk) return rc;
    const uint32_t i = ix.walk_index[leaf_depth];
    if (i < Count(f->data)) {
      const uint8_t* e = EntryAt(ix, f->data, i);
      // Keys come in ascending order, or the tree is damaged.
      if (ix.walk_has_last && std::memcmp(e, ix.last_key, ix.key_length) <= 0) {
        ix.pager.Unpin(f);
        return kErrFileCorrupt;
      }
      std::memcpy(ix.last_key, e, ix.key_length);
      ix.walk_has_last = true;
      key.assign(reinterpret_cast<const char*>(e), ix.key_length);
      value = static_cast<int32_t>(Get32Le(e + ix.key_length));
      ix.pager.Unpin(f);
      return kErrOk;
    }
    ix.pager.Unpin(f);
    // Up to the nearest branch with a child to the right of the path.
    uint32_t d = leaf_depth;
    for (;;) {
      if (d == 0) {
        ix.walk_ended = true;
        return -1;
      }
      --d;
      rc = FetchNode(ix, ix.walk_page[d], h - 1 - d, &f);
      if (rc != kErrOk) return rc;
      if (ix.walk_index[d] < Count(f->data)) break;
      ix.pager.Unpin(f);
    }
    // Down the left edge of that child.
    uint32_t page = ChildAt(ix, f->data, ++ix.walk_index[d]);
    ix.pager.Unpin(f);
    for (uint32_t k = d + 1; k < h; ++k) {
      ix.walk_page[k] = page;
      ix.walk_index[k] = 0;
      if (k == leaf_depth) break;
      rc = FetchNode(ix, page, h - 1 - k, &f);
      if (rc != kErrOk) return rc;
      page = ChildAt(ix, f->data, 0);
      ix.pager.Unpin(f);
    }
  }
  return kErrFileCorrupt;
}

// ---- calls -------------------------------------------------------------------

// Pads key with spaces to the key length; false when it is longer.
bool PadKey(const Index& ix, const std::string& key, uint8_t* out) {
  if (key.size() > ix.key_length) return false;
  std::memcpy(out, key.data(), key.size());
  std::memset(out + key.size(), ' ', ix.key_length - key.size());
  return true;
}

int32_t Result(Index* ix, int32_t rc, int32_t& status) {
  if (rc == kErrFileCorrupt && ix) ix->damage = rc;
  status = rc > 0 ? rc : 0;
  return rc;
}

// The open index of handle, or null with rc and status set for the caller.
Index* Usable(int32_t handle, int32_t* rc, int32_t& status) {
  Index* ix = FindIndex(handle);
  *rc = !ix ? kErrInvalidHandle : ix->damage;
  status = *rc;
  return *rc == kErrOk ? ix : nullptr;
}

}  // namespace
}  // namespace qbt

using qbt::Index;

int32_t qBtOpen(const std::string& file, int32_t key_length, int32_t& handle, int32_t& status) {
  return qbt::Open(*CurrentFileSystem(), file, key_length, handle, status);
}

int32_t qbt::Open(FileSystem& fs, const std::string& file, int32_t key_length, int32_t& handle,
                  int32_t& status) {
  handle = 0;
  if (key_length < 1 || key_length > static_cast<int32_t>(qbt::kMaxKeyLength)) {
    return qbt::Result(nullptr, kErrInvalidParameter, status);
  }
  RawFile* raw = nullptr;
  int32_t rc = fs.Open(file, OpenAccess::kReadWrite, OpenShare::kExclusive, &raw);
  if (rc != kErrOk) return qbt::Result(nullptr, rc, status);
  std::unique_ptr<Index> ix(new (std::nothrow) Index);
  if (!ix) {
    delete raw;
    return qbt::Result(nullptr, kErrNotEnoughMemory, status);
  }
  ix->file.reset(raw);
  int64_t size = 0;
  rc = ix->file->Size(&size);
  if (rc == kErrOk) {
    const uint32_t k = static_cast<uint32_t>(key_length);
    if (size != 0) {
      rc = qbt::LoadIndex(*ix, k, size);
    } else {
      rc = qbt::CreateIndex(*ix, k);
      // Half a new index would be taken for a damaged one next time.
      if (rc != kErrOk) ix->file->Truncate(0);
    }
  }
  if (rc != kErrOk) return qbt::Result(nullptr, rc, status);
  ix->may_gather = qbt::CurrentSettings().gather_new_keys && qbt::IsPristine(*ix);
  ix->gather_budget = qbt::CurrentSettings().cache_bytes;
  auto& table = qbt::Table();
  size_t slot = 0;
  while (slot < table.size() && table[slot]) ++slot;
  if (slot == table.size()) table.emplace_back();
  table[slot] = std::move(ix);
  handle = static_cast<int32_t>(slot + 1);
  status = 0;
  return kErrOk;
}

int32_t qBtInsert(int32_t handle, const std::string& key, const int32_t& value, int32_t& status) {
  int32_t rc = kErrOk;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  uint8_t k[qbt::kMaxKeyLength];
  if (!qbt::PadKey(*ix, key, k)) return qbt::Result(ix, kErrInvalidParameter, status);
  if (ix->may_gather) {
    rc = qbt::Gather(*ix, k, value);
    if (rc != 1) return qbt::Result(ix, rc, status);
  }
  return qbt::Result(ix, qbt::Insert(*ix, k, value), status);
}

int32_t qBtFind(int32_t handle, const std::string& key, int32_t& value, int32_t& status) {
  int32_t rc = kErrOk;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  uint8_t k[qbt::kMaxKeyLength];
  if (!qbt::PadKey(*ix, key, k)) return qbt::Result(ix, kErrInvalidParameter, status);
  rc = qbt::BuildGathered(*ix);
  if (rc == kErrOk) rc = qbt::Find(*ix, k, &value);
  return qbt::Result(ix, rc, status);
}

int32_t qBtDelete(int32_t handle, const std::string& key, int32_t& status) {
  int32_t rc = kErrOk;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  uint8_t k[qbt::kMaxKeyLength];
  if (!qbt::PadKey(*ix, key, k)) return qbt::Result(ix, kErrInvalidParameter, status);
  rc = qbt::BuildGathered(*ix);
  if (rc == kErrOk) rc = qbt::Delete(*ix, k);
  return qbt::Result(ix, rc, status);
}

int32_t qBtKeyNbr(int32_t handle) {
  Index* ix = qbt::FindIndex(handle);
  return ix ? static_cast<int32_t>(ix->key_count) : 0;
}

int32_t qBtFirst(int32_t handle, std::string& key, int32_t& value, int32_t& status) {
  int32_t rc = kErrOk;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  ix->walk_has_last = false;
  rc = qbt::BuildGathered(*ix);
  if (rc == kErrOk) rc = qbt::WalkSeek(*ix, nullptr);
  if (rc == kErrOk) rc = qbt::WalkDeliver(*ix, key, value);
  if (rc > 0) ix->walk_valid = false;
  return qbt::Result(ix, rc, status);
}

int32_t qBtNext(int32_t handle, std::string& key, int32_t& value, int32_t& status) {
  int32_t rc = kErrOk;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  rc = qbt::BuildGathered(*ix);
  if (rc != kErrOk) return qbt::Result(ix, rc, status);
  if (!ix->walk_valid || ix->walk_version != ix->version) {
    // First call, or the tree changed: search again for the key after the
    // one last delivered.
    rc = qbt::WalkSeek(*ix, ix->walk_has_last ? ix->last_key : nullptr);
  } else if (ix->walk_ended) {
    rc = -1;
  } else {
    ++ix->walk_index[ix->walk_depth - 1];
  }
  if (rc == kErrOk) rc = qbt::WalkDeliver(*ix, key, value);
  if (rc > 0) ix->walk_valid = false;
  return qbt::Result(ix, rc, status);
}

int32_t qBtLoadSorted(int32_t handle, const qbt::EntrySource& source) {
  int32_t rc = kErrOk;
  int32_t status = 0;
  Index* ix = qbt::Usable(handle, &rc, status);
  if (!ix) return rc;
  if (ix->gathered.active() || !qbt::IsPristine(*ix)) {
    return kErrInvalidParameter;
  }
  ix->may_gather = false;
  rc = qbt::MarkChanging(*ix);
  if (rc != kErrOk) return rc;
  uint32_t root = ix->root;
  uint32_t height = ix->height;
  uint64_t count = 0;
  rc = qbt::BuildTreeFrom(ix->pager, ix->key_length, ix->capacity, ix->root, source, &root, &height,
                          &count);
  if (rc != kErrOk) {
    // Part of a tree may be written over the empty root: the index is lost.
    ix->damage = rc;
    return rc;
  }
  if (count > static_cast<uint64_t>(INT32_MAX)) {
    ix->damage = kErrFileTooLarge;
    return ix->damage;
  }
  ix->root = root;
  ix->height = height;
  ix->key_count = static_cast<uint32_t>(count);
  ++ix->version;
  return kErrOk;
}

int32_t qBtClose(int32_t& handle) {
  Index* ix = qbt::FindIndex(handle);
  if (!ix) return kErrOk;
  int32_t rc = ix->damage == kErrOk ? qbt::BuildGathered(*ix) : kErrOk;
  if (rc == kErrOk && ix->changing) {
    if (ix->damage != kErrOk) {
      // Nothing is written to a damaged index; its flag stays set.
      rc = ix->damage;
    } else {
      rc = ix->pager.Flush();
      if (rc == kErrOk) rc = ix->file->Sync();
      if (rc == kErrOk) rc = qbt::WriteHeader(*ix, 0);
      if (rc == kErrOk) rc = ix->file->Sync();
    }
  }
  qbt::Table()[static_cast<size_t>(handle) - 1].reset();
  handle = 0;
  return rc;
}
