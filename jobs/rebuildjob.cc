// The rebuild and re-index job: walks a data file backwards, copies its live
// records into a new data file (rebuild) and builds a fresh index over them in
// a new index file; both take the old names when they are complete.
#include "jobs/rebuildjob.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/coding.h"
#include "base/fs.h"
#include "base/result.h"
#include "base/strings.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "btree/btfile.h"
#include "btree/extsort.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "datafile/scan.h"
#include "jobs/dbjob.h"
#include "jobs/jobdisplay.h"
#include "jobs/restore.h"
#include "jobs/salvage.h"

namespace {

constexpr int32_t kFinishPauseMs = 500;

// What the key sort of a data file of length bytes may write to its spill
// file: an entry for each record (a record takes at least its trailer), when
// they are more than the sort holds in memory (sort_budget bytes); 0
// otherwise.
uint64_t SpillEstimate(int64_t length, size_t sort_budget) {
  const uint64_t entry = kKeySize + 4;
  const uint64_t records = static_cast<uint64_t>(length > 0 ? length : 0) / kTrailerSize;
  const uint64_t in_memory = sort_budget / (2 * entry);
  return records > in_memory ? records * entry : 0;
}
// QRNTMP., QRNTMP1. ... QRNTMP99. before a job gives up on a copy's name.
constexpr int kCopyNames = 100;

std::string ThreeDigits(int32_t n) {
  std::string s = "000" + std::to_string(n);
  return s.substr(s.size() - 3);
}

std::string FolderPart(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// The open and new files of one database, closed on every way out; new
// files not yet committed are removed again.
struct DatabaseFiles {
  explicit DatabaseFiles(FileSystem& file_system) : fs(file_system) {}
  FileSystem& fs;
  BufferedFile data;  // locked
  BufferedFile temp;  // the copy
  int32_t index = 0;  // the new index, a B-tree handle
  // The old index, held so that no other program changes it meanwhile.
  BufferedFile old_index;
  std::string temp_name;       // removed unless kept
  std::string new_index_name;  // removed unless kept
  bool keep_temp = false;
  bool keep_new_index = false;
  ~DatabaseFiles() {
    qBtClose(index);
    temp.Close();
    if (!keep_new_index && !new_index_name.empty()) fs.Remove(new_index_name);
    if (!keep_temp && !temp_name.empty()) fs.Remove(temp_name);
    old_index.Close();
    // The data file's lock goes last: until then no other job can start.
    data.Close();
  }
};

// State of one database's scan.
struct JobScan final : ScanHooks {
  const JobEnv* env = nullptr;
  DatabaseFiles* files = nullptr;
  RebuildReport* report = nullptr;
  SalvageWriter* salvage = nullptr;
  JobJournal* journal = nullptr;
  int32_t mode = kModeRebuild;
  bool low_space = false;
  bool cut_started = false;  // the journal says low-space: the data file may be cut
  int32_t* last_progress = nullptr;
  int64_t written = 0;
  // Low-space mode: where the data file may be cut once the temporary file
  // holds the records behind it on disk, and how much moved since.
  int64_t cut_at = -1;
  int64_t moved_since_cut = 0;
  // The new index's keys, sorted once the walk is done.
  qbt::ExternalSort* keys = nullptr;
  // Rebuild: which live records (by their number, counted from the end) are
  // the newest of their key, from the first walk.
  const std::vector<uint64_t>* newest = nullptr;
  uint32_t live_seen = 0;
  // Where each kind lies in the data file as found.
  DataMapBuilder* map = nullptr;

  WalkProgress walk{0};

  void Position(int64_t position) override {
    int32_t p = 0;
    walk.At(position, &p);
    if (p != *last_progress) {
      env->display.Progress(p);
      *last_progress = p;
    }
  }

  int32_t Record(const ScannedRecord& r) override {
    // Until the first cut the old files are whole: the job can end here.
    if (!cut_started && env->display.StopRequested()) return kErrJobStopped;
    if (r.deleted) {
      ++report->deleted;
      map->Add(r.start, r.end - r.start, MapKind::kDeleted);
      return kErrOk;
    }
    // Of a key's records the one nearest the end is its newest: walked from
    // the end, the first one seen. Copying an older one would put it after
    // the newer in the reversed copy, where the next rebuild would take it
    // for the newest. A re-index passes over them when the keys are sorted.
    const uint32_t seq = live_seen++;
    // A record the first walk did not see: a read failed in that walk.
    if (newest && seq / 64 >= newest->size()) return kErrReadFault;
    if (newest && ((*newest)[seq / 64] >> (seq % 64) & 1) == 0) {
      ++report->older;
      map->Add(r.start, r.end - r.start, MapKind::kOlder);
      return kErrOk;
    }
    map->Add(r.start, r.end - r.start, MapKind::kLive);
    const int64_t value = mode == kModeRebuild ? written + r.length : r.end;
    int32_t rc = keys->Add(r.padded_key, static_cast<uint32_t>(value));
    if (rc != kErrOk) return rc;
    ++report->kept;
    if (mode != kModeRebuild) return kErrOk;
    rc = files->data.Seek(r.start);
    if (rc != kErrOk) return rc;
    rc = files->data.CopyTo(files->temp, r.length);
    if (rc != kErrOk) return rc;
    written += r.length;
    if (low_space) {
      cut_at = r.start;
      moved_since_cut += r.length;
      if (moved_since_cut >= env->low_space_batch) return CutBehindMoved();
    }
    return kErrOk;
  }

  void Damage(int64_t offset, int64_t length_damaged, DamageKind kind) override {
    report->damage.push_back({offset, length_damaged, kind});
    report->damaged_bytes += length_damaged;
    map->Add(offset, length_damaged, MapKind::kDamage);
    // The stretch's bytes go to the salvage file before the data file can
    // lose them; a failure to save them ends the job.
    if (salvage && salvage_rc == kErrOk) {
      salvage_rc = salvage->Add(files->data, offset, length_damaged, kind);
    }
  }
  int32_t salvage_rc = kErrOk;

  // Forces the moved records (and the stretches saved from the part to be
  // cut) to disk, then gives the data file's space behind them back to the
  // volume. Before the first cut the journal records which database the copy
  // belongs to. A failed cut only keeps that space in use.
  int32_t CutBehindMoved() {
    if (cut_at < 0) return kErrOk;
    if (salvage_rc != kErrOk) return salvage_rc;
    int32_t rc = files->temp.Sync();
    if (rc == kErrOk && salvage) rc = salvage->Sync();
    if (rc != kErrOk) return rc;
    // The journal says where the data file is cut before it is: what lies
    // beyond is then in the copy (or dropped, and saved when damaged).
    journal->state = JobState::kLowSpace;
    journal->cut = cut_at;
    journal->copy_length = written;
    rc = WriteJournal(env->fs, *journal);
    if (rc != kErrOk) return rc;
    if (!cut_started) {
      cut_started = true;
      env->display.Stoppable(false);
      files->keep_temp = true;
      report->leftover = files->temp_name;
    }
    files->data.Truncate(cut_at);
    cut_at = -1;
    moved_since_cut = 0;
    return kErrOk;
  }
};

// The rebuild's first walk: the number of each key's newest live record,
// and how much damage the walk will step over.
struct NewestScan final : ScanHooks {
  JobDisplay* display = nullptr;
  qbt::ExternalSort* keys = nullptr;
  WalkProgress walk{0};
  uint32_t live_seen = 0;
  int64_t damaged_bytes = 0;
  int64_t damaged_stretches = 0;

  void Position(int64_t position) override {
    int32_t p = 0;
    if (walk.At(position, &p)) display->Tick(p);
  }
  int32_t Record(const ScannedRecord& r) override {
    if (display->StopRequested()) return kErrJobStopped;
    ++records_seen;
    if (r.deleted) return kErrOk;
    return keys->Add(r.padded_key, live_seen++);
  }
  int64_t records_seen = 0;
  void Damage(int64_t, int64_t length, DamageKind) override {
    damaged_bytes += length;
    ++damaged_stretches;
  }
};

// The records a resumed rebuild's copy already holds: every one of them is
// live and the newest of its key. Their keys go to the sort first.
struct CopiedKeys final : ScanHooks {
  qbt::ExternalSort* keys = nullptr;
  bool values_are_ends = false;  // the entry's value: the record's end, or its number
  uint32_t count = 0;
  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) return kErrOk;
    const uint32_t value = values_are_ends ? static_cast<uint32_t>(r.end) : count;
    ++count;
    return keys->Add(r.padded_key, value);
  }
};

// What a resumed rebuild starts from: its copy, of copy_length bytes.
struct Resumed {
  BufferedFile* copy = nullptr;  // none for a job that starts afresh
  int64_t copy_length = 0;
};

int32_t AddCopiedKeys(const Resumed& resumed, qbt::ExternalSort& keys, bool values_are_ends,
                      uint32_t* count) {
  *count = 0;
  if (!resumed.copy || resumed.copy_length == 0) return kErrOk;
  CopiedKeys scan;
  scan.keys = &keys;
  scan.values_are_ends = values_are_ends;
  int32_t rc = ScanBackward(*resumed.copy, resumed.copy_length, scan);
  if (rc == kScanNoRecord) rc = kErrOk;
  *count = scan.count;
  return rc;
}

struct FoundNewest {
  std::vector<uint64_t> bits;
  uint32_t copied = 0;  // records a resumed copy holds: the first numbers
  int64_t damaged_bytes = 0;
  int64_t damaged_stretches = 0;
};

// Walks the data file once to learn which live records are the newest of
// their key: newest gets one bit for each, counted from the end, after the
// records a resumed copy holds (a record whose key the copy holds is an
// older version).
int32_t FindNewest(const JobEnv& env, BufferedFile& data, int64_t length, const std::string& spill,
                   const Resumed& resumed, FoundNewest& found) {
  qbt::ExternalSort keys(env.fs);
  int32_t rc = keys.Init(static_cast<uint32_t>(kKeySize), env.sort_budget, spill);
  if (rc != kErrOk) return rc;
  rc = AddCopiedKeys(resumed, keys, false, &found.copied);
  if (rc != kErrOk) return rc;
  NewestScan scan;
  scan.display = &env.display;
  scan.keys = &keys;
  scan.live_seen = found.copied;
  scan.walk = WalkProgress(length);
  env.display.Begin(JobDisplay::Phase::kFindingNewest);
  rc = ScanBackward(data, length, scan);
  found.damaged_bytes = scan.damaged_bytes;
  found.damaged_stretches = scan.damaged_stretches;
  // A file of damage only: the second walk says so. (After a record, 18 is
  // a read that failed in the search.)
  if (rc == kScanNoRecord && scan.records_seen == 0) rc = kErrOk;
  if (rc != kErrOk) return rc;
  std::vector<uint64_t>& newest = found.bits;
  newest.assign((static_cast<size_t>(scan.live_seen) + 63) / 64, 0);
  uint64_t dropped = 0;
  return keys.Merge(
      [&newest](const uint8_t* entry) -> int32_t {
        const auto seq = static_cast<uint32_t>(GetLe(entry + kKeySize, 4));
        newest[seq / 64] |= uint64_t{1} << (seq % 64);
        return kErrOk;
      },
      &dropped);
}

// Creates the rebuild's copy beside the data file, with the data file's
// access; the usual name unless another database's leftover holds it. The
// journal names the copy before it exists, and again with its identity once
// it does, so that a job stopped in between leaves nothing the next one
// cannot find.
int32_t CreateCopy(JobJournal& journal, RebuildReport& report, DatabaseFiles& files) {
  FileSystem& fs = files.fs;
  const std::string& data_file = report.data_file;
  const std::string folder = FolderPart(data_file);
  const std::string tail = LastChars(data_file, 3);
  int32_t rc = kErrFileExists;
  for (int n = 0; n < kCopyNames; ++n) {
    const std::string name = folder + "QRNTMP" + (n ? std::to_string(n) : "") + "." + tail;
    if (fs.Exists(name)) continue;
    journal.copy = name;
    journal.copy_id = FileId();
    rc = WriteJournal(fs, journal);
    if (rc != kErrOk) return rc;
    bool owner_kept = true;
    rc = files.temp.CreateLike(fs, data_file, name, &owner_kept);
    if (rc == kErrFileExists || rc == kErrAlreadyExists) continue;
    if (rc != kErrOk) return rc;
    if (!owner_kept) report.owner_changed = true;
    files.temp_name = name;
    rc = files.temp.Identity(&journal.copy_id);
    if (rc != kErrOk && rc != kErrInvalidFunction) return rc;
    return WriteJournal(fs, journal);
  }
  return rc;
}

// Creates the new index beside the old one, with its access (the data
// file's when there is none), and opens it.
int32_t CreateNewIndex(const std::string& data_file, const std::string& index_file,
                       RebuildReport& report, DatabaseFiles& files) {
  FileSystem& fs = files.fs;
  const std::string name = NewIndexName(index_file);
  // Left by a job of this database that was stopped: the journal is settled,
  // so nothing refers to it.
  if (fs.Exists(name) && !fs.IsFolder(name)) fs.Remove(name);
  // So is a spill file of the key sort such a job left.
  const std::string spill = DatabaseFileName(index_file, DbFile::kSpill);
  if (fs.Exists(spill) && !fs.IsFolder(spill)) fs.Remove(spill);
  const std::string model = fs.Exists(index_file) ? index_file : data_file;
  BufferedFile made;
  bool owner_kept = true;
  int32_t rc = made.CreateLike(fs, model, name, &owner_kept);
  if (rc != kErrOk) return rc;
  made.Close();
  files.new_index_name = name;
  if (!owner_kept) report.owner_changed = true;
  int32_t status = 0;
  rc = qbt::Open(fs, name, static_cast<int32_t>(kKeySize), files.index, status);
  if (rc == kErrOk && status > 0) rc = status;
  return rc;
}

// How an old file stepped aside: a second name for it (its own name stays
// on it until the new file replaces it in one step), or, on a volume
// without such names, its name moved aside.
enum class Aside { kNone, kLinked, kMoved };

Aside StepAside(FileSystem& fs, const std::string& name, const std::string& aside, int32_t* rc) {
  *rc = fs.Link(name, aside);
  if (*rc == kErrOk) return Aside::kLinked;
  if (*rc != kErrInvalidFunction) return Aside::kNone;
  *rc = fs.Rename(name, aside);
  return *rc == kErrOk ? Aside::kMoved : Aside::kNone;
}

// The steps of a commit done so far, to be undone in reverse order.
struct CommitSteps {
  std::string index_aside;
  std::string data_aside;
  Aside index = Aside::kNone;
  Aside data = Aside::kNone;
  bool copy_moved = false;
};

// Takes back the steps done: 0, or the code of the step that failed.
int32_t UndoCommitSteps(FileSystem& fs, const RebuildReport& report, const DatabaseFiles& files,
                        const CommitSteps& done) {
  int32_t undone = kErrOk;
  if (done.copy_moved) {
    // The copy gets its own name back (it may hold the only copy of
    // records), then the old data file its.
    undone = fs.Link(report.data_file, files.temp_name);
    if (undone == kErrInvalidFunction && done.data == Aside::kMoved) {
      undone = fs.Rename(report.data_file, files.temp_name);
    }
    if (undone == kErrOk) undone = fs.Rename(done.data_aside, report.data_file);
  } else if (done.data == Aside::kLinked) {
    undone = fs.Remove(done.data_aside);
  } else if (done.data == Aside::kMoved) {
    undone = fs.Rename(done.data_aside, report.data_file);
  }
  if (undone == kErrOk && done.index == Aside::kLinked) undone = fs.Remove(done.index_aside);
  if (undone == kErrOk && done.index == Aside::kMoved) {
    undone = fs.Rename(done.index_aside, report.index_file);
  }
  return undone;
}

// A step of the commit failed with code: the steps done are undone and the
// journal goes back to its state before (a low-space job's stays, as it
// names the home of the records cut away). When the undoing fails too the
// journal still says "commit", and the next job of the database finishes
// what this one started.
int32_t CommitFailed(int32_t code, JobState before, JobJournal& journal, RebuildReport& report,
                     DatabaseFiles& files, const CommitSteps& done) {
  FileSystem& fs = files.fs;
  if (UndoCommitSteps(fs, report, files, done) != kErrOk) {
    files.keep_temp = true;
    files.keep_new_index = true;
    report.pending_index = files.new_index_name;
    report.leftover.clear();
    return code;
  }
  journal.state = before;
  if (before == JobState::kLowSpace) {
    WriteJournal(fs, journal);
  } else {
    RemoveJournal(fs, report.data_file);
  }
  return code;
}

// Lets the new files take the old names. The journal says "commit" first, so
// that a job stopped among the renames is finished by the next one. The old
// files step aside before the new ones replace them, so that a step that
// fails (a name the job may not replace, a failing disk) can be undone: the
// job then ends with the old files as they were.
int32_t Commit(JobJournal& journal, int32_t mode, RebuildReport& report, DatabaseFiles& files) {
  FileSystem& fs = files.fs;
  const JobState before = journal.state;
  CommitSteps done;
  int32_t rc = kErrOk;
  if (mode == kModeRebuild) {
    rc = files.temp.Identity(&journal.copy_id);
    if (rc == kErrInvalidFunction) rc = kErrOk;
  }
  if (rc == kErrOk) {
    journal.state = JobState::kCommit;
    rc = WriteJournal(fs, journal);
  }
  if (rc != kErrOk) {
    // Nothing was renamed: the journal goes back like any failure's before
    // the commit (a low-space job's stays as it is on disk).
    journal.state = before;
    if (before != JobState::kLowSpace) RemoveJournal(fs, report.data_file);
    return rc;
  }
  done.index_aside = AsideName(report.index_file);
  done.data_aside = AsideName(report.data_file);
  const bool had_index = files.old_index.IsOpen();
  if (had_index) done.index = StepAside(fs, report.index_file, done.index_aside, &rc);
  if (rc == kErrOk && mode == kModeRebuild) {
    done.data = StepAside(fs, report.data_file, done.data_aside, &rc);
    if (rc == kErrOk) rc = fs.Rename(files.temp_name, report.data_file);
    done.copy_moved = rc == kErrOk;
  }
  if (rc == kErrOk) rc = fs.Rename(files.new_index_name, report.index_file);
  if (rc != kErrOk) return CommitFailed(rc, before, journal, report, files, done);
  // The new database is in place.
  files.keep_temp = mode == kModeRebuild;
  files.keep_new_index = true;
  report.leftover.clear();
  files.old_index.Close();
  // What stepped aside goes. One that cannot be removed stays behind as a
  // plain file (the next job removes it); it must not hold up the database,
  // which is complete.
  if (had_index) fs.Remove(done.index_aside);
  if (mode == kModeRebuild) fs.Remove(done.data_aside);
  RemoveJournal(fs, report.data_file);
  return kErrOk;
}

// Takes up the copy of a low-space rebuild of this data file that was
// interrupted: its journal says which records the data file still holds
// (those before the cut) and how much of the copy holds the others. What
// lies beyond either was not recorded and goes.
Result TakeUpCopy(FileSystem& fs, JobJournal& journal, DatabaseFiles& files, RebuildReport& report,
                  Resumed& resumed) {
  report.leftover = journal.copy;
  int32_t rc = CheckOwnLeftover(fs, files.data, journal);
  if (rc != kErrOk) return Result::Code(rc);
  rc = files.temp.Open(fs, journal.copy, OpenAccess::kReadWriteExisting, OpenShare::kExclusive);
  if (rc != kErrOk) return Result(rc, journal.copy);
  // From here on the copy is never removed but by the commit.
  files.temp_name = journal.copy;
  files.keep_temp = true;
  int64_t present = 0;
  rc = TakeUpLeftover(fs, files.data, files.temp, journal, &present);
  if (rc != kErrOk) return Result::Code(rc);
  resumed.copy = &files.temp;
  resumed.copy_length = journal.copy_length;
  report.resumed = true;
  report.low_space = true;
  return Result();
}

// How the job starts: the lock taken, what an interrupted job left settled
// or taken up, and the stale files of QRN's own names gone. *journal
// receives a low-space job's journal when this job goes on with it.
Result StartDatabase(const JobEnv& env, int32_t mode, DatabaseFiles& files, RebuildReport& report,
                     JobJournal* journal, Resumed& resumed) {
  FileSystem& fs = env.fs;
  // A re-index reads the data file only.
  int32_t rc = LockDataFileWaiting(env, report.data_file, files.data, mode == kModeRebuild);
  if (rc != kErrOk) return Result(rc, report.data_file);
  JobJournal leftover;
  Settled settled = Settled::kWhole;
  rc = SettleJournal(fs, report.data_file, files.data, &settled, &leftover);
  if (rc != kErrOk) return Result::Code(rc);
  if (settled == Settled::kCopyWaits) {
    // A low-space rebuild was interrupted: a rebuild goes on with it; a
    // re-index cannot work on a database that lies in two files.
    report.leftover = leftover.copy;
    if (mode != kModeRebuild) return Result::Code(kErrCopyWaits);
    // The journal's names are the ones the job went by.
    report.index_file = leftover.index;
    const Result taken = TakeUpCopy(fs, leftover, files, report, resumed);
    if (!taken.ok()) return taken;
    *journal = leftover;
  }
  // With the journal settled nothing refers to files of QRN's own names
  // that a stopped job left: a staging copy of an older version's copy
  // across volumes, old files that could not be removed.
  for (const std::string& stale : {report.data_file + ".qrn-copy", AsideName(report.data_file),
                                   AsideName(report.index_file)}) {
    if (fs.IsPlainFile(stale)) fs.Remove(stale);
  }
  return Result();
}

// One database's job as it goes through its phases: lock and open, plan,
// copy, build the index, commit.
struct DatabaseJob {
  DatabaseJob(const JobEnv& job_env, int32_t job_mode, RebuildReport& job_report)
      : env(job_env), fs(job_env.fs), mode(job_mode), report(job_report), files(job_env.fs) {}
  const JobEnv& env;
  FileSystem& fs;
  const int32_t mode;
  RebuildReport& report;
  DatabaseFiles files;
  JobJournal journal;
  Resumed resumed;
  int64_t length = 0;  // of the data file as found
  uint64_t free = 0;   // beside it, before the job wrote anything
  std::string spill;   // the key sort's spill file
  FoundNewest newest;
  bool resuming() const { return resumed.copy != nullptr; }
};

// Takes the lock, settles or takes up what an interrupted job left, holds
// the old index and writes the journal of a job that starts afresh.
Result OpenDatabase(DatabaseJob& job) {
  RebuildReport& report = job.report;
  const Result started =
      StartDatabase(job.env, job.mode, job.files, report, &job.journal, job.resumed);
  if (!started.ok()) return started;
  job.length = job.files.data.Length();
  if (job.length < 0) return Result::Code(kErrReadFault);
  if (job.length > kMaxDataFileSize) return Result::Code(kErrFileTooLarge);
  report.data_length = job.length;
  report.new_length = job.length;
  // Measured before the job writes anything, as its dry run measures it.
  job.free = FreeBytes(job.fs, report.data_file);
  job.spill = DatabaseFileName(report.index_file, DbFile::kSpill);
  if (!job.resuming()) {
    job.journal.data = report.data_file;
    job.journal.index = report.index_file;
    job.journal.new_index = NewIndexName(report.index_file);
    const int32_t rc = job.files.data.Identity(&job.journal.data_id);
    if (rc != kErrOk && rc != kErrInvalidFunction) return Result::Code(rc);
  }
  // The old index must be one the job may replace: a read-only one or one
  // held by another program stops the job here, with nothing changed.
  if (job.fs.Exists(report.index_file)) {
    const int32_t rc = job.files.old_index.Open(
        job.fs, report.index_file, OpenAccess::kReadWriteExisting, OpenShare::kExclusive);
    if (rc != kErrOk) return Result(rc, report.index_file);
  }
  return Result::Code(job.resuming() ? kErrOk : WriteJournal(job.fs, job.journal));
}

// A rebuild's first walk: which records are the newest of their key, how
// much damage it will save, and so how much space it needs and which mode
// it works in; then the copy is created.
Result PlanRebuild(DatabaseJob& job) {
  RebuildReport& report = job.report;
  const int32_t rc =
      FindNewest(job.env, job.files.data, job.length, job.spill, job.resumed, job.newest);
  if (rc != kErrOk || job.resuming()) return Result::Code(rc);
  const SpacePlan plan =
      PlanRebuildSpace(job.length, FileLength(job.fs, report.index_file), job.newest.damaged_bytes,
                       job.newest.damaged_stretches, job.free, job.env.sort_budget);
  if (plan.refused) {
    // Either room for the whole copy, or the floor low-space mode works with.
    report.space_needed = plan.refused_needed;
    report.space_free = plan.free;
    return Result(kErrNotEnoughSpace, report.data_file);
  }
  report.low_space = plan.low_space;
  return Result::Code(CreateCopy(job.journal, report, job.files));
}

// The main walk: each newest live record copied (rebuild) and its key
// sorted for the new index, each damaged stretch saved; in low-space mode
// the data file is cut behind what the copy holds on disk.
int32_t CopyRecords(DatabaseJob& job, qbt::ExternalSort& keys, SalvageWriter& salvage,
                    JobScan& scan, int32_t& last_progress) {
  RebuildReport& report = job.report;
  // The records a resumed copy holds keep their places in it.
  uint32_t copied = 0;
  int32_t rc = AddCopiedKeys(job.resumed, keys, true, &copied);
  if (rc != kErrOk) return rc;
  report.resumed_records = copied;
  report.kept = copied;
  if (job.resuming()) rc = job.files.temp.Seek(job.resumed.copy_length);
  if (rc != kErrOk) return rc;

  const bool rebuild = job.mode == kModeRebuild;
  scan.env = &job.env;
  scan.keys = &keys;
  scan.newest = rebuild ? &job.newest.bits : nullptr;
  scan.live_seen = job.newest.copied;
  scan.files = &job.files;
  scan.report = &report;
  scan.salvage = rebuild ? &salvage : nullptr;
  scan.journal = &job.journal;
  scan.mode = job.mode;
  scan.low_space = report.low_space;
  scan.cut_started = job.resuming();
  scan.written = job.resumed.copy_length;
  scan.last_progress = &last_progress;
  scan.walk = WalkProgress(job.length);
  DataMapBuilder map(job.length);
  scan.map = &map;
  rc = ScanBackward(job.files.data, job.length, scan);
  report.map = map.map();
  // A resumed copy may already hold every record: what is left of the data
  // file is then damage only, or nothing.
  if (rc == kScanNoRecord && job.resuming()) rc = kErrOk;
  if (rc == kErrOk) rc = scan.salvage_rc;
  if (report.low_space) {
    // Also after a failure: the data file then holds exactly the records that
    // are not in the temporary file.
    const int32_t cut_rc = scan.CutBehindMoved();
    if (rc == kErrOk) rc = cut_rc;
  }
  return rc;
}

// Writes the new index from the sorted keys, and forces the copy and the
// salvage file to disk.
int32_t BuildIndex(DatabaseJob& job, qbt::ExternalSort& keys, SalvageWriter& salvage) {
  RebuildReport& report = job.report;
  job.env.display.Begin(JobDisplay::Phase::kBuildingIndex);
  uint64_t older = 0;
  int32_t rc =
      qBtLoadSorted(job.files.index,
                    [&keys, &older](const std::function<int32_t(const uint8_t*)>& take) -> int32_t {
                      return keys.Merge(take, &older);
                    });
  // A re-index learns here which records were older versions.
  report.kept -= static_cast<int64_t>(older);
  report.older += static_cast<int64_t>(older);
  keys.Release();
  if (rc == kErrOk) rc = qBtClose(job.files.index);
  if (rc == kErrOk && job.mode == kModeRebuild) rc = job.files.temp.Sync();
  if (rc == kErrOk && job.mode == kModeRebuild) rc = salvage.Sync();
  return rc;
}

// A job that failed or was stopped before its commit: the old files are
// whole, unless a low-space job has cut the data file, whose copy then
// holds records the data file no longer has: it stays, and so does the
// journal that names it (and the stretches saved).
int32_t EndUncommitted(DatabaseJob& job, SalvageWriter& salvage, bool cut_started, int32_t rc) {
  qBtClose(job.files.index);
  if (cut_started) {
    job.report.new_length = job.files.data.Length();
    if (salvage.stretches() > 0) job.report.salvage_file = salvage.name();
    return rc;
  }
  // The data file is whole: the saved stretches are still in it.
  salvage.Abandon();
  return rc;
}

// Takes a job's journal back on the way out while armed.
struct JournalGuard {
  FileSystem& fs;
  const std::string& data;
  bool armed = true;
  ~JournalGuard() {
    if (armed) RemoveJournal(fs, data);
  }
};

// Lets the user stop the job while it lives: a stopped job undoes its
// transaction like a failed one.
struct StopGuard {
  explicit StopGuard(JobDisplay& d) : display(d) { display.Stoppable(true); }
  ~StopGuard() { display.Stoppable(false); }
  JobDisplay& display;
};

// One database of the job. Returns its code and the file a failure
// concerns; report tells what is on disk.
Result RebuildOne(const JobEnv& env, const std::string& given, int32_t mode, int32_t& last_progress,
                  RebuildReport& report) {
  report.mode = mode;
  // The files by what they are: each name leads to the file it stands for,
  // and the names keep the case they have on disk.
  const DatabaseNames names = FindDatabaseNames(env.fs, given);
  report.data_file = names.data;
  report.index_file = names.index;
  DatabaseJob job(env, mode, report);
  const Result opened = OpenDatabase(job);
  if (!opened.ok()) return opened;
  // From here on, a failure before the commit takes the journal back; the
  // journal of a job that goes on stays, as it names the records' home.
  JournalGuard journal_guard{env.fs, report.data_file, !job.resuming()};
  StopGuard stop_guard(env.display);
  // A job that goes on has cut the data file already: it cannot stop.
  if (job.resuming()) env.display.Stoppable(false);

  if (mode == kModeRebuild) {
    const Result planned = PlanRebuild(job);
    if (!planned.ok()) return planned;
    env.display.Status(env.status_text + " [" + (report.low_space ? "2" : "1") + "]");
  }
  env.display.Begin(mode == kModeRebuild ? JobDisplay::Phase::kCopying
                                         : JobDisplay::Phase::kIndexing);
  int32_t rc = CreateNewIndex(report.data_file, report.index_file, report, job.files);
  if (rc != kErrOk) return Result::Code(rc);
  qbt::ExternalSort keys(env.fs);
  rc = keys.Init(static_cast<uint32_t>(kKeySize), env.sort_budget, job.spill);
  if (rc != kErrOk) return Result::Code(rc);
  SalvageWriter salvage(env.fs, report.data_file);
  JobScan scan;
  rc = CopyRecords(job, keys, salvage, scan, last_progress);
  if (rc == kErrOk) rc = BuildIndex(job, keys, salvage);
  if (rc == kErrOk && !scan.cut_started && env.display.StopRequested()) rc = kErrJobStopped;
  if (rc != kErrOk) {
    if (scan.cut_started) journal_guard.armed = false;
    return Result::Code(EndUncommitted(job, salvage, scan.cut_started, rc));
  }

  env.display.Stoppable(false);
  env.display.Begin(JobDisplay::Phase::kFinishing);
  env.display.Progress(100);
  last_progress = 100;
  journal_guard.armed = false;
  rc = Commit(job.journal, mode, report, job.files);
  if (mode == kModeRebuild && job.files.keep_temp && report.leftover.empty()) {
    report.new_length = job.files.temp.Length();
    if (salvage.stretches() > 0) report.salvage_file = salvage.name();
  } else if (mode == kModeRebuild && rc != kErrOk && !scan.cut_started) {
    salvage.Abandon();
  }
  return Result::Code(rc);
}

// After a job ran out of space: what it needs beside the data file, as the
// rebuild plans it (a re-index: the new index and the key sort's spill
// file), and what the disk has now that the job's files are gone.
void TellSpace(const JobEnv& env, RebuildReport& report) {
  FileSystem& fs = env.fs;
  const int64_t index_length = FileLength(fs, report.index_file);
  if (report.mode == kModeRebuild) {
    report.space_needed =
        PlanRebuildSpace(report.data_length, index_length, report.damaged_bytes,
                         static_cast<int64_t>(report.damage.size()), 0, env.sort_budget)
            .needed;
  } else {
    report.space_needed = 2 * static_cast<uint64_t>(index_length > 0 ? index_length : 0) +
                          SpillEstimate(report.data_length, env.sort_budget);
  }
  report.space_free = FreeBytes(fs, report.data_file);
  if (report.failed_file.empty()) report.failed_file = report.data_file;
}

}  // namespace

SpacePlan PlanRebuildSpace(int64_t data_length, int64_t index_length, int64_t damaged_bytes,
                           int64_t damaged_stretches, uint64_t free, size_t sort_budget) {
  auto count = [](int64_t n) { return static_cast<uint64_t>(n > 0 ? n : 0); };
  SpacePlan plan;
  plan.free = free;
  // The copy and the new index (twice the old files, as a margin for the
  // index's pages), the key sort's spill file, and each damaged stretch
  // with its entry in the salvage file (and the file's header).
  plan.needed = 2 * (count(index_length) + count(data_length)) +
                SpillEstimate(data_length, sort_budget) +
                (damaged_stretches > 0 ? kSalvageHeaderBytes : 0) + count(damaged_bytes) +
                count(damaged_stretches) * kSalvageEntryBytes;
  plan.low_space = plan.needed >= free;
  plan.refused = plan.low_space && free < kLowSpaceFloor;
  if (plan.refused) plan.refused_needed = std::min<uint64_t>(plan.needed, kLowSpaceFloor);
  return plan;
}

std::string RebuildTempName(const std::string& data_file) {
  return FolderPart(data_file) + "QRNTMP." + LastChars(data_file, 3);
}

int32_t RebuildJob(const std::string& path, int32_t mode, uint8_t multi,
                   std::vector<RebuildReport>* reports) {
  return RebuildJob(InstalledJobEnv(), path, mode, multi, reports);
}

int32_t RebuildJob(const JobEnv& env, const std::string& path, int32_t mode, uint8_t multi,
                   std::vector<RebuildReport>* reports) {
  if (mode != kModeRebuild) mode = kModeReindex;
  std::string folder, file;
  VTSPLITN(path, folder, file);
  int32_t count = 0;
  std::string suffix;
  if (multi) {
    if (path.find("*.") != std::string::npos) {
      env.fs.CountFiles(path, &count);
      if (count < 1) count = 1;
    }
    suffix = LastChars(path, 2);
  }
  int32_t last_progress = 0;
  int32_t rc = kErrOk;
  for (int32_t n = 1;; ++n) {
    std::string name = path;
    if (multi) {
      const std::string member = env.prefix + ThreeDigits(n) + ".B" + suffix;
      name = folder + member;
      env.display.Title(member);
    }
    RebuildReport report;
    const Result result =
        RebuildOne(env, DatabaseFileName(name, DbFile::kData), mode, last_progress, report);
    rc = result.code();
    report.code = rc;
    report.failed_file = result.file();
    if (IsSpaceFailure(rc)) TellSpace(env, report);
    if (reports) reports->push_back(std::move(report));
    if (!multi || rc != kErrOk || n >= count) break;
  }
  env.display.Linger(kFinishPauseMs);
  env.display.Progress(0);
  return rc;
}
