// A file system that passes every call on to another one: the base of the
// test file systems that watch, fail or hold some of the calls.
#pragma once

#include <string>

#include "base/fs.h"

// Each override forwards its call and arguments to base_ unchanged, so a subclass overrides only
// the calls it watches, fails or holds, and can still reach the underlying system through base_.
// The wrapper does not decide anything itself: every result, error code and file it hands back is
// the one the wrapped file system gave.
struct WrappingFileSystem : FileSystem {
  explicit WrappingFileSystem(FileSystem* base) : base_(base) {}

  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    return base_->Open(name, access, share, file);
  }
  bool Exists(const std::string& name) override { return base_->Exists(name); }
  bool IsFolder(const std::string& name) override { return base_->IsFolder(name); }
  int32_t FileSize(const std::string& name, int64_t* size) override {
    return base_->FileSize(name, size);
  }
  int32_t DiskFree(const std::string& name, uint64_t* bytes) override {
    return base_->DiskFree(name, bytes);
  }
  int32_t Remove(const std::string& name) override { return base_->Remove(name); }
  int32_t SyncFolder(const std::string& name) override { return base_->SyncFolder(name); }
  int32_t Rename(const std::string& old_name, const std::string& new_name) override {
    return base_->Rename(old_name, new_name);
  }
  int32_t Link(const std::string& existing, const std::string& new_name) override {
    return base_->Link(existing, new_name);
  }
  int32_t CountFiles(const std::string& mask, int32_t* count) override {
    return base_->CountFiles(mask, count);
  }
  int32_t Identity(const std::string& name, FileId* id) override {
    return base_->Identity(name, id);
  }
  bool IsPlainFile(const std::string& name) override { return base_->IsPlainFile(name); }
  int32_t RealName(const std::string& name, std::string* real) override {
    return base_->RealName(name, real);
  }
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override {
    return base_->CreateLike(model, name, file, owner_kept);
  }
  std::string TempPath() override { return base_->TempPath(); }
  std::string ExeName() override { return base_->ExeName(); }
  std::string CurrentDir() override { return base_->CurrentDir(); }

 protected:
  // Never checked for null and dereferenced by every call, so it must point to a file system that
  // outlives this one.
  FileSystem* base_;
};
