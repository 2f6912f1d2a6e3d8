// Fuzz target of the B-tree library.
//
// An input starting like an index file is opened as one (key length 12), as
// it is and again with its checksums made right so that the damage reaches
// the tree code; it is walked, searched and changed, and closed. Any other
// input is also read as a script of inserts, deletes, finds and walk steps on
// a new index with small pages, checked against a std::map: any difference
// aborts. Files live in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"
#include "btree/btfile.h"
#include "btree/qbt.h"

namespace {

constexpr int32_t kKeyLength = 12;
const char kIndexName[] = "FUZZ.I01";

class MemFile final : public RawFile {
 public:
  MemFile(std::vector<uint8_t>* bytes, int* opens) : bytes_(bytes), opens_(opens) { ++*opens_; }
  ~MemFile() override { --*opens_; }
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    if (static_cast<uint64_t>(offset) >= bytes_->size()) return kErrOk;
    size_t at = static_cast<size_t>(offset);
    *got = bytes_->size() - at < n ? bytes_->size() - at : n;
    std::memcpy(buf, bytes_->data() + at, *got);
    return kErrOk;
  }
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (offset < 0) return kErrNegativeSeek;
    // Index files of a fuzz run stay small; anything else is a runaway write.
    if (static_cast<uint64_t>(offset) + n > (uint64_t{64} << 20)) std::abort();
    size_t at = static_cast<size_t>(offset);
    if (bytes_->size() < at + n) bytes_->resize(at + n);
    std::memcpy(bytes_->data() + at, buf, n);
    return kErrOk;
  }
  int32_t Size(int64_t* size) override {
    *size = static_cast<int64_t>(bytes_->size());
    return kErrOk;
  }
  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    bytes_->resize(static_cast<size_t>(size));
    return kErrOk;
  }
  int32_t Sync() override { return kErrOk; }

 private:
  std::vector<uint8_t>* bytes_;
  int* opens_;
};

// A file system of one folder in memory, enough for the B-tree library.
class MemFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> files;

  int32_t Open(const std::string& name, OpenAccess access, OpenShare, RawFile** file) override {
    *file = nullptr;
    auto it = files.find(name);
    if (it == files.end()) {
      if (access == OpenAccess::kRead || access == OpenAccess::kReadWriteExisting)
        return kErrFileNotFound;
      it = files.emplace(name, std::vector<uint8_t>()).first;
    }
    if (opens_[name] > 0) return kErrSharingViolation;
    if (access == OpenAccess::kWriteTruncate) it->second.clear();
    *file = new MemFile(&it->second, &opens_[name]);
    return kErrOk;
  }
  bool Exists(const std::string& name) override { return files.count(name) != 0; }
  bool IsFolder(const std::string&) override { return false; }
  int32_t FileSize(const std::string& name, int64_t* size) override {
    auto it = files.find(name);
    *size = it == files.end() ? 0 : static_cast<int64_t>(it->second.size());
    return it == files.end() ? kErrFileNotFound : kErrOk;
  }
  int32_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = uint64_t{1} << 30;
    return kErrOk;
  }
  int32_t Remove(const std::string& name) override {
    return files.erase(name) ? kErrOk : kErrFileNotFound;
  }
  int32_t Rename(const std::string&, const std::string&) override { return kErrInvalidFunction; }
  int32_t CountFiles(const std::string&, int32_t* count) override {
    *count = static_cast<int32_t>(files.size());
    return kErrOk;
  }
  std::string TempPath() override { return std::string(); }
  std::string ExeName() override { return "FUZZ.EXE"; }
  std::string CurrentDir() override { return std::string(); }

 private:
  std::map<std::string, int> opens_;
};

// Installs a file system and the library settings for one run.
class RunSetup {
 public:
  RunSetup(FileSystem* fs, uint32_t page_size, size_t cache_bytes)
      : previous_fs_(CurrentFileSystem()), previous_(qbt::CurrentSettings()) {
    InstallFileSystem(fs);
    qbt::CurrentSettings().cache_bytes = cache_bytes;
    qbt::CurrentSettings().new_page_size = page_size;
    qbt::CurrentSettings().gather_new_keys = true;
  }
  ~RunSetup() {
    InstallFileSystem(previous_fs_ == PlatformFileSystem() ? nullptr : previous_fs_);
    qbt::CurrentSettings() = previous_;
  }
  RunSetup(const RunSetup&) = delete;
  RunSetup& operator=(const RunSetup&) = delete;

 private:
  FileSystem* previous_fs_;
  qbt::Settings previous_;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Puts right checksums into the header and every whole page. False when the
// input does not name a usable page size.
bool Reseal(std::vector<uint8_t>& bytes) {
  if (bytes.size() < qbt::kHdrUsed) return false;
  const uint32_t page_size = Get32Le(bytes.data() + qbt::kHdrPageSize);
  if (page_size < qbt::kMinPageSize || page_size > qbt::kMaxPageSize ||
      (page_size & (page_size - 1)) != 0) {
    return false;
  }
  for (size_t at = 0; at + page_size <= bytes.size(); at += page_size) {
    if (at == 0) {
      qbt::SealHeader(bytes.data(), page_size);
    } else {
      qbt::SealPage(bytes.data() + at, page_size);
    }
  }
  return true;
}

std::string KeyFrom(const uint8_t* p, size_t n) {
  std::string key(reinterpret_cast<const char*>(p), n < 12 ? n : 12);
  return key;
}

// Opens an index file made of bytes and uses it every way there is.
void RunFile(const std::vector<uint8_t>& bytes) {
  MemFileSystem fs;
  fs.files[kIndexName] = bytes;
  RunSetup setup(&fs, qbt::kDefaultPageSize, 0);  // the smallest cache
  int32_t handle = 0;
  int32_t status = 0;
  if (qBtOpen(kIndexName, kKeyLength, handle, status) != 0) {
    Check(handle == 0 && status != 0);
    return;
  }
  std::vector<std::string> seen;
  std::string key;
  int32_t value = 0;
  int32_t rc = qBtFirst(handle, key, value, status);
  std::string last;
  for (int steps = 0; rc == 0 && steps < 200000; ++steps) {
    Check(static_cast<int32_t>(key.size()) == kKeyLength);
    Check(last.empty() || last < std::string(key));
    last = key;
    if (seen.size() < 8 || steps % 97 == 0) seen.push_back(key);
    rc = qBtNext(handle, key, value, status);
  }
  Check(rc == 0 || rc == -1 || rc == status);
  for (const std::string& k : seen) qBtFind(handle, k, value, status);
  // Changes: keys seen in the file and keys made of the file's bytes.
  for (size_t i = 0; i < seen.size(); i += 2) qBtDelete(handle, seen[i], status);
  for (size_t i = 0; i + 12 <= bytes.size() && i < 64 * 12; i += 12) {
    qBtInsert(handle, KeyFrom(bytes.data() + i, 12), static_cast<int32_t>(i), status);
  }
  for (size_t i = 1; i < seen.size(); i += 2) qBtInsert(handle, seen[i], 7, status);
  rc = qBtFirst(handle, key, value, status);
  for (int steps = 0; rc == 0 && steps < 200000; ++steps) {
    rc = qBtNext(handle, key, value, status);
  }
  qBtKeyNbr(handle);
  qBtClose(handle);
  Check(handle == 0);
}

// One of 8192 keys, few enough that they meet again.
std::string ScriptKey(uint32_t n) {
  std::string key(12, 'K');
  key[9] = static_cast<char>(0x7E + ((n >> 11) & 3));
  key[10] = static_cast<char>((n >> 8) & 7);
  key[11] = static_cast<char>(n & 0xFF);
  return key;
}

// Reads bytes as operations on a new index with small pages and checks every
// result against a map. Two bytes an operation: 3 bits of kind, 13 of key.
// Runs of keys make trees of several levels and pages to evict.
void RunScript(const uint8_t* data, size_t size) {
  MemFileSystem fs;
  // The smallest cache, or room to gather some (256 of the 600 a run may
  // insert) or all of the first keys.
  const size_t cache[] = {0, 0, size_t{4} << 10, size_t{64} << 10};
  RunSetup setup(&fs, qbt::kMinPageSize, cache[size % 4]);
  int32_t handle = 0;
  int32_t status = 0;
  Check(qBtOpen(kIndexName, kKeyLength, handle, status) == 0);
  std::map<std::string, int32_t> model;
  bool walking = false;
  std::string walk_last;
  // A bounded number of keys per input keeps each run short: 600 keys in
  // pages of 512 bytes already make a tree of three levels when splits
  // leave pages half full, and a fuzzer gets far only at thousands of
  // inputs a second.
  uint32_t budget = 600;
  for (size_t i = 0; i + 2 <= size && budget > 0; i += 2) {
    const uint8_t op = data[i] >> 5;
    const uint32_t n = (static_cast<uint32_t>(data[i] & 0x1F) << 8) | data[i + 1];
    const uint32_t run = 32 + (data[i + 1] & 0x0F) * 32;
    const uint32_t keys = op == 2 || op == 4 ? run : 1;
    budget = budget > keys ? budget - keys : 0;
    const int32_t value = static_cast<int32_t>(i) - 1000;
    int32_t got = 0;
    std::string walk_key;
    switch (op) {
      case 0:
      case 1:
      case 2:
        for (uint32_t k = 0; k < keys; ++k) {
          const std::string key = ScriptKey(n + k);
          const int32_t rc = qBtInsert(handle, key, value, status);
          const bool fresh = model.emplace(key, value).second;
          Check(rc == (fresh ? 0 : -1) && status == 0);
        }
        break;
      case 3:
      case 4:
        for (uint32_t k = 0; k < keys; ++k) {
          const std::string key = ScriptKey(n + k);
          const int32_t rc = qBtDelete(handle, key, status);
          const bool present = model.erase(key) != 0;
          Check(rc == (present ? 0 : -1) && status == 0);
        }
        break;
      case 5: {
        const std::string key = ScriptKey(n);
        const int32_t rc = qBtFind(handle, key, got, status);
        auto it = model.find(key);
        Check(rc == (it != model.end() ? 0 : -1) && status == 0);
        if (it != model.end()) Check(got == it->second);
        break;
      }
      default: {
        const bool first = op == 6 && (data[i + 1] & 0x0F) == 0;
        const int32_t rc = first ? qBtFirst(handle, walk_key, got, status)
                                 : qBtNext(handle, walk_key, got, status);
        // qBtNext goes on after the key last delivered, whatever changed.
        auto it = first || !walking ? model.begin() : model.upper_bound(walk_last);
        Check(status == 0);
        if (it == model.end()) {
          Check(rc == -1);
          if (first) walking = false;
        } else {
          Check(rc == 0 && walk_key == it->first && got == it->second);
          walk_last = walk_key;
          walking = true;
        }
        break;
      }
    }
    Check(qBtKeyNbr(handle) == static_cast<int32_t>(model.size()));
  }
  Check(qBtClose(handle) == 0);
  // What was written must read back the same.
  Check(qBtOpen(kIndexName, kKeyLength, handle, status) == 0);
  std::string key;
  int32_t value = 0;
  int32_t rc = qBtFirst(handle, key, value, status);
  for (const auto& entry : model) {
    Check(rc == 0 && key == entry.first && value == entry.second);
    rc = qBtNext(handle, key, value, status);
  }
  Check(rc == -1 && status == 0);
  Check(qBtClose(handle) == 0);
}

}  // namespace

int FuzzBtreeOne(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  RunFile(bytes);
  if (size > 0 && data[0] == qbt::kMagic[0]) {
    if (Reseal(bytes)) RunFile(bytes);
  } else {
    RunScript(data, size);
  }
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzBtreeOne(data, size);
}
#endif
