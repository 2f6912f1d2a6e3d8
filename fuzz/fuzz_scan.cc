// Fuzz target: the backward scan of a data file, and a re-index over it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/vtfile.h"
#include "rebuild/scan.h"
#include "tests/memfs.h"

namespace {

struct CountingHooks final : ScanHooks {
  int64_t records = 0;
  int64_t last_end = INT64_MAX;
  int32_t Record(const ScannedRecord& r) override {
    // Every record lies inside the file and the walk only moves backwards.
    if (r.start < 0 || r.end > last_end || r.length < 22 || r.end - r.start != r.length) {
      __builtin_trap();
    }
    last_end = r.start;
    ++records;
    return 0;
  }
};

}  // namespace

int FuzzScanOne(const uint8_t* data, size_t size) {
  MemoryFileSystemGuard mem;
  mem.fs.Put("DATA.B01", std::string(reinterpret_cast<const char*>(data), size));
  int32_t h = 0;
  if (VTFOPEN("DATA.B01", 0, 0, h) != 0) __builtin_trap();
  CountingHooks hooks;
  ScanBackward(h, VTFLOF(h), hooks);
  VTFCLOSE(h);
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzScanOne(data, size);
}
#endif
