// Fuzz target: the members of a library whose data file is the input. The
// file is re-indexed, then every member is listed and extracted, one file is
// added and one member deleted. Whatever the records hold, extraction writes
// either the listed number of bytes or nothing, and the library stays
// consistent: a rebuild afterwards keeps exactly the members the index
// names.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "btree/member.h"
#include "engine/vttext.h"
#include "rebuild/jobdisplay.h"
#include "rebuild/rebuildjob.h"
#include "tests/memfs.h"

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

std::set<std::string> Keys(const char* library) {
  std::vector<MemberInfo> members;
  std::set<std::string> keys;
  if (qBtMmList(library, members) != 0) return keys;
  for (const MemberInfo& m : members) keys.insert(m.key);
  return keys;
}

}  // namespace

int FuzzMemberOne(const uint8_t* data, size_t size) {
  MemoryFileSystemGuard mem;
  const char* lib = "QRN100.B01";
  mem.fs.Put(lib, std::string(reinterpret_cast<const char*>(data), size));
  QuietDisplay display;
  SetJobDisplay(&display);
  UiText().assign(6, std::string());
  UiText()[5] = "QRN";
  std::string path = lib;
  if (RebuildJob(path, kModeReindex, 0) != 0) {
    SetJobDisplay(nullptr);
    return 0;
  }
  std::vector<MemberInfo> members;
  Check(qBtMmList(lib, members) == 0);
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
  expected = Keys(lib);
  if (RebuildJob(path, kModeRebuild, 0) == 0) Check(Keys(lib) == expected);
  SetJobDisplay(nullptr);
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberOne(data, size);
}
#endif
