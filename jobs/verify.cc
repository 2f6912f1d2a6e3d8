#include "jobs/verify.h"

#include <unordered_map>

#include "base/fs.h"
#include "base/vtfile.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/rebuildjob.h"

namespace {

struct VerifyScan final : ScanHooks {
  VerifyReport* report = nullptr;
  // Padded key -> record end of the record nearest the file's end.
  std::unordered_map<std::string, int32_t> first_seen;

  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) {
      ++report->deleted;
      return kErrOk;
    }
    ++report->kept;
    if (first_seen.emplace(PadKey(r.key), static_cast<int32_t>(r.end)).second) {
      report->rebuilt_length += r.length;
    } else {
      ++report->duplicate_keys;  // an older version: the rebuild leaves it behind
    }
    return kErrOk;
  }

  void Damage(int64_t offset, int64_t length, DamageKind kind) override {
    report->damage.push_back({offset, length, kind});
  }
};

void AddMismatch(VerifyReport& report, const std::string& key, int32_t in_index, int32_t in_data) {
  ++report.mismatch_count;
  if (report.mismatches.size() < kMaxListedMismatches) {
    report.mismatches.push_back({key, in_index, in_data});
  }
}

void CompareIndex(FileSystem& fs, VerifyReport& report,
                  std::unordered_map<std::string, int32_t>& expected) {
  if (!fs.Exists(report.index_file)) {
    report.index_code = kErrFileNotFound;
    return;
  }
  if (VtFileSize(fs, report.index_file) == 0) {
    // Opening it would write a new header: an empty file is no index.
    report.index_code = kErrFileCorrupt;
    return;
  }
  // Opened through the library like the job does; an index that exists is
  // never created or changed here (inserts are never made).
  int32_t handle = 0, status = 0;
  int32_t rc = qbt::Open(fs, report.index_file, static_cast<int32_t>(kKeySize), handle, status);
  if (rc != kErrOk || status > 0) {
    report.index_code = rc != kErrOk ? rc : status;
    qBtClose(handle);
    return;
  }
  std::string key;
  int32_t value = 0;
  rc = qBtFirst(handle, key, value, status);
  while (rc == kErrOk && status == 0) {
    ++report.index_keys;
    auto it = expected.find(key);
    if (it == expected.end()) {
      AddMismatch(report, key, value, 0);
    } else {
      if (it->second != value) AddMismatch(report, key, value, it->second);
      expected.erase(it);
    }
    rc = qBtNext(handle, key, value, status);
  }
  if (rc > 0 || status > 0) report.index_code = rc > 0 ? rc : status;
  qBtClose(handle);
  if (report.index_code == kErrOk) {
    for (const auto& [k, v] : expected) AddMismatch(report, k, 0, v);
  }
}

}  // namespace

int32_t VerifyDatabase(FileSystem& fs, const std::string& name, VerifyReport& report) {
  report = VerifyReport();
  report.data_file = DatabaseFileName(name, DbFile::kData);
  report.index_file = DatabaseFileName(report.data_file, DbFile::kIndex);
  int32_t handle = 0;
  int32_t rc = VtfOpen(fs, report.data_file, OpenAccess::kRead, OpenShare::kShared, handle);
  if (rc != kErrOk) return rc;
  report.data_length = VTFLOF(handle);
  report.index_length = VtFileSize(fs, report.index_file);
  if (report.data_length < 0) {
    VTFCLOSE(handle);
    return kErrReadFault;
  }
  if (report.data_length > kMaxDataFileSize) {
    VTFCLOSE(handle);
    return kErrFileTooLarge;
  }
  report.space_needed =
      2 * (static_cast<uint64_t>(report.index_length) + static_cast<uint64_t>(report.data_length));
  report.space_free = VtDiskFree(fs, report.data_file);
  report.low_space = report.space_needed >= report.space_free;
  report.space_refused = report.low_space && report.space_free < kLowSpaceFloor;

  VerifyScan scan;
  scan.report = &report;
  report.scan_code = ScanBackward(handle, report.data_length, scan);
  VTFCLOSE(handle);
  if (report.scan_code == kErrOk) CompareIndex(fs, report, scan.first_seen);
  return kErrOk;
}
