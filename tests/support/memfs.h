// An in-memory file system for fuzzers and fast tests. Names are plain keys:
// no folders.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/fs.h"

struct MemoryFileSystem final : FileSystem {
  std::map<std::string, std::shared_ptr<std::string>> files;
  // Modification times (ModifiedTime's count), kept apart from the bytes so
  // that files and Put stay plain; a file without an entry has time 0.
  std::map<std::string, std::shared_ptr<int64_t>> times;
  uint64_t free_space = uint64_t(1) << 40;
  int64_t max_file_size = int64_t(1) << 31;  // writes beyond fail with 112

  // Identities: each file (each shared contents) gets the next number when
  // it is made by Put, or when first asked for if placed in files directly;
  // a rename carries it, as it carries the contents.
  struct Ident {
    std::weak_ptr<std::string> file;
    uint64_t number;
  };
  std::map<const std::string*, Ident> ids;
  uint64_t last_id = 0;
  uint64_t IdOf(const std::shared_ptr<std::string>& file);

  void Put(const std::string& name, const std::string& bytes) {
    files[name] = std::make_shared<std::string>(bytes);
    IdOf(files[name]);
  }
  std::string Get(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? std::string() : *it->second;
  }

  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override;
  bool Exists(const std::string& name) override { return files.count(name) != 0; }
  bool IsFolder(const std::string&) override { return false; }
  int32_t FileSize(const std::string& name, int64_t* size) override;
  int32_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = free_space;
    return kErrOk;
  }
  int32_t Remove(const std::string& name) override {
    times.erase(name);
    return files.erase(name) ? kErrOk : kErrFileNotFound;
  }
  int32_t Rename(const std::string& old_name, const std::string& new_name) override;
  int32_t Link(const std::string& existing, const std::string& new_name) override {
    auto it = files.find(existing);
    if (it == files.end()) return kErrFileNotFound;
    if (files.count(new_name)) return kErrFileExists;
    files[new_name] = it->second;
    if (times.count(existing)) times[new_name] = times[existing];
    return kErrOk;
  }
  int32_t CountFiles(const std::string& mask, int32_t* count) override;
  int32_t Identity(const std::string& name, FileId* id) override;
  bool IsPlainFile(const std::string& name) override { return Exists(name); }
  int32_t RealName(const std::string& name, std::string* real) override {
    *real = name;
    return Exists(name) ? kErrOk : kErrFileNotFound;
  }
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override {
    *file = nullptr;
    *owner_kept = true;
    if (!Exists(model)) return kErrFileNotFound;
    return Open(name, OpenAccess::kCreateNew, OpenShare::kExclusive, file);
  }
  std::string TempPath() override { return std::string(); }
  std::string ExeName() override { return "qrn"; }
  std::string CurrentDir() override { return std::string(); }
};

// Installs a fresh in-memory file system for the guard's lifetime.
struct MemoryFileSystemGuard {
  MemoryFileSystemGuard() { InstallFileSystem(&fs); }
  ~MemoryFileSystemGuard() { InstallFileSystem(nullptr); }
  MemoryFileSystem fs;
};
