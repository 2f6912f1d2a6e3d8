/*
 * Wraps the platform file system and fails chosen calls on demand: each guarded call asks Check
 * for its kind of operation, which counts the call and returns either the planned error code or
 * kErrOk. Opened files are wrapped in FaultFile, so reads, writes, cuts, syncs and time calls on
 * them are counted and failed through the same owner. Open and CreateLike first go through
 * CheckOpen, where a locked name can fail the call before it is counted as kOpen. Plans and counts
 * last until Reset.
 */
#include "tests/support/faultfs.h"

#include <memory>

namespace {

// Keeps a raw pointer to its owner for every check, so the FaultFileSystem must outlive each file
// it opened; Size and Identity pass straight through and are never counted or failed.
struct FaultFile final : RawFile {
  FaultFile(FaultFileSystem* owner, RawFile* base) : owner_(owner), base_(base) {}
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (int32_t rc = owner_->Check(FaultOp::kRead)) return rc;
    return base_->ReadAt(offset, buf, n, got);
  }
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (int32_t rc = owner_->Check(FaultOp::kWrite)) return rc;
    return base_->WriteAt(offset, buf, n);
  }
  int32_t Size(int64_t* size) override { return base_->Size(size); }
  int32_t Truncate(int64_t size) override {
    if (int32_t rc = owner_->Check(FaultOp::kCut)) return rc;
    return base_->Truncate(size);
  }
  int32_t Sync() override {
    if (int32_t rc = owner_->Check(FaultOp::kSync)) return rc;
    return base_->Sync();
  }
  int32_t ModifiedTime(int64_t* time) override {
    *time = 0;
    if (int32_t rc = owner_->Check(FaultOp::kTime)) return rc;
    return base_->ModifiedTime(time);
  }
  int32_t SetModifiedTime(int64_t time) override {
    if (int32_t rc = owner_->Check(FaultOp::kTime)) return rc;
    return base_->SetModifiedTime(time);
  }
  int32_t Identity(FileId* id) override { return base_->Identity(id); }

 private:
  FaultFileSystem* owner_;
  std::unique_ptr<RawFile> base_;
};

}  // namespace

FaultFileSystem::FaultFileSystem() : WrappingFileSystem(PlatformFileSystem()) {}
FaultFileSystem::~FaultFileSystem() = default;

// Restarts the count of op, so n counts from this call on; an n of zero or below never fires. For
// example, FailNth(kWrite, 3, code) lets writes 1 and 2 through, fails write 3 and passes write 4
// and later.
void FaultFileSystem::FailNth(FaultOp op, int n, int32_t code) {
  Plan& p = plans_[op];
  p.count = 0;
  p.fail_at = n;
  p.onwards = false;
  p.code = code;
}

void FaultFileSystem::FailFrom(FaultOp op, int n, int32_t code) {
  FailNth(op, n, code);
  // With the same arguments, FailFrom fails writes 3, 4, 5 and every later one.
  plans_[op].onwards = true;
}

void FaultFileSystem::Reset() {
  // Drops the counts along with the plans, so Count reads 0 for every op afterwards.
  plans_.clear();
  fired_ = false;
}

int FaultFileSystem::Count(FaultOp op) const {
  auto it = plans_.find(op);
  return it == plans_.end() ? 0 : it->second.count;
}

int32_t FaultFileSystem::Check(FaultOp op) {
  // operator[] creates an empty plan for an op that has none, so every call is counted even when
  // no fault is set.
  Plan& p = plans_[op];
  ++p.count;
  if (p.fail_at > 0 && (p.count == p.fail_at || (p.onwards && p.count > p.fail_at))) {
    fired_ = true;
    return p.code;
  }
  return kErrOk;
}

int32_t FaultFileSystem::CheckOpen(const std::string& name) {
  auto lock = locked.find(name);
  // A locked name fails while locked_failures_left is nonzero. A positive value counts down to
  // zero; a negative one never changes, so every open of that name fails. Such a failure is not
  // counted as kOpen.
  if (lock != locked.end() && locked_failures_left != 0) {
    if (locked_failures_left > 0) --locked_failures_left;
    return lock->second;
  }
  return Check(FaultOp::kOpen);
}

int32_t FaultFileSystem::Open(const std::string& name, OpenAccess access, OpenShare share,
                              RawFile** file) {
  *file = nullptr;
  if (int32_t rc = CheckOpen(name)) return rc;
  RawFile* base = nullptr;
  int32_t rc = base_->Open(name, access, share, &base);
  if (rc != kErrOk) return rc;
  *file = new FaultFile(this, base);
  return kErrOk;
}

int32_t FaultFileSystem::CreateLike(const std::string& model, const std::string& name,
                                    RawFile** file, bool* owner_kept) {
  *file = nullptr;
  *owner_kept = true;
  if (int32_t rc = CheckOpen(name)) return rc;
  RawFile* base = nullptr;
  int32_t rc = base_->CreateLike(model, name, &base, owner_kept);
  if (rc != kErrOk) return rc;
  *file = new FaultFile(this, base);
  return kErrOk;
}

int32_t FaultFileSystem::DiskFree(const std::string& name, uint64_t* bytes) {
  // When free_space is set, DiskFree reports it for every name and never asks the wrapped file
  // system.
  if (free_space) {
    *bytes = *free_space;
    return kErrOk;
  }
  return base_->DiskFree(name, bytes);
}

int32_t FaultFileSystem::Remove(const std::string& name) {
  if (int32_t rc = Check(FaultOp::kRemove)) return rc;
  return base_->Remove(name);
}

int32_t FaultFileSystem::Link(const std::string& existing, const std::string& new_name) {
  // Link uses the kRename plan and count, so a plan for renames also fails links, and links
  // advance the rename count.
  if (int32_t rc = Check(FaultOp::kRename)) return rc;
  return base_->Link(existing, new_name);
}

int32_t FaultFileSystem::Rename(const std::string& old_name, const std::string& new_name) {
  if (int32_t rc = Check(FaultOp::kRename)) return rc;
  return base_->Rename(old_name, new_name);
}
