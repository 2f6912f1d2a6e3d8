/*
 * Counts, lists and optionally pauses the calls a job makes to the file system it wraps. Every
 * counted call goes through Before, which raises that kind's counter, writes a line to the list
 * file when one is open, and blocks in Wait when the call is the chosen one. Opened and created
 * files are wrapped in HoldFile, so their writes, truncations and syncs reach Before under the
 * name they were opened with. Wait uses the wrapped file system directly, so its marker files are
 * neither counted nor listed.
 */
#include "tests/support/holdfs.h"

#include <memory>

namespace {

constexpr int32_t kPollMs = 5;

// Both HoldOpName and HoldOpFromName walk this table; an op missing from it prints as "?".
const struct {
  HoldOp op;
  const char* name;
} kOpNames[] = {
    {HoldOp::kOpen, "open"},         {HoldOp::kCreate, "create"}, {HoldOp::kWrite, "write"},
    {HoldOp::kTruncate, "truncate"}, {HoldOp::kSync, "sync"},     {HoldOp::kRename, "rename"},
    {HoldOp::kLink, "link"},         {HoldOp::kRemove, "remove"},
};

// Reads, sizes, write-back and read-ahead hints, times and identity pass through uncounted.
struct HoldFile final : RawFile {
  HoldFile(HoldFileSystem* owner, RawFile* base, const std::string& name)
      : owner_(owner), base_(base), name_(name) {}
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->ReadAt(offset, buf, n, got);
  }
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    owner_->Before(HoldOp::kWrite, name_);
    return base_->WriteAt(offset, buf, n);
  }
  int32_t Size(int64_t* size) override { return base_->Size(size); }
  int32_t Truncate(int64_t size) override {
    owner_->Before(HoldOp::kTruncate, name_);
    return base_->Truncate(size);
  }
  int32_t Sync() override {
    owner_->Before(HoldOp::kSync, name_);
    return base_->Sync();
  }
  void StartWriteBack(int64_t offset, int64_t length) override {
    base_->StartWriteBack(offset, length);
  }
  void ReadAhead(int64_t offset, int64_t length) override { base_->ReadAhead(offset, length); }
  int32_t ModifiedTime(int64_t* time) override { return base_->ModifiedTime(time); }
  int32_t SetModifiedTime(int64_t time) override { return base_->SetModifiedTime(time); }
  int32_t Identity(FileId* id) override { return base_->Identity(id); }

 private:
  HoldFileSystem* owner_;
  std::unique_ptr<RawFile> base_;
  std::string name_;
};

}  // namespace

const char* HoldOpName(HoldOp op) {
  for (const auto& n : kOpNames) {
    if (n.op == op) return n.name;
  }
  return "?";
}

bool HoldOpFromName(const std::string& name, HoldOp* op) {
  for (const auto& n : kOpNames) {
    if (name == n.name) {
      *op = n.op;
      return true;
    }
  }
  return false;
}

HoldFileSystem::HoldFileSystem(FileSystem* base) : WrappingFileSystem(base) {}

HoldFileSystem::~HoldFileSystem() {
  if (list_) std::fclose(list_);
}

void HoldFileSystem::HoldBefore(HoldOp op, int n, const std::string& signal_dir,
                                int32_t timeout_ms) {
  // An n of zero or below turns holding off. The counts are not reset here, so n counts from the
  // file system's creation: asking for the 3rd write after 5 writes have already happened never
  // holds.
  holding_ = n > 0;
  hold_op_ = op;
  hold_n_ = n;
  signal_dir_ = signal_dir;
  // Adds a trailing separator so that "held" and "go" can be appended to the folder name.
  if (!signal_dir_.empty() && signal_dir_.back() != '/' && signal_dir_.back() != '\\') {
#ifdef _WIN32
    signal_dir_ += '\\';
#else
    signal_dir_ += '/';
#endif
  }
  timeout_ms_ = timeout_ms;
}

bool HoldFileSystem::ListTo(const std::string& file) {
  // A second ListTo closes the previous list and starts the new file empty.
  if (list_) std::fclose(list_);
  list_ = std::fopen(file.c_str(), "wb");
  return list_ != nullptr;
}

int HoldFileSystem::Count(HoldOp op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

void HoldFileSystem::Before(HoldOp op, const std::string& name, const std::string& second) {
  // The call is counted and listed before any wait, so a test reading the list while the job is
  // held sees the held call as the last line. fflush makes that line visible to another process
  // even if the job is then killed.
  const int n = ++counts_[op];
  if (list_) {
    std::fprintf(list_, "%s\t%d\t%s%s%s\n", HoldOpName(op), n, name.c_str(),
                 second.empty() ? "" : "\t", second.c_str());
    std::fflush(list_);
  }
  if (holding_ && op == hold_op_ && n == hold_n_) Wait();
}

void HoldFileSystem::Wait() {
  // The markers go straight to the wrapped file system: they are no calls of
  // the job's.
  RawFile* raw = nullptr;
  // "held" is created empty, or truncated if it was left over. If it cannot be created, the wait
  // still runs.
  if (base_->Open(signal_dir_ + "held", OpenAccess::kWriteTruncate, OpenShare::kShared, &raw) ==
      kErrOk) {
    delete raw;
  }
  const std::string go = signal_dir_ + "go";
  // Polls every kPollMs; with the default 60000 ms timeout that is at most 12000 checks before
  // carrying on anyway. "go" is not removed, so a later hold that uses the same folder does not
  // wait.
  for (int32_t waited = 0; waited < timeout_ms_ && !base_->Exists(go); waited += kPollMs) {
    SleepMs(kPollMs);
  }
}

int32_t HoldFileSystem::Open(const std::string& name, OpenAccess access, OpenShare share,
                             RawFile** file) {
  *file = nullptr;
  // Counted before the wrapped open, so opens that fail are counted and listed too.
  Before(HoldOp::kOpen, name);
  RawFile* base = nullptr;
  int32_t rc = base_->Open(name, access, share, &base);
  if (rc != kErrOk) return rc;
  *file = new HoldFile(this, base, name);
  return kErrOk;
}

int32_t HoldFileSystem::CreateLike(const std::string& model, const std::string& name,
                                   RawFile** file, bool* owner_kept) {
  *file = nullptr;
  *owner_kept = true;
  Before(HoldOp::kCreate, name);
  RawFile* base = nullptr;
  int32_t rc = base_->CreateLike(model, name, &base, owner_kept);
  if (rc != kErrOk) return rc;
  *file = new HoldFile(this, base, name);
  return kErrOk;
}

int32_t HoldFileSystem::Remove(const std::string& name) {
  Before(HoldOp::kRemove, name);
  return base_->Remove(name);
}

int32_t HoldFileSystem::Rename(const std::string& old_name, const std::string& new_name) {
  Before(HoldOp::kRename, old_name, new_name);
  return base_->Rename(old_name, new_name);
}

int32_t HoldFileSystem::Link(const std::string& existing, const std::string& new_name) {
  Before(HoldOp::kLink, existing, new_name);
  // Counted and listed before failing, so the list shows the attempt even when links are off.
  if (!links) return kErrInvalidFunction;
  return base_->Link(existing, new_name);
}
