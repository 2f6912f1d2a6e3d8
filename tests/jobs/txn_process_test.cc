// Rebuild and re-index as transactions, across processes: a job run by
// qrnhold (tests/support/qrnhold.cc) is stopped before each of its file calls in
// turn, while this process works on the same database, or is killed there
// (and at moments spread over a larger job's run). Whatever happens, the
// next job of the database settles what the stopped one left, every live
// record stays exactly once, the index leads to each, nothing of the job is
// left beside the database, and what another job reported as done is done.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"
#include "jobs/verify.h"
#include "tests/support/jobfixture.h"
#include "tests/support/process.h"
#include "tests/support/testutil.h"

namespace {

namespace stdfs = std::filesystem;

const char kSep = static_cast<char>(stdfs::path::preferred_separator);
constexpr int32_t kPollMs = 2;
constexpr int32_t kChildTimeoutMs = 60000;
constexpr int kMembers = 30;
// Free space the held job is told of in low-space mode, and the index size
// that makes a rebuild need that much (see RebuildOne).
constexpr int64_t kLowFree = 100000000;
constexpr int64_t kLowSpaceBatchBytes = 9000;

// ---- records -------------------------------------------------------------------

using Rec = WalkedRecord;

struct Live {
  std::string bytes;
  int64_t end = 0;
};
using LiveMap = std::map<std::string, Live>;  // key -> its newest live record

LiveMap Newest(const std::string& data) {
  LiveMap out;
  for (const Rec& r : WalkRecords(data)) {
    if (!r.deleted && !out.count(r.key)) out[r.key] = {r.bytes, r.end};
  }
  return out;
}

// What a rebuild makes of a data file: its newest live records, last first.
std::string Rebuilt(const std::string& data) {
  std::set<std::string> seen;
  std::string out;
  for (const Rec& r : WalkRecords(data)) {
    if (!r.deleted && seen.insert(r.key).second) out += r.bytes;
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithoutSep(const std::string& dir) {
  return !dir.empty() && (dir.back() == '/' || dir.back() == '\\') ? dir.substr(0, dir.size() - 1)
                                                                   : dir;
}

// Empties a folder (made when missing).
void ClearDir(const std::string& dir) {
  std::error_code ec;
  stdfs::remove_all(WithoutSep(dir), ec);
  stdfs::create_directories(WithoutSep(dir), ec);
}

// ---- the held job's steps -----------------------------------------------------

struct Step {
  std::string kind;
  int n = 0;
  std::string name;   // the file
  std::string name2;  // a rename's new name
};

std::string StepText(const Step& s) {
  return s.kind + " " + std::to_string(s.n) + " " + BaseName(s.name) +
         (s.name2.empty() ? "" : " -> " + BaseName(s.name2));
}

std::vector<Step> ReadSteps(const std::string& list_file) {
  std::vector<Step> out;
  std::istringstream in(ReadFileBytes(list_file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
      f.push_back(line.substr(at, tab - at));
    }
    f.push_back(line.substr(at));
    if (f.size() < 3) continue;
    Step s;
    s.kind = f[0];
    s.n = std::atoi(f[1].c_str());
    s.name = f[2];
    if (f.size() > 3) s.name2 = f[3];
    out.push_back(s);
  }
  return out;
}

// The step at which a job takes its lock: its first open of the data file
// (steps.size() when there is none).
size_t LockStep(const std::vector<Step>& steps, const std::string& data_file) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == "open" &&
        AsciiUpper(BaseName(steps[i].name)) == AsciiUpper(BaseName(data_file))) {
      return i;
    }
  }
  return steps.size();
}

// Where a job's commit begins: the creation of its last journal, the one
// that says "commit".
size_t CommitStep(const std::vector<Step>& steps, const std::string& data_file) {
  const std::string journal = AsciiUpper(BaseName(JournalName(data_file)));
  size_t at = steps.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == "create" && AsciiUpper(BaseName(steps[i].name)).rfind(journal, 0) == 0)
      at = i;
  }
  return at;
}

// The (step, action) pairs to try: each step once, the actions taken in
// turn, and every step of the commit with every action; only the commit's
// steps when commit_only. Before the commit, only the first write to each
// file is tried: the writes that follow leave the same state as it.
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<Step>& steps, size_t commit,
                                            size_t actions, bool commit_only) {
  std::vector<std::pair<size_t, size_t>> out;
  std::set<std::string> written;
  size_t turn = 0;
  for (size_t i = commit_only ? commit : 0; i < steps.size(); ++i) {
    if (i < commit) {
      if (steps[i].kind == "write" && !written.insert(steps[i].name).second) continue;
      out.push_back({i, turn++ % actions});
    } else {
      for (size_t a = 0; a < actions; ++a) out.push_back({i, a});
    }
  }
  return out;
}

enum class Second { kRebuild, kReindex, kRestore, kAdd, kDelete };
const char* SecondName(Second s) {
  switch (s) {
    case Second::kRebuild:
      return "rebuild";
    case Second::kReindex:
      return "reindex";
    case Second::kRestore:
      return "restore";
    case Second::kAdd:
      return "add";
    case Second::kDelete:
      return "delete";
  }
  return "?";
}

class TxnProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    work_ = dir_ + "make" + kSep;
    src_ = dir_ + "src" + kSep;
    db_ = dir_ + "db" + kSep;
    sig_ = dir_ + "sig" + kSep;
    for (const std::string& d : {work_, src_, db_, sig_}) MakeDir(WithoutSep(d));
    SetJobDisplay(&display_);
    // This process's own jobs and operations give 32 at once.
    InstalledJobSettings().lock_retry_pause_ms = 0;
    hold_ = ProgramBeside("qrnhold");
    ASSERT_TRUE(FileExists(hold_)) << hold_;
  }
  void TearDown() override {
    SetJobDisplay(nullptr);
    InstalledJobSettings().low_space_batch = 8 * 1024 * 1024;
    InstalledJobSettings().lock_retry_pause_ms = 300;
  }

  // ---- fixtures ----

  static std::string MemberName(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "M%02d.TXT", i);
    return b;
  }
  static std::string MemberContent(int i, int version) {
    return std::string(static_cast<size_t>(150 + (i * 211) % 1500),
                       static_cast<char>('a' + i % 26)) +
           " member " + std::to_string(i) + " version " + std::to_string(version) + "\n";
  }
  void AddTo(const std::string& lib, const std::string& name, const std::string& content) {
    WriteFileBytes(src_ + name, content);
    ASSERT_EQ(0, qBtMmLib(lib.c_str(), (src_ + name).c_str(), kMemberAdd)) << name;
  }

  // A library of a few dozen members, some deleted, one with an older
  // version before its newest, and a damaged stretch in the middle; its
  // index made by a re-index. Becomes the database the tests start from.
  void MakeLibrary() {
    const std::string first = work_ + "OLD001.B01";
    AddTo(first, "OLD.TXT", "the first version of OLD.TXT\n");
    const std::string older = ReadFileBytes(first);
    const std::string lib = work_ + "LIB001.B01";
    for (int i = 0; i < kMembers; ++i) AddTo(lib, MemberName(i), MemberContent(i, 1));
    AddTo(lib, "OLD.TXT", "the second version of OLD.TXT, the one the index leads to\n");
    for (int i : {3, 7, 11}) {
      ASSERT_EQ(0, qBtMmLib(lib.c_str(), MemberName(i).c_str(), kMemberDelete));
    }
    AddTo(lib, MemberName(5), MemberContent(5, 2));  // the first one is marked deleted
    const std::string made = ReadFileBytes(lib);
    const std::vector<Rec> recs = WalkRecords(made);
    ASSERT_GT(recs.size(), 20u);
    const size_t at = static_cast<size_t>(recs[recs.size() / 2].end);
    UseFixture(older + made.substr(0, at) + std::string(3000, '#') + made.substr(at), true);
  }

  // A plain database of a few MB: records of many sizes, deleted ones,
  // older versions and a damaged stretch.
  void MakeLarge(int records) {
    std::string d;
    for (int i = 0; i < records; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "K%05d", i);
      const std::string payload(static_cast<size_t>(300 + (i * 7919) % 2200),
                                static_cast<char>('A' + i % 26));
      if (i % 97 == 5) {
        char later[16];
        std::snprintf(later, sizeof later, "K%05d", i + 40);
        d += MakeRecord("older " + payload, later);
      }
      d += MakeRecord(payload + std::to_string(i), key);
      if (i % 13 == 0) d += MakeRecord("gone " + std::to_string(i), "\x0FGONE" + std::to_string(i));
      if (i == records / 2) d += std::string(7000, '#');
    }
    UseFixture(d, false);
  }

  void UseFixture(const std::string& data, bool library) {
    library_ = library;
    data_ = db_ + (library ? "LIB001.B01" : "QRN001.B01");
    index_ = DatabaseFileName(data_, DbFile::kIndex);
    ClearDir(db_);
    WriteFileBytes(data_, data);
    std::string path = data_;
    ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
    original_ = data;
    original_index_ = ReadFileBytes(index_);
    newest_ = Newest(original_);
  }

  // The database as it was made; in low-space mode its index is a sparse
  // file that makes a rebuild need as much as the space the job is told of.
  void Reset() {
    ClearDir(db_);
    ClearDir(sig_);
    WriteFileBytes(data_, original_);
    if (!low_space_) {
      WriteFileBytes(index_, original_index_);
      return;
    }
    ASSERT_EQ(0, WriteSizedFile(index_, kLowFree / 2 - static_cast<int64_t>(original_.size())));
  }

  // qrnhold's options for the mode the test runs the job in.
  std::vector<std::string> Options() const {
    std::vector<std::string> out;
    if (low_space_) {
      out = {"--free", std::to_string(kLowFree), "--batch", std::to_string(kLowSpaceBatchBytes)};
    }
    if (!links_) out.push_back("--no-links");
    return out;
  }

  // ---- the second process ----

  std::string ChildOutput() const { return ReadFileBytes(dir_ + "child.txt"); }

  std::vector<Step> ListSteps(const std::vector<std::string>& job) {
    Reset();
    return ListStepsFromHere(job);
  }
  // The same from the database as it is now.
  std::vector<Step> ListStepsFromHere(const std::vector<std::string>& job) {
    std::vector<std::string> args = Options();
    const std::string list = dir_ + "steps.txt";
    args.insert(args.end(), {"list", list});
    args.insert(args.end(), job.begin(), job.end());
    ChildProcess child;
    EXPECT_TRUE(child.Start(hold_, args, dir_ + "child.txt"));
    EXPECT_EQ(0, child.Wait(kChildTimeoutMs)) << ChildOutput();
    return ReadSteps(list);
  }

  // Starts the job held before step; true once it waits there, false when
  // it ended first.
  bool StartHeld(ChildProcess& child, const Step& step, const std::vector<std::string>& job) {
    std::vector<std::string> args = Options();
    args.insert(args.end(), {step.kind, std::to_string(step.n), WithoutSep(sig_)});
    args.insert(args.end(), job.begin(), job.end());
    if (!child.Start(hold_, args, dir_ + "child.txt")) {
      ADD_FAILURE() << "cannot start " << hold_;
      return false;
    }
    for (int32_t waited = 0; !FileExists(sig_ + "held"); waited += kPollMs) {
      if (child.Ended()) return false;
      if (waited > kChildTimeoutMs) {
        ADD_FAILURE() << "the job never reached the step";
        return false;
      }
      SleepMs(kPollMs);
    }
    return true;
  }

  // ---- what the database must be ----

  // Every live record of the original (but those deleted since) once in the
  // data file, the members added since as well, the index leading to each
  // key's newest record, nothing left of any job. Returns what is wrong ("" when
  // nothing).
  std::string CheckDatabase(const std::set<std::string>& added,
                            const std::set<std::string>& removed) {
    std::ostringstream wrong;
    const std::string data = ReadFileBytes(data_);
    const LiveMap now = Newest(data);
    std::set<std::string> want;
    for (const auto& [key, live] : newest_) {
      if (!removed.count(key)) want.insert(key);
    }
    for (const std::string& key : added) want.insert(AsciiUpper(key));
    std::set<std::string> have;
    for (const auto& [key, live] : now) have.insert(key);
    wrong << Difference("live records", want, have);

    std::multiset<std::string> live_bytes;
    for (const Rec& r : WalkRecords(data)) {
      if (!r.deleted) live_bytes.insert(r.bytes);
    }
    int not_once = 0;
    for (const auto& [key, live] : newest_) {
      if (!removed.count(key) && live_bytes.count(live.bytes) != 1) ++not_once;
    }
    if (not_once) wrong << not_once << " records not there exactly once; ";

    int32_t code = 0;
    const auto index = ReadIndex(index_, &code);
    if (code) wrong << "index code " << code << "; ";
    std::set<std::string> indexed;
    int misled = 0;
    for (const auto& [padded, value] : index) {
      const std::string key = TrimKey(padded);
      indexed.insert(key);
      auto it = now.find(key);
      if (it != now.end() && it->second.end != value) ++misled;
    }
    wrong << Difference("index keys", want, indexed);
    if (misled) wrong << misled << " index entries lead elsewhere; ";

    if (library_) {
      std::vector<MemberInfo> members;
      code = qBtMmList(data_.c_str(), members);
      if (code) wrong << "list code " << code << "; ";
      std::set<std::string> listed;
      for (const MemberInfo& m : members) {
        if (m.code) wrong << "member " << m.key << " code " << m.code << "; ";
        listed.insert(m.key);
      }
      wrong << Difference("members listed", want, listed);
    }

    VerifyReport report;
    code = VerifyDatabase(InstalledJobEnv(), data_, report);
    if (code || report.index_code || report.mismatch_count) {
      wrong << "verify: code " << code << ", index code " << report.index_code << ", "
            << report.mismatch_count << " mismatches; ";
    }
    const std::string left = Leftovers();
    if (!left.empty()) wrong << "left over: " << left;
    return wrong.str();
  }

  static std::string Difference(const char* what, const std::set<std::string>& want,
                                const std::set<std::string>& have) {
    std::string missing, extra;
    for (const std::string& k : want) {
      if (!have.count(k)) missing += " " + k;
    }
    for (const std::string& k : have) {
      if (!want.count(k)) extra += " " + k;
    }
    if (missing.empty() && extra.empty()) return "";
    return std::string(what) + ": missing" + missing + ", unexpected" + extra + "; ";
  }

  // The keys of the original's live records that no file of the database's
  // folder holds.
  std::string Unheld() const {
    std::set<std::string> held;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(WithoutSep(db_), ec)) {
      // The index, and its new or stepped-aside versions, hold no records.
      if (AsciiUpper(e.path().filename().string()).rfind(AsciiUpper(BaseName(index_)), 0) == 0)
        continue;
      for (const Rec& r : WalkRecords(ReadFileBytes(e.path().string()))) held.insert(r.bytes);
    }
    std::string out;
    for (const auto& [key, live] : newest_) {
      if (!held.count(live.bytes)) out += key + " ";
    }
    return out;
  }

  // Files of the database's folder besides its data file, index and salvage
  // file.
  std::string Leftovers() const {
    const std::set<std::string> own = {
        AsciiUpper(BaseName(data_)), AsciiUpper(BaseName(index_)),
        AsciiUpper(BaseName(DatabaseFileName(data_, DbFile::kSalvage)))};
    std::string out;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(WithoutSep(db_), ec)) {
      const std::string name = e.path().filename().string();
      if (!own.count(AsciiUpper(name))) out += name + " ";
    }
    return out;
  }

  // The data file is the old one or the new one, as the settling operation
  // left it: a rebuild rebuilds either, an add appends its record.
  void CheckOldOrNew(const std::string& op) {
    std::string data = ReadFileBytes(data_);
    if (op == "add") {
      const std::vector<Rec> recs = WalkRecords(data);
      ASSERT_FALSE(recs.empty());
      ASSERT_EQ(0u, recs[0].key.rfind("ADD", 0)) << "last record " << recs[0].key;
      data.resize(data.size() - recs[0].bytes.size());
    }
    const std::string once = Rebuilt(original_);
    const bool old_or_new =
        op == "rebuild" ? data == once || data == Rebuilt(once) : data == original_ || data == once;
    EXPECT_TRUE(old_or_new) << "the data file is neither the old one nor the new one";
  }

  // Runs the job that settles what a killed one left. After a low-space
  // job's cut a rebuild goes on with it; a re-index or an add gives 80, and
  // then either the next rebuild goes on, or the records are put back and
  // the database rebuilt. Then checks the database.
  void SettleAndCheck(const std::string& op, int i, bool lowspace_left) {
    std::set<std::string> added;
    int32_t rc = 0;
    std::string member;
    auto add = [&]() {
      member = "ADD" + std::to_string(i) + ".TXT";
      WriteFileBytes(src_ + member, "added after step " + std::to_string(i) + "\n");
      return qBtMmLib(data_.c_str(), (src_ + member).c_str(), kMemberAdd);
    };
    std::string path = data_;
    if (op == "rebuild") {
      rc = RebuildJob(path, kModeRebuild, 0);
    } else if (op == "reindex") {
      rc = RebuildJob(path, kModeReindex, 0);
    } else {
      rc = add();
    }
    EXPECT_EQ(lowspace_left && op != "rebuild" ? kErrFileExists : 0, rc) << op;
    if (rc == 0 && lowspace_left) {
      EXPECT_EQ(Rebuilt(original_), ReadFileBytes(data_)) << "the rebuild that went on differs";
    }
    if (rc == kErrFileExists) {
      if (i % 2 == 0) {
        RestoreReport report;
        EXPECT_EQ(0, RestoreLeftover(InstalledJobEnv(), data_, report));
        const LiveMap back = Newest(ReadFileBytes(data_));
        for (const auto& [key, live] : newest_) {
          auto it = back.find(key);
          EXPECT_TRUE(it != back.end() && it->second.bytes == live.bytes) << "put back: " << key;
        }
      }
      path = data_;
      EXPECT_EQ(0, RebuildJob(path, kModeRebuild, 0));
      if (op == "add") {
        EXPECT_EQ(0, rc = add());
      }
    } else if (rc == 0) {
      CheckOldOrNew(op);
    }
    if (op == "add" && rc == 0) added.insert(member);
    EXPECT_EQ("", CheckDatabase(added, {}));
    // And the database takes the next rebuild as any other (unless that
    // was a rebuild already).
    if (op != "rebuild" || rc != 0) {
      path = data_;
      EXPECT_EQ(0, RebuildJob(path, kModeRebuild, 0));
      EXPECT_EQ("", CheckDatabase(added, {}));
    }
  }

  // Kills the job at each of its steps in turn, each time settled by each
  // of ops.
  void KillAtEachStep(const std::vector<std::string>& job, const std::vector<std::string>& ops) {
    const std::vector<Step> steps = ListSteps(job);
    ASSERT_GT(steps.size(), 10u);
    int cuts = 0;
    for (const Step& step : steps) cuts += step.kind == "truncate" ? 1 : 0;
    if (low_space_) {
      EXPECT_GE(cuts, 3) << "the low-space job cut the data file too seldom";
    }
    const size_t commit = CommitStep(steps, data_);
    ASSERT_LT(commit, steps.size());
    for (const auto& [i, a] : Runs(steps, commit, ops.size(), !links_)) {
      const Step& step = steps[i];
      const std::string& op = ops[a];
      const size_t run = i * ops.size() + a;
      SCOPED_TRACE("killed before " + StepText(step) + ", then " + op);
      Reset();
      ChildProcess child;
      if (!StartHeld(child, step, job)) {
        ADD_FAILURE() << "the job ended before the step: " << child.Wait() << " " << ChildOutput();
        continue;
      }
      child.Kill();
      EXPECT_EQ("", Unheld()) << "records in none of the files";
      JobJournal journal;
      const bool lowspace_left = ReadJournal(*CurrentFileSystem(), data_, journal) == 0 &&
                                 journal.state == JobState::kLowSpace;
      SettleAndCheck(op, static_cast<int>(run), lowspace_left);
    }
  }

  std::string dir_, work_, src_, db_, sig_;
  std::string hold_;
  std::string data_, index_;
  bool library_ = false;
  // The mode the job runs in: told of little free space; on a volume
  // without links, where the old files step aside by a rename. That changes
  // only the commit, so only the commit's steps are tried without links.
  bool low_space_ = false;
  bool links_ = true;
  std::string original_, original_index_;
  LiveMap newest_;
  JobTexts texts_;
  RecordingDisplay display_;
};

// Held before each call of a job (a rebuild, an add), while this process
// runs a rebuild, a re-index, a restore, an add or a delete on the same
// database: that gets 32 while the job holds the database and goes through
// before it does; the job finishes, and what each reported done is there.
// On a volume with links and on one without (where the old data file's
// name moves aside).
class TxnProcessHeld : public TxnProcess, public ::testing::WithParamInterface<bool> {
 protected:
  // job: the command held; job_added: the members it adds.
  void HoldAtEachStep(const std::vector<std::string>& job, const std::set<std::string>& job_added) {
    const std::vector<Step> steps = ListSteps(job);
    ASSERT_GT(steps.size(), 10u);
    // The job holds the database from its first open of the data file on.
    const size_t lock_step = LockStep(steps, data_);
    ASSERT_LT(lock_step, steps.size());
    const Second seconds[] = {Second::kRebuild, Second::kReindex, Second::kRestore, Second::kAdd,
                              Second::kDelete};
    const size_t commit = CommitStep(steps, data_);
    ASSERT_LT(commit, steps.size());
    for (const auto& [i, a] : Runs(steps, commit, 5, !links_)) {
      const Step& step = steps[i];
      const Second second = seconds[a];
      SCOPED_TRACE("held before " + StepText(step) + ", " + SecondName(second) + " meanwhile");
      const bool failed_before = HasFailure();
      Reset();
      ChildProcess child;
      ASSERT_TRUE(StartHeld(child, step, job)) << child.Wait() << " " << ChildOutput();

      std::set<std::string> added, removed;
      std::string path = data_;
      int32_t rc = 0;
      switch (second) {
        case Second::kRebuild:
          rc = RebuildJob(path, kModeRebuild, 0);
          break;
        case Second::kReindex:
          rc = RebuildJob(path, kModeReindex, 0);
          break;
        case Second::kRestore: {
          RestoreReport report;
          rc = RestoreLeftover(InstalledJobEnv(), data_, report);
          // Nothing waits to be put back.
          if (rc == kErrFileNotFound && report.temp_file.empty() && FileExists(data_)) rc = 0;
          break;
        }
        case Second::kAdd: {
          const std::string member = "ADD" + std::to_string(i) + ".TXT";
          WriteFileBytes(src_ + member, "added while held before " + StepText(step) + "\n");
          rc = qBtMmLib(data_.c_str(), (src_ + member).c_str(), kMemberAdd);
          if (rc == 0) added.insert(member);
          break;
        }
        case Second::kDelete: {
          const std::string member = MemberName(20);
          rc = qBtMmLib(data_.c_str(), member.c_str(), kMemberDelete);
          if (rc == 0) removed.insert(member);
          break;
        }
      }
      EXPECT_EQ(i > lock_step ? kErrSharingViolation : 0, rc);

      WriteFileBytes(sig_ + "go", "");
      EXPECT_EQ(0, child.Wait(kChildTimeoutMs)) << ChildOutput();
      added.insert(job_added.begin(), job_added.end());
      EXPECT_EQ("", CheckDatabase(added, removed));
      if (!failed_before && HasFailure()) ADD_FAILURE() << "the job said: " << ChildOutput();
    }
  }
};

TEST_P(TxnProcessHeld, JobHeldAtEachStepLocksOutEveryOtherJob) {
  links_ = GetParam();
  MakeLibrary();
  if (HasFatalFailure()) return;
  HoldAtEachStep({"rebuild", data_}, {});
}

TEST_P(TxnProcessHeld, AnAddHeldAtEachStepLocksOutEveryOtherJob) {
  links_ = GetParam();
  MakeLibrary();
  if (HasFatalFailure()) return;
  WriteFileBytes(src_ + "HELD.TXT", "added while others knock\n");
  HoldAtEachStep({"add", data_, src_ + "HELD.TXT"}, {"HELD.TXT"});
}

INSTANTIATE_TEST_SUITE_P(TxnProcess, TxnProcessHeld, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Links" : "NoLinks"; });

// Killed at each step, then settled by each kind of job in turn.
struct KilledJob {
  const char* name;
  const char* job;  // rebuild or reindex
  bool low_space;   // a low-space rebuild cuts the data file as it goes: killed
                    // after a cut, the next job says 80 and the records are put
                    // back from the copy
  bool links;
};

void PrintTo(const KilledJob& k, std::ostream* os) { *os << k.name; }

const KilledJob kKilledJobs[] = {
    {"Rebuild", "rebuild", false, true},        {"RebuildNoLinks", "rebuild", false, false},
    {"Reindex", "reindex", false, true},        {"ReindexNoLinks", "reindex", false, false},
    {"LowSpaceRebuild", "rebuild", true, true}, {"LowSpaceRebuildNoLinks", "rebuild", true, false},
};

class TxnProcessKilled : public TxnProcess, public ::testing::WithParamInterface<KilledJob> {};

TEST_P(TxnProcessKilled, AtEachStepSettledByTheNextJob) {
  const KilledJob& k = GetParam();
  low_space_ = k.low_space;
  links_ = k.links;
  MakeLibrary();
  if (HasFatalFailure()) return;
  if (low_space_) InstalledJobSettings().low_space_batch = kLowSpaceBatchBytes;
  // A library operation needs a sound index, which a low-space database's
  // stand-in index is not.
  KillAtEachStep({k.job, data_}, low_space_
                                     ? std::vector<std::string>{"rebuild", "reindex"}
                                     : std::vector<std::string>{"rebuild", "reindex", "add"});
}

INSTANTIATE_TEST_SUITE_P(TxnProcess, TxnProcessKilled, ::testing::ValuesIn(kKilledJobs),
                         [](const auto& p) { return std::string(p.param.name); });

// A low-space rebuild killed after it cut the data file twice; then the
// rebuild that goes on with it, or the restore that puts its records back,
// is killed before each of its own steps in turn. The next command settles
// that too: a rebuild leaves what an uninterrupted rebuild leaves, a
// restore the original records.
TEST_F(TxnProcess, AnInterruptedLowSpaceRebuildGoesOnOrBackWhereverItsNextRunIsKilled) {
  low_space_ = true;
  MakeLibrary();
  if (HasFatalFailure()) return;
  InstalledJobSettings().low_space_batch = kLowSpaceBatchBytes;
  const std::vector<std::string> first = {"rebuild", data_};
  const std::vector<Step> first_steps = ListSteps(first);
  size_t kill_at = first_steps.size(), cuts = 0;
  for (size_t i = 0; i < first_steps.size() && kill_at == first_steps.size(); ++i) {
    if (first_steps[i].kind == "truncate" && ++cuts == 3) kill_at = i;
  }
  ASSERT_LT(kill_at, first_steps.size()) << "the low-space rebuild cut too seldom";
  auto interrupted = [&] {
    Reset();
    ChildProcess child;
    ASSERT_TRUE(StartHeld(child, first_steps[kill_at], first)) << ChildOutput();
    child.Kill();
    JobJournal journal;
    ASSERT_EQ(0, ReadJournal(*CurrentFileSystem(), data_, journal));
    ASSERT_EQ(JobState::kLowSpace, journal.state);
  };
  for (const std::string verb : {"restore", "rebuild"}) {
    interrupted();
    if (HasFatalFailure()) return;
    const std::vector<std::string> second = {verb, data_};
    const std::vector<Step> steps = ListStepsFromHere(second);
    ASSERT_GT(steps.size(), 5u) << verb;
    // Every step natively; under Wine, whose processes start slowly, a
    // spread of them.
#ifdef _WIN32
    const size_t stride = steps.size() / 12 + 1;
#else
    const size_t stride = 1;
#endif
    for (size_t i = 0; i < steps.size(); i += stride) {
      const bool then_rebuild = i % 2 == 0;
      SCOPED_TRACE(verb + " killed before " + StepText(steps[i]) +
                   (then_rebuild ? ", then rebuild" : ", then restore and rebuild"));
      interrupted();
      if (HasFatalFailure()) return;
      ChildProcess child;
      if (!StartHeld(child, steps[i], second)) {
        ADD_FAILURE() << "it ended before the step: " << child.Wait() << " " << ChildOutput();
        continue;
      }
      child.Kill();
      EXPECT_EQ("", Unheld()) << "records in none of the files";
      std::string path = data_;
      if (then_rebuild) {
        ASSERT_EQ(0, RebuildJob(path, kModeRebuild, 0));
        EXPECT_EQ(Rebuilt(original_), ReadFileBytes(data_)) << "not what a rebuild leaves";
      } else {
        RestoreReport report;
        const int32_t rc = RestoreLeftover(InstalledJobEnv(), data_, report);
        // A rebuild killed after its commit has nothing left to put back.
        EXPECT_TRUE(rc == 0 || (rc == kErrFileNotFound && verb == "rebuild")) << rc;
        const LiveMap back = Newest(ReadFileBytes(data_));
        for (const auto& [key, live] : newest_) {
          auto it = back.find(key);
          EXPECT_TRUE(it != back.end() && it->second.bytes == live.bytes) << "put back: " << key;
        }
        ASSERT_EQ(0, RebuildJob(path, kModeRebuild, 0));
      }
      EXPECT_EQ("", CheckDatabase({}, {}));
      EXPECT_FALSE(FileExists(JournalName(data_)));
      EXPECT_EQ("", Leftovers());
    }
  }
}

// Killed at moments spread over a larger rebuild's run: the job is held at
// its first open of the data file (so that starting the program takes none of
// the time), let go, and killed a while later.
TEST_F(TxnProcess, RebuildKilledAtRandomMomentsLosesNothing) {
  MakeLarge(2500);
  if (HasFatalFailure()) return;
  const std::vector<std::string> job = {"rebuild", data_};
  const std::vector<Step> steps = ListSteps(job);
  const size_t lock_step = LockStep(steps, data_);
  ASSERT_LT(lock_step, steps.size());
  const Step& start = steps[lock_step];
  // How long the job runs from there.
  Reset();
  int64_t run_ms = 0;
  {
    ChildProcess child;
    ASSERT_TRUE(StartHeld(child, start, job)) << ChildOutput();
    const auto go = std::chrono::steady_clock::now();
    WriteFileBytes(sig_ + "go", "");
    ASSERT_EQ(0, child.Wait(kChildTimeoutMs)) << ChildOutput();
    run_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - go)
            .count();
  }
  constexpr int kTrials = 10;
  uint32_t seed = 12345;
  for (int t = 0; t < kTrials; ++t) {
    seed = seed * 1103515245u + 12345u;
    const double share = (t + static_cast<double>(seed >> 16 & 0x7FFF) / 0x8000) / kTrials;
    const int32_t delay = static_cast<int32_t>(static_cast<double>(run_ms) * share);
    const std::string op = t % 2 ? "reindex" : "rebuild";
    Reset();
    ChildProcess child;
    ASSERT_TRUE(StartHeld(child, start, job)) << ChildOutput();
    WriteFileBytes(sig_ + "go", "");
    SleepMs(delay);
    child.Kill();
    JobJournal journal;
    const bool at_work = ReadJournal(*CurrentFileSystem(), data_, journal) == 0;
    SCOPED_TRACE("killed " + std::to_string(delay) + " ms into a run of " + std::to_string(run_ms) +
                 " ms" + (at_work ? ", at work" : "") + ", then " + op);
    EXPECT_EQ("", Unheld()) << "records in none of the files";
    SettleAndCheck(op, t, false);
  }
}

}  // namespace
