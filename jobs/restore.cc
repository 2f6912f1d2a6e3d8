#include "jobs/restore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/fs.h"
#include "base/vtfile.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "datafile/scan.h"
#include "jobs/dbjob.h"

namespace {

constexpr int32_t kEnough = -2;  // ends a scan that has seen what it needs

struct Span {
  int64_t start;
  int64_t length;
  bool deleted;
};

struct CollectSpans final : ScanHooks {
  std::vector<Span> spans;  // in scan order: from the file's end backwards
  size_t limit = SIZE_MAX;
  int64_t damaged = 0;
  int32_t Record(const ScannedRecord& r) override {
    spans.push_back({r.start, r.length, r.deleted});
    return spans.size() >= limit ? kEnough : kErrOk;
  }
  void Damage(int64_t, int64_t length, DamageKind) override { damaged += length; }
};

bool SameBytes(BufferedFile& a, const Span& sa, BufferedFile& b, const Span& sb,
               std::vector<char>& ba, std::vector<char>& bb) {
  if (sa.length != sb.length || sa.deleted || sb.deleted) return false;
  for (int64_t at = 0; at < sa.length;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(sa.length - at, ba.size()));
    if (a.Read(sa.start + at, ba.data(), n) != kErrOk) return false;
    if (b.Read(sb.start + at, bb.data(), n) != kErrOk) return false;
    if (std::memcmp(ba.data(), bb.data(), n) != 0) return false;
    at += static_cast<int64_t>(n);
  }
  return true;
}

// Every record is back: the copy goes, then the journal, in that order and
// each forced, so that a journal never outlives its copy unrecorded.
int32_t FinishRestore(FileSystem& fs, const JobJournal& journal, const std::string& data_file) {
  int32_t rc = kErrOk;
  if (!journal.copy.empty() && fs.Exists(journal.copy)) rc = fs.Remove(journal.copy);
  if (rc == kErrOk && fs.IsPlainFile(journal.new_index)) fs.Remove(journal.new_index);
  if (rc == kErrOk) rc = fs.SyncFolder(data_file);
  // The journal goes last, while the data file is still locked.
  if (rc == kErrOk) rc = RemoveJournal(fs, data_file);
  return rc;
}

}  // namespace

namespace {

// A journal of an older version records no cut: brings it to the form
// every step now records, with the records the data file still holds (the
// rebuild stopped before cutting them away) recognised by their bytes. The
// journal's cut becomes the data file's length and its copy-length the part
// of the copy whose records the data file lacks.
int32_t RecordLeftoverStart(FileSystem& fs, BufferedFile& data, BufferedFile& copy,
                            JobJournal& journal, int64_t* already_present) {
  const int64_t data_length = data.Length();
  const int64_t temp_length = copy.Length();
  if (data_length < 0 || temp_length < 0) return kErrReadFault;
  CollectSpans temp_scan;
  int32_t rc = ScanBackward(copy, temp_length, temp_scan);
  if (rc != kErrOk && rc != kScanNoRecord) return rc;
  std::vector<Span> t(temp_scan.spans.rbegin(), temp_scan.spans.rend());
  CollectSpans data_scan;
  data_scan.limit = t.size();
  if (!t.empty()) {
    rc = ScanBackward(data, data_length, data_scan);
    if (rc != kErrOk && rc != kEnough) data_scan.spans.clear();
  }
  const std::vector<Span>& d = data_scan.spans;
  // The data file still holds T[j..k] when its last records, from its end
  // backwards, are T[j], T[j+1], ... T[k]. Take the longest such run.
  size_t keep = t.size();  // T[0..keep) are to be put back
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  for (size_t j = 0; j < t.size() && !d.empty(); ++j) {
    size_t run = t.size() - j;
    if (run > d.size()) continue;
    size_t i = 0;
    while (i < run && SameBytes(copy, t[j + i], data, d[i], ba, bb)) ++i;
    if (i == run) {
      keep = j;
      break;
    }
  }
  *already_present = static_cast<int64_t>(t.size() - keep);
  journal.cut = data_length;
  journal.copy_length = keep < t.size() ? t[keep].start : temp_length;
  return WriteJournal(fs, journal);
}

}  // namespace

int32_t CheckOwnLeftover(FileSystem& fs, BufferedFile& data, const JobJournal& journal) {
  if (journal.copy.empty() || !fs.IsPlainFile(journal.copy)) return kErrForeignLeftover;
  FileId data_id, copy_id;
  if (data.Identity(&data_id) != kErrOk) return kErrOk;  // a back end without identities
  if (journal.data_id != data_id || fs.Identity(journal.copy, &copy_id) != kErrOk ||
      copy_id != journal.copy_id) {
    return kErrForeignLeftover;
  }
  return kErrOk;
}

int32_t TakeUpLeftover(FileSystem& fs, BufferedFile& data, BufferedFile& copy, JobJournal& journal,
                       int64_t* already_present) {
  *already_present = 0;
  int32_t rc = kErrOk;
  if (journal.cut < 0) {
    rc = RecordLeftoverStart(fs, data, copy, journal, already_present);
    if (rc != kErrOk) return rc;
  }
  const int64_t data_length = data.Length();
  const int64_t copy_length = copy.Length();
  if (data_length < 0 || copy_length < 0) return kErrReadFault;
  // The data file holds the records before the cut, the copy the others;
  // neither can be shorter than the journal says.
  if (journal.copy_length < 0 || journal.copy_length > copy_length || journal.cut > data_length) {
    return kErrFileCorrupt;
  }
  if (journal.cut < data_length) rc = data.Truncate(journal.cut);
  if (rc == kErrOk && journal.copy_length < copy_length) {
    rc = copy.Truncate(journal.copy_length);
  }
  return rc;
}

namespace {

// A batch ends with the record that reaches its size: room for what that
// record may write beyond it, a copy buffer's worth.
constexpr int64_t kBatchSlack = 1024 * 1024;

// The locked data file and the copy: the copy is closed first, the lock
// goes last.
struct Files {
  BufferedFile data;
  BufferedFile temp;
};

// Takes the database's lock and the copy its journal names, if it is still
// the file the job wrote, with the journal brought to the form a restore
// goes by: the data file's records end at journal.cut, the copy's at
// journal.copy_length.
int32_t OpenLeftover(const JobEnv& env, Files& h, JobJournal& journal, RestoreReport& report) {
  FileSystem& fs = env.fs;
  int32_t rc = LockDataFileWaiting(env, report.data_file, h.data);
  if (rc != kErrOk) return rc;
  Settled settled = Settled::kWhole;
  rc = SettleJournal(fs, report.data_file, h.data, &settled, &journal);
  if (rc != kErrOk) return rc;
  if (settled == Settled::kWhole) {
    report.nothing_waits = true;
    return kErrFileNotFound;
  }
  report.temp_file = journal.copy;
  rc = CheckOwnLeftover(fs, h.data, journal);
  if (rc != kErrOk) return rc;
  rc = h.temp.Open(fs, report.temp_file, OpenAccess::kReadWriteExisting, OpenShare::kExclusive);
  if (rc != kErrOk) return rc;
  const int64_t temp_length = h.temp.Length();
  const int64_t data_length = h.data.Length();
  if (temp_length < 0 || data_length < 0) return kErrReadFault;
  if (data_length + temp_length > kMaxDataFileSize) return kErrFileTooLarge;
  return TakeUpLeftover(fs, h.data, h.temp, journal, &report.already_present);
}

// Puts back the copy's records, last first (T[n-1] down to T[0], T[0] being
// the data file's last record). After each batch the data file is forced
// to disk, the journal records it, and only then is the copy cut behind
// it: at every moment each record is in the data file before the cut or
// in the copy before its length, and one more run finishes the work.
int32_t PutBackRecords(const JobEnv& env, Files& h, JobJournal& journal, RestoreReport& report) {
  CollectSpans temp_scan;
  int32_t rc = ScanBackward(h.temp, journal.copy_length, temp_scan);
  if (rc != kErrOk && rc != kScanNoRecord) return rc;
  const std::vector<Span> t(temp_scan.spans.rbegin(), temp_scan.spans.rend());
  report.temp_damaged_bytes = temp_scan.damaged;
  std::vector<char> buf(1024 * 1024);
  int64_t end = journal.cut;
  int64_t batch = 0;
  for (size_t idx = t.size(); idx-- > 0;) {
    const Span& s = t[idx];
    for (int64_t at = 0; at < s.length;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(s.length - at, buf.size()));
      rc = h.temp.Read(s.start + at, buf.data(), n);
      if (rc == kErrOk) rc = h.data.Seek(end);
      if (rc == kErrOk) rc = h.data.Write(buf.data(), n);
      if (rc != kErrOk) {
        h.data.Truncate(journal.cut);
        return rc;
      }
      at += static_cast<int64_t>(n);
      end += static_cast<int64_t>(n);
    }
    ++report.put_back;
    report.bytes_put_back += s.length;
    batch += s.length;
    if (batch < env.low_space_batch && idx != 0) continue;
    rc = h.data.Sync();
    if (rc == kErrOk) {
      journal.cut = end;
      // Bytes before the first record of the copy are no record's.
      journal.copy_length = idx == 0 ? 0 : s.start;
      rc = WriteJournal(env.fs, journal);
    }
    if (rc != kErrOk) {
      h.data.Truncate(journal.cut);
      return rc;
    }
    h.temp.Truncate(journal.copy_length);
    batch = 0;
  }
  if (journal.copy_length == 0) return kErrOk;
  journal.copy_length = 0;
  return WriteJournal(env.fs, journal);
}

int32_t PutBackLeftover(const JobEnv& env, const std::string& name, RestoreReport& report) {
  report.data_file = FindDatabaseNames(env.fs, name).data;
  Files h;
  JobJournal journal;
  int32_t rc = OpenLeftover(env, h, journal, report);
  if (rc == kErrOk) rc = PutBackRecords(env, h, journal, report);
  if (rc != kErrOk) return rc;
  h.temp.Close();
  return FinishRestore(env.fs, journal, report.data_file);
}

}  // namespace

int32_t RestoreLeftover(const JobEnv& env, const std::string& name, RestoreReport& report) {
  report = RestoreReport();
  const int32_t rc = PutBackLeftover(env, name, report);
  if (IsSpaceFailure(rc)) {
    // The data file grows by a batch before the copy gives its space back.
    const int64_t copy = FileLength(env.fs, report.temp_file);
    report.space_needed = static_cast<uint64_t>(
        std::max<int64_t>(0, std::min<int64_t>(copy, env.low_space_batch + kBatchSlack)));
    report.space_free = FreeBytes(env.fs, report.data_file);
  }
  return rc;
}
