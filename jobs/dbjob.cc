#include "jobs/dbjob.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "btree/qbt.h"
#include "datafile/dbname.h"

namespace {

constexpr int kLockChecks = 8;
constexpr int kLockAttempts = 6;
constexpr size_t kMaxJournal = 64 * 1024;

const char* StateText(JobState s) {
  switch (s) {
    case JobState::kBuilding:
      return "building";
    case JobState::kLowSpace:
      return "lowspace";
    case JobState::kCommit:
      return "commit";
    case JobState::kMember:
      return "member";
  }
  return "building";
}

std::string IdText(const FileId& id) {
  if (!id.known) return "-";
  return std::to_string(id.volume) + " " + std::to_string(id.file);
}

bool ParseId(const std::string& text, FileId& id) {
  id = FileId();
  if (text == "-") return true;
  std::istringstream in(text);
  unsigned long long v = 0, f = 0;
  if (!(in >> v >> f)) return false;
  id.volume = v;
  id.file = f;
  id.known = true;
  return true;
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool FromHex(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool ParseCount(const std::string& text, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= 0;
}

// "put KEY" or "delete KEY", and the two ends.
bool ParseMember(const std::string& op, const std::string& end, const std::string& old,
                 JobJournal& j) {
  const size_t space = op.find(' ');
  if (space == std::string::npos) return false;
  const std::string step = op.substr(0, space);
  if (step == "put") {
    j.member = MemberStep::kPut;
  } else if (step == "delete") {
    j.member = MemberStep::kDelete;
  } else {
    return false;
  }
  return FromHex(op.substr(space + 1), j.member_key) && !j.member_key.empty() &&
         j.member_key.size() <= 12 && ParseCount(end, j.member_end) &&
         ParseCount(old, j.member_old);
}

bool OneLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

int32_t IdentityOf(FileSystem& fs, const std::string& name, FileId& id) {
  return fs.Identity(name, &id);
}

int32_t RemoveIfThere(FileSystem& fs, const std::string& name) {
  if (name.empty() || !fs.Exists(name)) return kErrOk;
  if (fs.IsFolder(name)) return kErrAccessDenied;
  int32_t rc = fs.Remove(name);
  return rc == kErrFileNotFound ? kErrOk : rc;
}

// A journal whose names could make a settling step touch the database's own
// files is not followed.
bool Plausible(const JobJournal& j) {
  if (j.data.empty() || j.index.empty() || j.new_index.empty()) return false;
  if (j.new_index == j.data || j.new_index == j.index || j.copy == j.data || j.copy == j.index) {
    return false;
  }
  return j.copy.empty() || j.copy != j.new_index;
}

// Whether the copy a building job's journal names is the one it made: the
// file of the identity recorded, or, when the job stopped before recording
// it, an empty plain file that nobody holds (a copy is empty only until the
// job has recorded it, and a running job holds its copy).
bool IsOwnCopy(FileSystem& fs, const JobJournal& j) {
  FileId now;
  if (IdentityOf(fs, j.copy, now) != kErrOk) return false;
  if (j.copy_id.known) return now == j.copy_id;
  if (!fs.IsPlainFile(j.copy)) return false;
  BufferedFile file;
  if (file.Open(fs, j.copy, OpenAccess::kReadWriteExisting, OpenShare::kExclusive) != kErrOk) {
    return false;
  }
  return file.Length() == 0;
}

// Puts a file that stepped aside back when its own name is free.
int32_t PutBack(FileSystem& fs, const std::string& aside, const std::string& name) {
  if (fs.Exists(name) || !fs.IsPlainFile(aside)) return kErrOk;
  return fs.Rename(aside, name);
}

// A replacement of the data file or the index that was interrupted can leave
// the file it replaced moved aside. Once the name holds a file again, that
// one is an old version: still reached by its step-aside name until the job
// is finished, or not needed at all.
void RemoveRenameLeftovers(FileSystem& fs, const JobJournal& j) {
  for (const std::string* name : {&j.data, &j.index}) {
    const std::string aside = RenameAsideName(*name);
    if (fs.Exists(*name) && fs.IsPlainFile(aside)) fs.Remove(aside);
  }
}

// A job stopped while its new files were taking the old names: with its new
// data file still there (or in place), it is finished; without, the old files
// go back to their names.
int32_t FinishCommit(FileSystem& fs, const JobJournal& j) {
  const std::string index_aside = AsideName(j.index);
  const std::string data_aside = AsideName(j.data);
  int32_t rc = kErrOk;
  if (!j.copy.empty()) {
    FileId now, copy_now;
    IdentityOf(fs, j.data, now);
    if (now != j.copy_id) {
      if (IdentityOf(fs, j.copy, copy_now) != kErrOk || copy_now != j.copy_id) {
        rc = PutBack(fs, data_aside, j.data);
        if (rc == kErrOk) rc = PutBack(fs, index_aside, j.index);
        if (rc == kErrOk) rc = RemoveIfThere(fs, j.new_index);
        if (rc == kErrOk) RemoveRenameLeftovers(fs, j);
        return rc;
      }
      rc = fs.Rename(j.copy, j.data);
      if (rc != kErrOk) return rc;
    }
  }
  if (fs.IsPlainFile(j.new_index)) {
    rc = fs.Rename(j.new_index, j.index);
  } else {
    rc = PutBack(fs, index_aside, j.index);
  }
  if (rc != kErrOk) return rc;
  // The database is complete: old files that cannot be removed stay behind
  // rather than hold it up.
  RemoveIfThere(fs, index_aside);
  if (!j.copy.empty()) RemoveIfThere(fs, data_aside);
  RemoveRenameLeftovers(fs, j);
  return kErrOk;
}

// A job stopped while its new files were taking the old names can leave the
// data file's name free for a moment's work: the old file stepped aside, the
// new one not yet in its place. The new one, held for the time, takes it.
int32_t FinishMissingDataFile(FileSystem& fs, const std::string& data_file) {
  JobJournal j;
  int32_t rc = ReadJournal(fs, data_file, j);
  if (rc != kErrOk) return rc;
  if (j.state != JobState::kCommit || j.copy.empty()) return kErrFileNotFound;
  BufferedFile copy;
  rc = copy.Open(fs, j.copy, OpenAccess::kReadWriteExisting, OpenShare::kExclusive);
  if (rc != kErrOk) return rc;
  FileId held;
  if (copy.Identity(&held) == kErrOk && held != j.copy_id) return kErrFileNotFound;
  rc = FinishCommit(fs, j);
  if (rc == kErrOk) rc = RemoveJournal(fs, j.data);
  return rc;
}

}  // namespace

std::string JournalName(const std::string& data_file) {
  return DatabaseFileName(DatabaseFileName(data_file, DbFile::kData), DbFile::kJournal);
}

std::string AsideName(const std::string& name) { return name + ".qrn-old"; }

std::string NewIndexName(const std::string& index_file) { return index_file + ".qrn-new"; }

std::string RealFileName(FileSystem& fs, const std::string& name) {
  std::string real;
  if (fs.RealName(name, &real) != kErrOk || real.empty()) return name;
  return real;
}

DatabaseNames FindDatabaseNames(FileSystem& fs, const std::string& name) {
  DatabaseNames names;
  const std::string data = DatabaseFileName(name, DbFile::kData);
  names.data = RealFileName(fs, data);
  const std::string index = DatabaseFileName(data, DbFile::kIndex);
  if (fs.Exists(index)) {
    names.index = RealFileName(fs, index);
  } else if (fs.IsPlainFile(data)) {
    // Not made yet: beside the data file, by its full name.
    names.index = DatabaseFileName(names.data, DbFile::kIndex);
  } else {
    // Beside the link the data file is known by.
    names.index = index;
  }
  return names;
}

int32_t ReadJournal(FileSystem& fs, const std::string& data_file, JobJournal& journal) {
  journal = JobJournal();
  const std::string name = JournalName(data_file);
  if (!fs.Exists(name)) return kErrFileNotFound;
  BufferedFile file;
  int32_t rc = file.Open(fs, name, OpenAccess::kRead, OpenShare::kShared);
  if (rc != kErrOk) return rc;
  int64_t size = 0;
  rc = file.Size(&size);
  if (rc != kErrOk) return rc;
  if (size < 0 || size > static_cast<int64_t>(kMaxJournal)) return kErrFileCorrupt;
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  rc = file.ReadAt(0, text.data(), text.size(), &got);
  if (rc != kErrOk) return rc;
  if (got != text.size()) return kErrFileCorrupt;

  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) return kErrFileCorrupt;
    fields[line.substr(0, space)] = line.substr(space + 1);
  }
  if (!ended || fields["qrn-job"] != "1") return kErrFileCorrupt;
  const std::string& state = fields["state"];
  if (state == "building") {
    journal.state = JobState::kBuilding;
  } else if (state == "lowspace") {
    journal.state = JobState::kLowSpace;
  } else if (state == "commit") {
    journal.state = JobState::kCommit;
  } else if (state == "member") {
    journal.state = JobState::kMember;
  } else {
    return kErrFileCorrupt;
  }
  journal.data = fields["data"];
  journal.index = fields["index"];
  journal.copy = fields["copy"];
  journal.new_index = fields["new-index"];
  if (journal.copy == "-") journal.copy.clear();
  for (auto field :
       {std::make_pair("cut", &journal.cut), std::make_pair("copy-length", &journal.copy_length)}) {
    if (!fields.count(field.first)) continue;
    const std::string& value = fields[field.first];
    char* end = nullptr;
    *field.second = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0') return kErrFileCorrupt;
  }
  if (!ParseId(fields["data-id"], journal.data_id) || !ParseId(fields["copy-id"], journal.copy_id))
    return kErrFileCorrupt;
  if (journal.state == JobState::kMember &&
      !ParseMember(fields["member"], fields["member-end"], fields["member-old"], journal)) {
    return kErrFileCorrupt;
  }
  return Plausible(journal) ? kErrOk : kErrFileCorrupt;
}

int32_t WriteJournal(FileSystem& fs, const JobJournal& j) {
  for (const std::string* s : {&j.data, &j.index, &j.copy, &j.new_index}) {
    if (!OneLine(*s)) return kErrInvalidName;
  }
  if (!Plausible(j)) return kErrInvalidParameter;
  std::string text = "qrn-job 1\nstate " + std::string(StateText(j.state)) + "\ndata " + j.data +
                     "\ndata-id " + IdText(j.data_id) + "\nindex " + j.index + "\ncopy " +
                     (j.copy.empty() ? std::string("-") : j.copy) + "\ncopy-id " +
                     IdText(j.copy_id) + "\nnew-index " + j.new_index + "\ncut " +
                     std::to_string(j.cut) + "\ncopy-length " + std::to_string(j.copy_length) +
                     "\n";
  if (j.state == JobState::kMember) {
    if (j.member == MemberStep::kNone || j.member_key.empty()) return kErrInvalidParameter;
    text += std::string("member ") + (j.member == MemberStep::kPut ? "put " : "delete ") +
            HexText(j.member_key) + "\nmember-end " + std::to_string(j.member_end) +
            "\nmember-old " + std::to_string(j.member_old) + "\n";
  }
  text += "end\n";
  const std::string name = JournalName(j.data);
  const std::string next = name + ".qrn-new";
  int32_t rc = RemoveIfThere(fs, next);
  if (rc != kErrOk) return rc;
  return WriteFileInOneStep(fs, name, next, text, j.data);
}

int32_t RemoveJournal(FileSystem& fs, const std::string& data_file) {
  const std::string name = JournalName(data_file);
  if (!fs.Exists(name)) return kErrOk;
  const int32_t rc = RemoveIfThere(fs, name);
  return rc == kErrOk ? fs.SyncFolder(name) : rc;
}

int32_t LockDataFile(FileSystem& fs, const std::string& data_file, BufferedFile& file,
                     bool writing) {
  int32_t rc = kErrSharingViolation;
  for (int check = 0; check < kLockChecks; ++check) {
    file.Close();
    if (!writing && fs.Exists(JournalName(data_file))) writing = true;
    rc = file.Open(fs, data_file, writing ? OpenAccess::kReadWriteExisting : OpenAccess::kRead,
                   OpenShare::kExclusive);
    if (rc == kErrFileNotFound && check == 0) {
      // A job may be moving its new data file in: it is finished now, or
      // still running (its copy is held: 32).
      const int32_t finish = FinishMissingDataFile(fs, data_file);
      if (finish == kErrOk) continue;
      if (finish != kErrFileNotFound) return finish;
    }
    if (rc != kErrOk) return rc;
    FileId held, named;
    if (file.Identity(&held) != kErrOk) return kErrOk;  // a back end without identities
    if (fs.Identity(data_file, &named) != kErrOk || named != held) {
      // Replaced between the open and the lock: the name reaches another file.
      rc = kErrSharingViolation;
      continue;
    }
    // A job stopped while its new files were taking the old names is
    // finished first, and the lock taken again on the data file it leaves:
    // the file just locked may be the old one.
    // A journal written meanwhile (by the job that held the lock before)
    // is settled with the file open for writing.
    if (!writing && fs.Exists(JournalName(data_file))) {
      writing = true;
      rc = kErrSharingViolation;
      continue;
    }
    JobJournal j;
    if (ReadJournal(fs, data_file, j) != kErrOk || j.state != JobState::kCommit) return kErrOk;
    rc = FinishCommit(fs, j);
    if (rc == kErrOk) rc = RemoveJournal(fs, data_file);
    if (rc != kErrOk) break;
    rc = kErrSharingViolation;
  }
  file.Close();
  return rc;
}

int32_t LockDataFileWaiting(const JobEnv& env, const std::string& data_file, BufferedFile& file,
                            bool writing) {
  int32_t rc = kErrOk;
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    rc = LockDataFile(env.fs, data_file, file, writing);
    // A missing file will not appear by waiting; a locked one may be freed.
    if (rc == kErrOk || rc == kErrFileNotFound || rc == kErrPathNotFound) return rc;
    if (attempt < kLockAttempts) env.display.Pause(env.lock_retry_pause_ms);
  }
  return rc;
}

int32_t SettleJournal(FileSystem& fs, const std::string& data_file, BufferedFile& data,
                      Settled* settled, JobJournal* leftover) {
  *settled = Settled::kWhole;
  // A journal a stopped job was still writing never took effect.
  RemoveIfThere(fs, JournalName(data_file) + ".qrn-new");
  JobJournal j;
  int32_t rc = ReadJournal(fs, data_file, j);
  if (rc == kErrFileNotFound) return kErrOk;
  if (rc != kErrOk) return rc;
  switch (j.state) {
    case JobState::kBuilding: {
      // The old files are whole; the new ones were never finished. The copy's
      // name may since have gone to another database's job: only the file
      // this job created is removed.
      rc = RemoveIfThere(fs, j.new_index);
      if (rc == kErrOk && !j.copy.empty() && IsOwnCopy(fs, j)) rc = RemoveIfThere(fs, j.copy);
      break;
    }
    case JobState::kLowSpace:
      // Every record went back and only the journal was left to go (an
      // older version's restore did not record its batches: then the data
      // file has grown by the copy's records).
      if (j.cut >= 0 && j.copy_length >= 0 && !j.copy.empty() && !fs.Exists(j.copy)) {
        int64_t length = -1;
        if (data.Size(&length) == kErrOk && length >= j.cut + j.copy_length) {
          rc = RemoveIfThere(fs, j.new_index);
          break;
        }
      }
      if (leftover) *leftover = j;
      *settled = Settled::kCopyWaits;
      return kErrOk;
    case JobState::kCommit:
      rc = FinishCommit(fs, j);
      break;
    case JobState::kMember:
      rc = SettleMemberJournal(fs, data, j);
      break;
  }
  if (rc != kErrOk) return rc;
  return RemoveJournal(fs, data_file);
}
