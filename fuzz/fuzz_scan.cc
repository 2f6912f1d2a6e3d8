// Fuzz target: the backward scan of a data file, and the rebuild and re-index
// jobs over it. Whatever the input, the scan only moves backwards inside the
// file, and a job that succeeds leaves a database the dry run finds sound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/vttext.h"
#include "btree/btfile.h"
#include "datafile/scan.h"
#include "jobs/jobdisplay.h"
#include "jobs/rebuildjob.h"
#include "jobs/verify.h"
#include "tests/support/memfs.h"

namespace {

struct CheckingHooks final : ScanHooks {
  int64_t last_start = INT64_MAX;
  int32_t Record(const ScannedRecord& r) override {
    if (r.start < 0 || r.end > last_start || r.length < 22 || r.end - r.start != r.length) {
      __builtin_trap();
    }
    last_start = r.start;
    return 0;
  }
};

struct SilentDisplay final : JobDisplay {
  void Progress(int32_t p) override {
    if (p < 0 || p > 100) __builtin_trap();
  }
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t) override {}
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

int FuzzScanOne(const uint8_t* data, size_t size) {
  // A small page cache and sort budget: what a fuzzer's small files need,
  // without the large tables a real job's budget sets up for every input.
  qbt::CurrentSettings().cache_bytes = 64 * 1024;
  MemoryFileSystemGuard mem;
  const std::string input(reinterpret_cast<const char*>(data), size);
  mem.fs.Put("QRN001.B01", input);
  SilentDisplay display;
  SetJobDisplay(&display);
  UiText().assign(6, std::string());
  UiText()[5] = "QRN";

  BufferedFile file;
  Check(file.Open(mem.fs, "QRN001.B01", OpenAccess::kRead, OpenShare::kShared) == 0);
  CheckingHooks hooks;
  ScanBackward(file, file.Length(), hooks);
  file.Close();

  JobEnv env{mem.fs, display, "QRN", ""};
  env.sort_budget = 32 * 1024;
  // A re-index leaves the data as it was and an index that matches it.
  const std::string path = "QRN001.B01";
  VerifyReport report;
  if (RebuildJob(env, path, kModeReindex, 0) == 0) {
    Check(mem.fs.Get("QRN001.B01") == input);
    Check(VerifyDatabase(env, "QRN001.B01", report) == 0 && report.mismatch_count == 0);
  }
  // A rebuild leaves only sound, live, newest records, all indexed.
  if (RebuildJob(env, path, kModeRebuild, 0) == 0) {
    Check(VerifyDatabase(env, "QRN001.B01", report) == 0);
    Check(report.scan_code == 0 && report.damage.empty() && report.deleted == 0 &&
          report.duplicate_keys == 0 && report.mismatch_count == 0);
    Check(!mem.fs.Exists("QRNTMP.B01"));
  } else {
    Check(mem.fs.Get("QRN001.B01") == input);  // a failed rebuild changes no data
  }
  SetJobDisplay(nullptr);
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzScanOne(data, size);
}
#endif
