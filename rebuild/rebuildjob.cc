// The rebuild and re-index job: walks a data file backwards, copies its live
// records into a temporary file (rebuild) and builds a fresh index over them.
#include "rebuild/rebuildjob.h"

#include <string>
#include <vector>

#include "btree/qbt.h"
#include "engine/fs.h"
#include "engine/vtfile.h"
#include "engine/vttext.h"
#include "rebuild/jobdisplay.h"
#include "rebuild/record.h"
#include "rebuild/scan.h"

namespace {

constexpr int kOpenAttempts = 6;
constexpr int32_t kOpenRetryPauseMs = 300;
constexpr int32_t kFinishPauseMs = 500;
constexpr size_t kCopyChunk = 1024 * 1024;

struct QuietDisplay final : JobDisplay {
  void Progress(int32_t) override {}
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t ms) override { SleepMs(ms); }
};

JobDisplay*& InstalledDisplay() {
  static JobDisplay* display = nullptr;
  return display;
}

std::string ThreeDigits(int32_t n) {
  std::string s = "000" + std::to_string(n);
  return s.substr(s.size() - 3);
}

std::string LastChars(const std::string& s, size_t n) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

// The handles of one database, closed on every way out.
struct DatabaseFiles {
  int32_t data = 0;
  int32_t temp = 0;
  int32_t index = 0;
  ~DatabaseFiles() {
    qBtClose(index);
    VTFCLOSE(data);
    VTFCLOSE(temp);
  }
};

// State of one database's scan.
struct JobScan final : ScanHooks {
  DatabaseFiles* files = nullptr;
  int32_t mode = kModeRebuild;
  bool low_space = false;
  int32_t* last_progress = nullptr;
  int64_t length = 0;
  int64_t written = 0;
  // Low-space mode: where the data file may be cut once the temporary file
  // holds the records behind it on disk, and how much moved since.
  int64_t cut_at = -1;
  int64_t moved_since_cut = 0;
  std::vector<char> copy_buf;

  void Position(int64_t position) override {
    int32_t p = ScanProgress(position, length);
    if (p != *last_progress) {
      CurrentJobDisplay().Progress(p);
      *last_progress = p;
    }
  }

  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) return kErrOk;
    int32_t rc = VTFSEEK(files->data, r.start);
    if (rc != kErrOk) return rc;
    // The key goes in first: a key already indexed belongs to a later record
    // (the file is walked from its end), so this one is an older version
    // that the rebuild leaves behind. Copying it would put it after the
    // newer one in the reversed copy, where the next rebuild would take it
    // for the newest.
    int32_t value = static_cast<int32_t>(mode == kModeRebuild ? written + r.length : r.end);
    int32_t status = 0;
    int32_t result = qBtInsert(files->index, PadKey(r.key), value, status);
    if (result > 0) return result;
    if (status > 0) return status;
    if (mode != kModeRebuild) return kErrOk;
    if (result < 0) return kErrOk;
    rc = CopyRecord(r.length);
    if (rc != kErrOk) return rc;
    written += r.length;
    if (low_space) {
      cut_at = r.start;
      moved_since_cut += r.length;
      if (moved_since_cut >= LowSpaceBatch()) return CutBehindMoved();
    }
    return kErrOk;
  }

  int32_t CopyRecord(int64_t length_left) {
    if (copy_buf.empty()) copy_buf.resize(kCopyChunk);
    while (length_left > 0) {
      size_t n = length_left < static_cast<int64_t>(kCopyChunk) ? static_cast<size_t>(length_left)
                                                                : kCopyChunk;
      int32_t rc = VTFGET(files->data, copy_buf.data(), n);
      if (rc != kErrOk) return rc;
      rc = VTFPUT(files->temp, copy_buf.data(), n);
      if (rc != kErrOk) return rc;
      length_left -= static_cast<int64_t>(n);
    }
    return kErrOk;
  }

  // Forces the moved records to disk, then gives the data file's space behind
  // them back to the volume. A failed cut only keeps that space in use.
  int32_t CutBehindMoved() {
    if (cut_at < 0) return kErrOk;
    int32_t rc = VTFFLUSH(files->temp);
    if (rc != kErrOk) return rc;
    VTSETEOFAT(files->data, cut_at);
    cut_at = -1;
    moved_since_cut = 0;
    return kErrOk;
  }
};

int32_t OpenDataFile(const std::string& path, int32_t& handle) {
  int32_t rc = kErrOk;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    rc = VTFOPEN(path, 3, 3, handle);
    // A missing file will not appear by waiting; a locked one may be freed.
    if (rc == kErrOk || rc == kErrFileNotFound || rc == kErrPathNotFound) return rc;
    if (attempt < kOpenAttempts) CurrentJobDisplay().Pause(kOpenRetryPauseMs);
  }
  return rc;
}

// One database of the job. Returns its code.
int32_t RebuildOne(const std::string& path, int32_t mode, int32_t& last_progress) {
  const std::string index_name = DBNAME(path, 73);
  const std::string temp_name = RebuildTempName(path);
  // Records left by an unfinished low-space rebuild may exist nowhere else.
  if (mode == kModeRebuild && VTEXIST(temp_name) && VTFILESIZE(temp_name) > 0) {
    return kErrFileExists;
  }

  DatabaseFiles files;
  int32_t rc = OpenDataFile(path, files.data);
  if (rc != kErrOk) return rc;
  const int64_t length = VTFLOF(files.data);
  if (length < 0) return kErrReadFault;
  if (length > kMaxDataFileSize) return kErrFileTooLarge;

  const uint64_t need = 2 * (static_cast<uint64_t>(VTFILESIZE(index_name)) +
                             static_cast<uint64_t>(length));
  const uint64_t free = VTDISKFREE(path);
  const bool low_space = need >= free;
  if (mode == kModeRebuild && low_space && free < kLowSpaceFloor) return kErrNotEnoughSpace;

  if (mode == kModeRebuild) {
    VTKILLFILE(temp_name);
    rc = VTFOPEN(temp_name, 4, 3, files.temp);
    if (rc != kErrOk) return rc;
    CurrentJobDisplay().Status(UiTextAt(3) + " [" + (low_space ? "2" : "1") + "]");
  }

  VTKILLFILE(index_name);
  int32_t status = 0;
  rc = qBtOpen(index_name, static_cast<int32_t>(kKeySize), files.index, status);
  if (rc == kErrOk && status > 0) rc = status;

  JobScan scan;
  scan.files = &files;
  scan.mode = mode;
  scan.low_space = low_space;
  scan.last_progress = &last_progress;
  scan.length = length;
  if (rc == kErrOk) rc = ScanBackward(files.data, length, scan);
  if (mode == kModeRebuild && low_space) {
    // Also after a failure: the data file then holds exactly the records that
    // are not in the temporary file.
    int32_t cut_rc = scan.CutBehindMoved();
    if (rc == kErrOk) rc = cut_rc;
  }

  int32_t close_rc = qBtClose(files.index);
  if (rc == kErrOk) rc = close_rc;
  VTFCLOSE(files.data);
  if (mode == kModeRebuild) {
    close_rc = VTFFLUSH(files.temp);
    int32_t final_rc = VTFCLOSE(files.temp);
    if (close_rc == kErrOk) close_rc = final_rc;
    if (rc == kErrOk) rc = close_rc;
  }

  if (rc == kErrOk) {
    CurrentJobDisplay().Progress(100);
    last_progress = 100;
    if (mode == kModeRebuild && VTEXIST(temp_name)) rc = VTRENAME(temp_name, path);
  }
  if (rc != kErrOk && mode == kModeRebuild) {
    // Without low-space mode the data file is whole and the copy is not
    // needed; in low-space mode the copy may hold the only records left.
    if (!low_space || VTFILESIZE(temp_name) == 0) VTKILLFILE(temp_name);
  }
  return rc;
}

}  // namespace

int64_t& LowSpaceBatch() {
  static int64_t batch = 8 * 1024 * 1024;
  return batch;
}

void SetJobDisplay(JobDisplay* display) { InstalledDisplay() = display; }

JobDisplay& CurrentJobDisplay() {
  static QuietDisplay* quiet = new QuietDisplay();
  JobDisplay* d = InstalledDisplay();
  return d ? *d : *quiet;
}

std::string RebuildTempName(const std::string& data_file) {
  return "QRNTMP." + LastChars(data_file, 3);
}

int32_t RebuildJob(std::string& path, int32_t mode, uint8_t multi) {
  if (mode != kModeRebuild) mode = kModeReindex;
  std::string folder, file;
  VTSPLITN(path, folder, file);
  int32_t count = 0;
  std::string suffix;
  if (multi) {
    if (path.find("*.") != std::string::npos) {
      count = VTDIRCOUNT(path, 33);
      if (count < 1) count = 1;
    }
    suffix = LastChars(path, 2);
  }
  int32_t n = 0;
  int32_t last_progress = 0;
  int32_t rc = kErrOk;
  for (;;) {
    if (multi) {
      ++n;
      std::string member = UiTextAt(5) + ThreeDigits(n) + ".B" + suffix;
      path = folder + member;
      CurrentJobDisplay().Title(member);
    }
    path = DBNAME(path, 66);
    rc = RebuildOne(path, mode, last_progress);
    if (!multi || rc != kErrOk || n >= count) break;
  }
  CurrentJobDisplay().Linger(kFinishPauseMs);
  CurrentJobDisplay().Progress(0);
  return rc;
}
