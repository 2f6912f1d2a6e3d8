// Fuzz target: the members of a library whose data file is the input. The
// file is re-indexed, then every member is listed and extracted, one file is
// added and one member deleted, and one more file is added under a name and
// with a modification time taken from the input's first bytes. Whatever the
// records hold, every listed time lies within what a member keeps,
// extraction writes either the listed number of bytes or nothing, the file
// added comes back under the name it was added with, and the library stays
// consistent: a rebuild afterwards keeps exactly the members the index
// names.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/vttext.h"
#include "btree/btfile.h"
#include "jobs/jobdisplay.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "tests/support/memfs.h"

namespace {

struct QuietDisplay final : JobDisplay {
  void Progress(int32_t) override {}
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t) override {}
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The times a member keeps (jobs/member.cc): 1601-01-01 00:00:00 to
// 9999-12-31 23:59:59.9999999 UTC.
constexpr int64_t kLatestTime = 2650467743999999999;

bool TimeInRange(int64_t t) { return t >= 0 && t <= kLatestTime; }

// A file named and timed by the input's first bytes (length, name, then
// eight bytes of time), added: refused as a name or a file, or listed under
// its key with its time within range, and extracted under its own name.
void AddNamedAndTimed(MemoryFileSystem& fs, const char* lib, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t length = 1 + data[0] % 12;
  if (size < 1 + length) return;
  const std::string name(reinterpret_cast<const char*>(data + 1), length);
  if (name.find('\0') != std::string::npos || fs.Exists(name)) return;
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && 1 + length + i < size; ++i) {
    bits |= static_cast<uint64_t>(data[1 + length + i]) << (8 * i);
  }
  const int64_t time = static_cast<int64_t>(bits);
  const std::string content = "a member named and timed by the fuzzer";
  fs.Put(name, content);
  fs.times[name] = std::make_shared<int64_t>(time);
  if (qBtMmLib(lib, name.c_str(), kMemberAdd) != 0) return;
  std::vector<MemberInfo> members;
  Check(qBtMmList(lib, members) == 0);
  // A "\" or "/" in the name ends a folder part: the member is named by the
  // rest.
  const size_t cut = name.find_last_of("\\/");
  const std::string key = AsciiUpper(cut == std::string::npos ? name : name.substr(cut + 1));
  bool listed = false;
  for (const MemberInfo& m : members) {
    if (m.key != key) continue;
    listed = true;
    const int64_t kept = time < 0 ? 0 : time > kLatestTime ? kLatestTime : time;
    Check(m.code == 0 && m.modified == kept && m.size == static_cast<int64_t>(content.size()));
  }
  Check(listed);
  fs.Remove(name);
  const std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
  if (qBtMmLib(lib, (folder + key).c_str(), kMemberExtract) == 0) Check(fs.Get(name) == content);
}

std::set<std::string> Keys(const char* library) {
  std::vector<MemberInfo> members;
  std::set<std::string> keys;
  if (qBtMmList(library, members) != 0) return keys;
  for (const MemberInfo& m : members) keys.insert(m.key);
  return keys;
}

}  // namespace

int FuzzMemberOne(const uint8_t* data, size_t size) {
  // A small page cache and sort budget: what a fuzzer's small files need,
  // without the large tables a real job's budget sets up for every input.
  qbt::CurrentSettings().cache_bytes = 64 * 1024;
  MemoryFileSystemGuard mem;
  const char* lib = "QRN100.B01";
  mem.fs.Put(lib, std::string(reinterpret_cast<const char*>(data), size));
  QuietDisplay display;
  SetJobDisplay(&display);
  UiText().assign(6, std::string());
  UiText()[5] = "QRN";
  JobEnv env{mem.fs, display, "QRN", ""};
  env.sort_budget = 32 * 1024;
  if (RebuildJob(env, lib, kModeReindex, 0) != 0) {
    SetJobDisplay(nullptr);
    return 0;
  }
  std::vector<MemberInfo> members;
  const int32_t listed = qBtMmList(lib, members);
  if (listed == kErrNotLibrary) {
    // Records that are not members: every operation refuses the library as
    // no library, and leaves it as it is.
    const std::string before = mem.fs.Get(lib);
    mem.fs.Put("NEW.TXT", "a member added by the fuzzer");
    Check(qBtMmLib(lib, "NEW.TXT", kMemberAdd) == kErrNotLibrary);
    Check(qBtMmCheck(lib) == kErrNotLibrary);
    Check(mem.fs.Get(lib) == before);
    SetJobDisplay(nullptr);
    return 0;
  }
  Check(listed == 0);
  for (const MemberInfo& m : members) Check(TimeInRange(m.modified));
  // Keys holding a zero byte cannot be named through the zero-terminated
  // interface; the application refuses them before it.
  auto nameable = [](const MemberInfo& m) { return m.key.find('\0') == std::string::npos; };
  for (const MemberInfo& m : members) {
    if (!nameable(m)) continue;
    const size_t files_before = mem.fs.files.size();
    const int32_t rc = qBtMmLib(lib, m.key.c_str(), kMemberExtract);
    if (rc == 0) {
      Check(m.code == 0);
      bool found = false;  // the written file: its stored name may differ in case
      for (const auto& f : mem.fs.files) {
        if (f.second->size() == static_cast<size_t>(m.size) && f.first != lib) found = true;
      }
      Check(found);
    } else {
      Check(mem.fs.files.size() == files_before);  // nothing left behind
    }
  }
  mem.fs.Put("NEW.TXT", "a member added by the fuzzer");
  const bool added = qBtMmLib(lib, "NEW.TXT", kMemberAdd) == 0;
  std::set<std::string> expected = Keys(lib);
  if (added) Check(expected.count("NEW.TXT") == 1);
  if (!members.empty() && nameable(members.front()) &&
      qBtMmLib(lib, members.front().key.c_str(), kMemberDelete) == 0) {
    expected.erase(members.front().key);
    Check(Keys(lib) == expected);
  }
  AddNamedAndTimed(mem.fs, lib, data, size);
  expected = Keys(lib);
  if (RebuildJob(env, lib, kModeRebuild, 0) == 0) Check(Keys(lib) == expected);
  SetJobDisplay(nullptr);
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberOne(data, size);
}
#endif
