// A file system for tests that fails a chosen call and reports a chosen free
// space, over the platform's own.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/fs.h"
#include "tests/support/wrapfs.h"

// kTime: reading or setting a file's modification time.
enum class FaultOp { kOpen, kRead, kWrite, kCut, kSync, kRename, kRemove, kTime };

struct FaultFileSystem final : WrappingFileSystem {
  FaultFileSystem();
  ~FaultFileSystem() override;

  // Fails the nth call (1-based, counted from now) of op with code.
  void FailNth(FaultOp op, int n, int32_t code);
  // Fails every call of op from the nth on.
  void FailFrom(FaultOp op, int n, int32_t code);
  void Reset();
  int Count(FaultOp op) const;
  bool Fired() const { return fired_; }

  std::optional<uint64_t> free_space;  // reported by DiskFree when set
  // Names whose Open fails with this code (as if another program held them).
  std::map<std::string, int32_t> locked;
  int locked_failures_left = 0;  // how many opens of a locked name fail; < 0 = all

  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override;
  int32_t DiskFree(const std::string& name, uint64_t* bytes) override;
  int32_t Remove(const std::string& name) override;
  int32_t Rename(const std::string& old_name, const std::string& new_name) override;
  // Fails as a rename would.
  int32_t Link(const std::string& existing, const std::string& new_name) override;
  // Counts as an open (FaultOp::kOpen), and a locked name fails it as well.
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override;

  // Used by the wrapped files.
  int32_t Check(FaultOp op);

 private:
  // The faults an open or a creation meets: a locked name, then kOpen.
  int32_t CheckOpen(const std::string& name);
  struct Plan {
    int count = 0;
    int fail_at = 0;  // 0 = never
    bool onwards = false;
    int32_t code = 0;
  };
  std::map<FaultOp, Plan> plans_;
  bool fired_ = false;
};

// Installs a file system for the guard's lifetime.
struct FileSystemGuard {
  explicit FileSystemGuard(FileSystem* fs) { InstallFileSystem(fs); }
  ~FileSystemGuard() { InstallFileSystem(nullptr); }
};
