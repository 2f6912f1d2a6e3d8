#include "jobs/verify.h"

#include <unordered_map>

#include "base/fs.h"
#include "base/vtfile.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/rebuildjob.h"

namespace {

struct VerifyScan final : ScanHooks {
  explicit VerifyScan(VerifyReport* r) : report(r), map(r->data_length) {}
  VerifyReport* report = nullptr;
  DataMapBuilder map;
  // Padded key -> record end of the record nearest the file's end.
  std::unordered_map<std::string, int32_t> first_seen;

  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) {
      ++report->deleted;
      map.Add(r.start, r.end - r.start, MapKind::kDeleted);
      return kErrOk;
    }
    ++report->kept;
    if (first_seen.emplace(PadKey(r.key), static_cast<int32_t>(r.end)).second) {
      report->rebuilt_length += r.length;
      map.Add(r.start, r.end - r.start, MapKind::kLive);
    } else {
      ++report->duplicate_keys;  // an older version: the rebuild leaves it behind
      map.Add(r.start, r.end - r.start, MapKind::kOlder);
    }
    return kErrOk;
  }

  void Damage(int64_t offset, int64_t length, DamageKind kind) override {
    report->damage.push_back({offset, length, kind});
    map.Add(offset, length, MapKind::kDamage);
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
  if (FileLength(fs, report.index_file) == 0) {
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

int32_t VerifyDatabase(const JobEnv& env, const std::string& name, VerifyReport& report) {
  FileSystem& fs = env.fs;
  report = VerifyReport();
  const DatabaseNames names = FindDatabaseNames(fs, name);
  report.data_file = names.data;
  report.index_file = names.index;
  // What an interrupted job or library operation left is settled first, as
  // every command of the database does, so that the report tells of the
  // database as its next job finds it.
  if (fs.Exists(JournalName(report.data_file))) {
    BufferedFile locked;
    int32_t rc = LockDataFileWaiting(env, report.data_file, locked);
    Settled settled = Settled::kWhole;
    if (rc == kErrOk) rc = SettleJournal(fs, report.data_file, locked, &settled);
    if (rc != kErrOk) return rc;
  }
  BufferedFile data;
  int32_t rc = data.Open(fs, report.data_file, OpenAccess::kRead, OpenShare::kShared);
  if (rc != kErrOk) return rc;
  report.data_length = data.Length();
  report.index_length = FileLength(fs, report.index_file);
  if (report.data_length < 0) return kErrReadFault;
  if (report.data_length > kMaxDataFileSize) return kErrFileTooLarge;
  const uint64_t free = FreeBytes(fs, report.data_file);

  VerifyScan scan(&report);
  report.scan_code = ScanBackward(data, report.data_length, scan);
  data.Close();
  report.map = scan.map.map();
  // What the rebuild would need and do, decided as the rebuild decides.
  int64_t damaged = 0;
  for (const DamagedStretch& d : report.damage) damaged += d.length;
  const SpacePlan plan =
      PlanRebuildSpace(report.data_length, report.index_length, damaged,
                       static_cast<int64_t>(report.damage.size()), free, env.sort_budget);
  report.space_needed = plan.needed;
  report.space_free = plan.free;
  report.low_space = plan.low_space;
  report.space_refused = plan.refused;
  if (report.scan_code == kErrOk) CompareIndex(fs, report, scan.first_seen);
  return kErrOk;
}
