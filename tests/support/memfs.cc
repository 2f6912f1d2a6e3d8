/*
 * Keeps files as shared strings in the files table, with their modification times in a parallel
 * times table, both keyed by name. An open MemoryFile holds the same shared pointers, so its
 * writes land in the table at once, outlive the handle and follow the file through a rename. File
 * numbers come from IdOf, which ties each number to the string object rather than to the name.
 * Share modes are ignored, and max_file_size caps every write and truncation with kErrDiskFull.
 */
#include "tests/support/memfs.h"

#include <cstring>
#include <iterator>

namespace {

struct MemoryFile final : RawFile {
  MemoryFile(std::shared_ptr<std::string> bytes, std::shared_ptr<int64_t> time, int64_t max,
             uint64_t id)
      : b(std::move(bytes)), t(std::move(time)), max_size(max), number(id) {}
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    // Reading at or past the end succeeds with nothing read. A read that runs past the end is cut
    // short: with size 10, offset 8 and n 5, *got is 2.
    if (static_cast<uint64_t>(offset) >= b->size()) return kErrOk;
    size_t avail = b->size() - static_cast<size_t>(offset);
    *got = n < avail ? n : avail;
    std::memcpy(buf, b->data() + offset, *got);
    return kErrOk;
  }
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (offset < 0) return kErrNegativeSeek;
    // A write whose end passes max_size fails as a whole: with a cap of 100, writing 20 bytes at
    // offset 90 is refused. A write past the end grows the string, and resize fills any gap with
    // zero bytes.
    if (offset + static_cast<int64_t>(n) > max_size) return kErrDiskFull;
    size_t end = static_cast<size_t>(offset) + n;
    if (b->size() < end) b->resize(end);
    std::memcpy(&(*b)[static_cast<size_t>(offset)], buf, n);
    return kErrOk;
  }
  int32_t Size(int64_t* size) override {
    *size = static_cast<int64_t>(b->size());
    return kErrOk;
  }
  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    if (size > max_size) return kErrDiskFull;
    b->resize(static_cast<size_t>(size));
    return kErrOk;
  }
  int32_t Sync() override { return kErrOk; }
  int32_t ModifiedTime(int64_t* time) override {
    *time = *t;
    return kErrOk;
  }
  int32_t SetModifiedTime(int64_t time) override {
    *t = time;
    return kErrOk;
  }
  int32_t Identity(FileId* id) override {
    id->volume = 1;
    id->file = number;
    id->known = true;
    return kErrOk;
  }
  std::shared_ptr<std::string> b;
  std::shared_ptr<int64_t> t;
  int64_t max_size;
  uint64_t number;
};

}  // namespace

int32_t MemoryFileSystem::Open(const std::string& name, OpenAccess access, OpenShare,
                               RawFile** file) {
  *file = nullptr;
  if (name.empty()) return kErrFileNotFound;
  auto it = files.find(name);
  // kRead and kReadWriteExisting need the file to exist; kWriteTruncate always empties it;
  // kReadWrite creates it when it is missing; kCreateNew fails on an existing name.
  switch (access) {
    case OpenAccess::kRead:
    case OpenAccess::kReadWriteExisting:
      if (it == files.end()) return kErrFileNotFound;
      break;
    case OpenAccess::kWriteTruncate:
      Put(name, std::string());
      break;
    case OpenAccess::kReadWrite:
      if (it == files.end()) Put(name, std::string());
      break;
    case OpenAccess::kCreateNew:
      if (it != files.end()) return kErrFileExists;
      Put(name, std::string());
      break;
    default:
      return kErrInvalidParameter;
  }
  auto& time = times[name];
  // A new or emptied file starts with time 0; otherwise the existing shared time is kept, so all
  // open handles agree on it.
  if (!time || access == OpenAccess::kWriteTruncate || access == OpenAccess::kCreateNew) {
    time = std::make_shared<int64_t>(0);
  }
  *file = new MemoryFile(files[name], time, max_file_size, IdOf(files[name]));
  return kErrOk;
}

uint64_t MemoryFileSystem::IdOf(const std::shared_ptr<std::string>& file) {
  auto it = ids.find(file.get());
  // The table is keyed by the string's address. The weak-pointer check gives a later file that
  // reuses a dead file's address a fresh number instead of the old one.
  if (it != ids.end() && it->second.file.lock() == file) return it->second.number;
  // Forget the files that are gone now and then, so that the table stays
  // about as large as the set of files.
  if (ids.size() > 2 * files.size() + 64) {
    // With 10 files, pruning starts once the table holds more than 84 entries.
    for (auto gone = ids.begin(); gone != ids.end();) {
      gone = gone->second.file.expired() ? ids.erase(gone) : std::next(gone);
    }
  }
  ids[file.get()] = Ident{file, ++last_id};
  return last_id;
}

int32_t MemoryFileSystem::Identity(const std::string& name, FileId* id) {
  *id = FileId();
  auto it = files.find(name);
  if (it == files.end()) return kErrFileNotFound;
  id->volume = 1;
  id->file = IdOf(it->second);
  id->known = true;
  return kErrOk;
}

int32_t MemoryFileSystem::FileSize(const std::string& name, int64_t* size) {
  auto it = files.find(name);
  *size = 0;
  if (it == files.end()) return kErrFileNotFound;
  *size = static_cast<int64_t>(it->second->size());
  return kErrOk;
}

int32_t MemoryFileSystem::Rename(const std::string& old_name, const std::string& new_name) {
  auto it = files.find(old_name);
  if (it == files.end()) return kErrFileNotFound;
  auto bytes = it->second;
  files.erase(it);
  // Replaces any file already named new_name.
  files[new_name] = bytes;
  auto time = times.find(old_name);
  if (time != times.end()) {
    times[new_name] = time->second;
    times.erase(old_name);
  } else {
    // When the old name has no time, any stale time under new_name is dropped, so the next open
    // starts the file at time 0.
    times.erase(new_name);
  }
  return kErrOk;
}

int32_t MemoryFileSystem::CountFiles(const std::string& mask, int32_t* count) {
  *count = 0;
  for (const auto& f : files) {
    // Only names in the files table are matched, so an empty table gives a count of 0 with kErrOk.
    if (WildcardMatch(mask.c_str(), f.first.c_str())) ++*count;
  }
  return kErrOk;
}
