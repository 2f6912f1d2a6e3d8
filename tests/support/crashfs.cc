/*
 * Simulates one flat folder in memory that tracks what a power loss could undo. Each inode holds
 * its bytes now and its durable bytes, and the folder holds its names now, its durable names, and
 * the name changes made since it was last forced. Open handles work on the bytes now; a file's
 * Sync, and SyncFolder, Rename and Link on the folder, make things durable, each first calling
 * before_sync. PowerLossStates builds every distinct folder and byte mix from the pending changes
 * and the differing files, and CrashRecorder gathers these at each sync point. ForEachCrashState
 * then loads each gathered state into a fresh file system and checks it.
 */
#include "tests/support/crashfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "tests/support/memfs.h"

// number is the identity shared by every name of this file; now is what reads see, durable is what
// a power loss leaves, and only Sync or a folder-wide MakeDurable copies now into durable.
struct CrashFileSystem::Inode {
  uint64_t number = 0;
  std::string now;
  std::string durable;
  int64_t time = 0;
};

namespace {

// A handle over a shared inode, so writes through it are seen by every other handle and name of
// that file, and it keeps working after its name is removed, since it holds its own reference to
// the inode.
struct CrashFile final : RawFile {
  CrashFile(CrashFileSystem* owner, std::shared_ptr<CrashFileSystem::Inode> inode,
            const std::string& name)
      : owner_(owner), inode_(std::move(inode)), name_(name) {}
  // Reads from the bytes now and clips to what is there: on a 10-byte file, offset 8 with n 5
  // gives *got 2; at or past the end it returns kErrOk with *got 0.
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    const std::string& b = inode_->now;
    if (static_cast<uint64_t>(offset) >= b.size()) return kErrOk;
    const size_t avail = b.size() - static_cast<size_t>(offset);
    *got = n < avail ? n : avail;
    std::memcpy(buf, b.data() + offset, *got);
    return kErrOk;
  }
  // Writing past the end grows the bytes now, and resize fills any gap with zero bytes: 3 bytes at
  // offset 5 of a 2-byte file leave 8 bytes with bytes 2 to 4 zero. Durable bytes stay as they
  // were until Sync.
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (offset < 0) return kErrNegativeSeek;
    std::string& b = inode_->now;
    const size_t end = static_cast<size_t>(offset) + n;
    if (b.size() < end) b.resize(end);
    if (n) std::memcpy(&b[static_cast<size_t>(offset)], buf, n);
    return kErrOk;
  }
  int32_t Size(int64_t* size) override {
    *size = static_cast<int64_t>(inode_->now.size());
    return kErrOk;
  }
  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    inode_->now.resize(static_cast<size_t>(size));
    return kErrOk;
  }
  // The hook runs before the copy, so the states gathered at this point can still show the file
  // with its older durable bytes.
  int32_t Sync() override {
    owner_->SyncPoint("Sync", name_);
    inode_->durable = inode_->now;
    return kErrOk;
  }
  int32_t ModifiedTime(int64_t* time) override {
    *time = inode_->time;
    return kErrOk;
  }
  int32_t SetModifiedTime(int64_t time) override {
    inode_->time = time;
    return kErrOk;
  }
  // Names linked to one inode report the same identity, since the number comes from the inode and
  // the volume is always 1.
  int32_t Identity(FileId* id) override {
    id->volume = 1;
    id->file = inode_->number;
    id->known = true;
    return kErrOk;
  }

 private:
  CrashFileSystem* owner_;
  std::shared_ptr<CrashFileSystem::Inode> inode_;
  std::string name_;  // the name it was opened by, for the sync point's trace
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // Joins with ", ", for the lists in a state's what.
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Mixes the name count, each name in map order and its file's bytes; times and which names share a
// file are left out, so equal hashes still need SameFiles to settle them.
size_t HashOf(const CrashState& s) {
  std::hash<std::string> h;
  size_t out = s.names.size();
  for (const auto& n : s.names) {
    out = out * 31 + h(n.first);
    auto f = s.files.find(n.second);
    if (f != s.files.end()) out = out * 31 + h(f->second.bytes);
  }
  return out;
}

// Which of n things (name changes, files) each state takes: every subset up
// to all_up_to of them. Beyond that, with prefixes, the first k for every k
// and all but one; without, none, all, and each one alone in or out.
std::vector<std::vector<bool>> Choices(size_t n, size_t all_up_to, bool prefixes) {
  std::vector<std::vector<bool>> out;
  // Up to the limit every mask is taken: n = 3 gives 8 choices, from none to all three.
  if (n <= all_up_to) {
    for (uint64_t mask = 0; mask < (uint64_t(1) << n); ++mask) {
      std::vector<bool> in(n);
      for (size_t i = 0; i < n; ++i) in[i] = (mask >> i & 1) != 0;
      out.push_back(in);
    }
    return out;
  }
  // Past the limit, n = 5 with prefixes gives the 6 prefixes and 5 all-but-one, 11 in all;
  // all-but-the-last repeats prefix 4, which the state deduplication later drops. Without prefixes
  // it gives none, all, 5 all-but-one and 5 single ones.
  for (size_t k = 0; k <= n; ++k) {
    if (!prefixes && k != 0 && k != n) continue;
    std::vector<bool> in(n, false);
    std::fill(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(k), true);
    out.push_back(in);
  }
  for (size_t i = 0; i < n; ++i) {
    std::vector<bool> all_but_one(n, true);
    all_but_one[i] = false;
    out.push_back(all_but_one);
    if (prefixes) continue;
    std::vector<bool> one(n, false);
    one[i] = true;
    out.push_back(one);
  }
  return out;
}

}  // namespace

// A name missing, or one whose number has no file entry, gives "".
std::string CrashState::Get(const std::string& name) const {
  auto n = names.find(name);
  if (n == names.end()) return std::string();
  auto f = files.find(n->second);
  return f == files.end() ? std::string() : f->second.bytes;
}

// Both name maps are ordered, so they are walked in step; file numbers are not compared, only
// bytes and times, so a state with its files renumbered still matches.
bool CrashState::SameFiles(const CrashState& other) const {
  if (names.size() != other.names.size()) return false;
  for (auto a = names.begin(), b = other.names.begin(); a != names.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    const File& fa = files.at(a->second);
    const File& fb = other.files.at(b->second);
    if (fa.bytes != fb.bytes || fa.time != fb.time) return false;
  }
  // Which names share a file matters as well: a link is not a copy.
  for (auto a = names.begin(); a != names.end(); ++a) {
    for (auto b = std::next(a); b != names.end(); ++b) {
      // The first loop has shown both hold the same names, so at() finds each here.
      if ((a->second == b->second) != (other.names.at(a->first) == other.names.at(b->first))) {
        return false;
      }
    }
  }
  return true;
}

CrashFileSystem::CrashFileSystem() = default;
CrashFileSystem::~CrashFileSystem() = default;

void CrashFileSystem::SyncPoint(const std::string& call, const std::string& name) {
  if (before_sync) before_sync(call, name);
}

// A fresh inode, empty now and durable, under a new number; the name is pending, so a power loss
// can take it back.
std::shared_ptr<CrashFileSystem::Inode> CrashFileSystem::Create(const std::string& name) {
  auto inode = std::make_shared<Inode>();
  inode->number = ++last_number_;
  names_[name] = inode;
  pending_.push_back({name, inode});
  return inode;
}

// Only names become durable here; bytes are left to each file's Sync.
void CrashFileSystem::ForceFolder() {
  durable_ = names_;
  pending_.clear();
}

// Bypasses pending entirely: a power loss cannot undo this file, and any earlier change to the
// name is dropped since this one settles it.
void CrashFileSystem::Put(const std::string& name, const std::string& bytes) {
  auto inode = std::make_shared<Inode>();
  inode->number = ++last_number_;
  inode->now = inode->durable = bytes;
  names_[name] = inode;
  durable_[name] = inode;
  // Whatever was pending for this name is settled by the new file.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&name](const Change& c) { return c.name == name; }),
                 pending_.end());
}

std::string CrashFileSystem::Get(const std::string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? std::string() : it->second->now;
}

void CrashFileSystem::MakeDurable() {
  // Copies bytes first, then forces the folder, so afterwards no power loss state differs from
  // now.
  for (auto& n : names_) n.second->durable = n.second->now;
  ForceFolder();
}

void CrashFileSystem::Load(const CrashState& state) {
  names_.clear();
  pending_.clear();
  // made maps each file number to one inode, so names sharing a number in the state share an inode
  // again and links survive.
  std::map<uint64_t, std::shared_ptr<Inode>> made;
  for (const auto& n : state.names) {
    auto& inode = made[n.second];
    if (!inode) {
      inode = std::make_shared<Inode>();
      inode->number = n.second;
      const CrashState::File& f = state.files.at(n.second);
      inode->now = inode->durable = f.bytes;
      inode->time = f.time;
      // last_number_ only rises, so later Creates never reuse a loaded number.
      last_number_ = std::max(last_number_, n.second);
    }
    names_[n.first] = inode;
  }
  durable_ = names_;
}

// Each file is entered once per name, but under the same number, so the last write for a number is
// the same as the first.
CrashState CrashFileSystem::Now(const std::string& what) const {
  CrashState s;
  s.what = what;
  for (const auto& n : names_) {
    s.names[n.first] = n.second->number;
    s.files[n.second->number] = {n.second->now, n.second->time};
  }
  return s;
}

std::vector<CrashState> CrashFileSystem::PowerLossStates(const std::string& what) const {
  // Which of the pending name changes each state keeps, and the names each
  // leaves.
  const size_t p = pending_.size();
  struct Folder {
    Names names;
    std::vector<std::string> lost;
    // The files reached whose durable bytes are not their bytes now, each
    // once (by the first name that reaches it).
    std::vector<std::pair<std::string, const Inode*>> differing;
  };
  // First pass: one folder variant per choice of kept pending changes, with its lost list and the
  // files it reaches whose bytes differ.
  std::vector<Folder> folders;
  size_t planned = 0;
  for (const auto& kept : Choices(p, max_all_subsets, true)) {
    Folder f;
    f.names = durable_;
    // Kept changes are applied in their order onto the durable names, so a later change to the
    // same name wins.
    for (size_t i = 0; i < p; ++i) {
      const Change& c = pending_[i];
      if (!kept[i]) {
        f.lost.push_back((c.inode ? "create " : "remove ") + c.name);
      } else if (c.inode) {
        f.names[c.name] = c.inode;
      } else {
        f.names.erase(c.name);
      }
    }
    std::set<uint64_t> seen;
    for (const auto& n : f.names) {
      // A file reached by two names is listed once, so both names always get the same old or new
      // bytes.
      if (!seen.insert(n.second->number).second) continue;
      if (n.second->now != n.second->durable) f.differing.push_back({n.first, n.second.get()});
    }
    // Counted before any state is built: two variants with 3 differing files each plan 8 + 8 = 16.
    planned += Choices(f.differing.size(), max_all_combinations, false).size();
    folders.push_back(std::move(f));
  }
  // Too many together: each set of names takes its files all old or all new.
  const bool few = planned <= max_states;

  std::vector<CrashState> out;
  std::multimap<size_t, size_t> seen_states;  // hash -> index in out
  for (const Folder& f : folders) {
    const size_t k = f.differing.size();
    std::vector<std::vector<bool>> choices;  // true: the bytes now
    if (few) {
      choices = Choices(k, max_all_combinations, false);
    } else {
      // With no differing files both vectors are empty and give the same state, and deduplication
      // drops the second.
      choices = {std::vector<bool>(k, false), std::vector<bool>(k, true)};
    }
    for (const auto& now : choices) {
      CrashState s;
      std::vector<std::string> old_bytes;
      std::set<const Inode*> old;
      for (size_t i = 0; i < k; ++i) {
        if (now[i]) continue;
        old_bytes.push_back(f.differing[i].first);
        old.insert(f.differing[i].second);
      }
      for (const auto& n : f.names) {
        const Inode& inode = *n.second;
        s.names[n.first] = inode.number;
        // Only bytes roll back; the time is always the current one.
        s.files[inode.number] = {old.count(&inode) ? inode.durable : inode.now, inode.time};
      }
      // Deduplication within this call; CrashRecorder repeats it across sync points.
      const size_t hash = HashOf(s);
      auto range = seen_states.equal_range(hash);
      if (std::any_of(range.first, range.second,
                      [&](const auto& e) { return out[e.second].SameFiles(s); })) {
        continue;
      }
      // The what is built only for a kept state, so the first variant to reach a state describes
      // it.
      s.what = what;
      if (!f.lost.empty()) s.what += "; lost: " + Join(f.lost);
      if (!old_bytes.empty()) s.what += "; old bytes: " + Join(old_bytes);
      if (f.lost.empty() && old_bytes.empty()) s.what += "; as it is";
      seen_states.emplace(hash, out.size());
      out.push_back(std::move(s));
    }
  }
  return out;
}

int32_t CrashFileSystem::Open(const std::string& name, OpenAccess access, OpenShare,
                              RawFile** file) {
  *file = nullptr;
  if (name.empty()) return kErrFileNotFound;
  auto it = names_.find(name);
  std::shared_ptr<Inode> inode = it == names_.end() ? nullptr : it->second;
  switch (access) {
    case OpenAccess::kRead:
    case OpenAccess::kReadWriteExisting:
      if (!inode) return kErrFileNotFound;
      break;
    case OpenAccess::kWriteTruncate:
      // An existing file is cut to nothing, and stays the same file.
      if (inode) {
        // Only the bytes now are cleared, so a power loss can bring back the durable bytes; the
        // name is unchanged, so nothing is pending.
        inode->now.clear();
      } else {
        inode = Create(name);
      }
      break;
    case OpenAccess::kReadWrite:
      if (!inode) inode = Create(name);
      break;
    case OpenAccess::kCreateNew:
      if (inode) return kErrFileExists;
      inode = Create(name);
      break;
    default:
      return kErrInvalidParameter;
  }
  *file = new CrashFile(this, inode, name);
  return kErrOk;
}

int32_t CrashFileSystem::FileSize(const std::string& name, int64_t* size) {
  *size = 0;
  auto it = names_.find(name);
  if (it == names_.end()) return kErrFileNotFound;
  *size = static_cast<int64_t>(it->second->now.size());
  return kErrOk;
}

int32_t CrashFileSystem::Remove(const std::string& name) {
  // Open handles still hold the inode; the removal stays pending until the folder is forced.
  if (!names_.erase(name)) return kErrFileNotFound;
  pending_.push_back({name, nullptr});
  return kErrOk;
}

int32_t CrashFileSystem::SyncFolder(const std::string& name) {
  // The name only labels the trace; every pending change of the one folder is forced.
  SyncPoint("SyncFolder", name);
  ForceFolder();
  return kErrOk;
}

int32_t CrashFileSystem::Rename(const std::string& old_name, const std::string& new_name) {
  // The hook runs before the existence check, so even a failing rename counts as a sync point and
  // gathers states.
  SyncPoint("Rename", old_name + " -> " + new_name);
  auto it = names_.find(old_name);
  if (it == names_.end()) return kErrFileNotFound;
  if (old_name != new_name) {
    auto inode = it->second;
    names_.erase(it);
    // An existing new_name is replaced, and the rename itself is made durable at once, along with
    // every earlier pending change.
    names_[new_name] = inode;
  }
  ForceFolder();
  return kErrOk;
}

int32_t CrashFileSystem::Link(const std::string& existing, const std::string& new_name) {
  SyncPoint("Link", existing + " -> " + new_name);
  auto it = names_.find(existing);
  if (it == names_.end()) return kErrFileNotFound;
  if (names_.count(new_name)) return kErrFileExists;
  names_[new_name] = it->second;
  // A failure from an existing new_name still follows a sync point.
  ForceFolder();
  return kErrOk;
}

int32_t CrashFileSystem::CountFiles(const std::string& mask, int32_t* count) {
  *count = 0;
  for (const auto& n : names_) {
    if (WildcardMatch(mask.c_str(), n.first.c_str())) ++*count;
  }
  return kErrOk;
}

int32_t CrashFileSystem::Identity(const std::string& name, FileId* id) {
  *id = FileId();
  auto it = names_.find(name);
  if (it == names_.end()) return kErrFileNotFound;
  id->volume = 1;
  id->file = it->second->number;
  id->known = true;
  return kErrOk;
}

int32_t CrashFileSystem::CreateLike(const std::string& model, const std::string& name,
                                    RawFile** file, bool* owner_kept) {
  *file = nullptr;
  *owner_kept = true;
  if (!Exists(model)) return kErrFileNotFound;
  return Open(name, OpenAccess::kCreateNew, OpenShare::kExclusive, file);
}

void LoadCrashState(const CrashState& state, MemoryFileSystem& fs) {
  fs.files.clear();
  fs.times.clear();
  fs.ids.clear();
  // Names sharing a number share one string and one time, and ids are keyed by that string's
  // address, so identities match the state's numbers.
  std::map<uint64_t, std::pair<std::shared_ptr<std::string>, std::shared_ptr<int64_t>>> made;
  for (const auto& n : state.names) {
    auto& file = made[n.second];
    if (!file.first) {
      const CrashState::File& f = state.files.at(n.second);
      file.first = std::make_shared<std::string>(f.bytes);
      file.second = std::make_shared<int64_t>(f.time);
      fs.ids[file.first.get()] = MemoryFileSystem::Ident{file.first, n.second};
      fs.last_id = std::max(fs.last_id, n.second);
    }
    fs.files[n.first] = file.first;
    fs.times[n.first] = file.second;
  }
}

CrashRecorder::CrashRecorder(CrashFileSystem& fs) : fs_(fs) {
  // The recorder takes over before_sync, so one recorder per file system at a time; the destructor
  // clears it so the hook does not outlive this.
  fs_.before_sync = [this](const std::string& call, const std::string& name) {
    Collect(call + " " + name);
  };
}

CrashRecorder::~CrashRecorder() { fs_.before_sync = nullptr; }

void CrashRecorder::Collect(const std::string& where) {
  // points counts each sync point and each direct call, such as the final "the end".
  const int point = ++points;
  for (CrashState& s :
       fs_.PowerLossStates("point " + std::to_string(point) + ", before " + where)) {
    const size_t hash = HashOf(s);
    auto range = seen_.equal_range(hash);
    // A state seen at an earlier point is skipped, keeping the earlier description.
    if (std::any_of(range.first, range.second,
                    [&](const auto& e) { return states[e.second].SameFiles(s); })) {
      continue;
    }
    seen_.emplace(hash, states.size());
    states.push_back(std::move(s));
  }
}

CrashRun ForEachCrashState(
    const std::function<void(CrashFileSystem&)>& setup,
    const std::function<void(CrashFileSystem&)>& operation,
    const std::function<void(CrashFileSystem&, const CrashState&)>& next_and_check,
    int max_failing) {
  CrashRun run;
  std::vector<CrashState> states;
  {
    // The recorder is declared after fs, so it is destroyed first and unhooks before_sync while fs
    // still exists.
    CrashFileSystem fs;
    setup(fs);
    // Setup's own writes become durable, so no state undoes them.
    fs.MakeDurable();
    CrashRecorder recorder(fs);
    operation(fs);
    // Covers the changes after the last sync point, which no hook saw.
    recorder.Collect("the end");
    run.points = recorder.points;
    states = std::move(recorder.states);
  }
  run.states = states.size();
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failing = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const CrashState& state = states[i];
    SCOPED_TRACE("state " + std::to_string(i + 1) + " of " + std::to_string(states.size()) + ": " +
                 state.what);
    const int parts = result->total_part_count();
    CrashFileSystem fs;
    fs.Load(state);
    next_and_check(fs, state);
    // A state fails when the check adds a part result to the running test. With max_failing at 0
    // or below, the first failure stops the run. Stopping at i = 4 of 10 states reports 5 left
    // unchecked.
    if (result->total_part_count() != parts && ++failing >= max_failing) {
      ADD_FAILURE() << "stopped after " << failing << " failing states; " << states.size() - i - 1
                    << " left unchecked";
      break;
    }
  }
  return run;
}
