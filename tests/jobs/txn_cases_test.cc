// The rebuild and re-index job as a transaction, case by case: what stops it
// with the database as it was, what another job's lock and another
// database's leftover do, where its files go, and what access and names the
// new files have.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/record.h"
#include "datafile/scan.h"
#include "jobs/dbjob.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"
#include "jobs/salvage.h"
#include "jobs/verify.h"
#include "tests/support/daclof.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which sddl.h needs.
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace stdfs = std::filesystem;

// The platform's preferred separator as one character, for building folder names below.
const char kSep = static_cast<char>(stdfs::path::preferred_separator);

// Passes every call on to another file system, noting the files created and
// the names whose free space is asked for, and refusing the renames a test
// picks (as the system refuses to replace a name the job may not replace).
struct WatchingFileSystem final : WrappingFileSystem {
  // Every call not overridden here goes straight to base.
  explicit WatchingFileSystem(FileSystem* base) : WrappingFileSystem(base) {}

  // Names given to CreateLike, kept only when the creation succeeded, in call order.
  std::vector<std::string> created;
  // Every name whose free space was asked for, in call order.
  std::vector<std::string> free_asked;
  // When set, decides which renames Rename refuses.
  std::function<bool(const std::string& from, const std::string& to)> refuse;
  // How many more renames may be refused: 0 refuses none, a positive count drops by one per
  // refusal, and a negative value never runs out.
  int refusals_left = 0;  // < 0: every time

  int32_t DiskFree(const std::string& name, uint64_t* bytes) override {
    free_asked.push_back(name);
    return base_->DiskFree(name, bytes);
  }
  // As on a volume without links: every step aside is a rename the test
  // can refuse.
  int32_t Link(const std::string&, const std::string&) override { return kErrInvalidFunction; }
  int32_t Rename(const std::string& from, const std::string& to) override {
    // A rename is refused only when a predicate is set, refusals remain and the predicate matches.
    // A refused rename never reaches base.
    if (refuse && refusals_left != 0 && refuse(from, to)) {
      if (refusals_left > 0) --refusals_left;
      return kErrAccessDenied;
    }
    return base_->Rename(from, to);
  }
  // Records only successful creations, so a failed attempt at a name is not counted as a file
  // made.
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override {
    int32_t rc = base_->CreateLike(model, name, file, owner_kept);
    if (rc == kErrOk) created.push_back(name);
    return rc;
  }
};

std::string Payload(int i, size_t n = 40) {
  // "payload <i> " followed by letters until n characters. For i = 1 the prefix is 10 characters
  // long, and the next letter is ('a' + (10 × 7 + 1) % 26) = 't'.
  std::string p = "payload " + std::to_string(i) + " ";
  while (p.size() < n) p += static_cast<char>('a' + (p.size() * 7 + static_cast<size_t>(i)) % 26);
  // Cut to n, in case the prefix alone is already longer.
  return p.substr(0, n);
}

// A database with every kind of thing a job meets: live records, an older
// version of a key, a deleted record and a damaged stretch; and what each
// job must make of it.
struct Mixed {
  // The bytes of the data file as written.
  std::string data;
  // The data file a rebuild must leave.
  std::string rebuilt;
  // The index a rebuild must leave: key to the end offset of that key's record in the rebuilt
  // file.
  std::map<std::string, int32_t> rebuilt_index;
  // The index a re-index must leave: key to the end offset of that key's record in the unchanged
  // data file.
  std::map<std::string, int32_t> reindexed_index;
  // Where the unreadable stretch starts and how long it is, as a report must give them.
  int64_t damage_at = 0;
  int64_t damage_length = 0;
};

Mixed MixedDatabase() {
  const std::string alpha_old = MakeRecord(Payload(1), "ALPHA");
  const std::string beta = MakeRecord(Payload(2, 70), "BETA");
  const std::string junk(40, '#');
  const std::string alpha = MakeRecord(Payload(3, 60), "ALPHA");
  // A record whose key begins with byte 0x0F. Neither expected index contains it, and the JSON
  // test counts one record as deleted.
  const std::string gone = MakeRecord(Payload(4), "\x0FGONE");
  const std::string gamma = MakeRecord(Payload(5, 50), "GAMMA");
  Mixed m;
  // Old ALPHA, BETA, 40 unreadable bytes, new ALPHA, the record with the 0x0F key, GAMMA.
  m.data = alpha_old + beta + junk + alpha + gone + gamma;
  // A rebuild keeps only the newest version of each key and drops the old ALPHA, the 0x0F record
  // and the 40 bytes. The kept records come out in reverse of their order in the data file.
  m.rebuilt = gamma + alpha + beta;
  const auto size = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  // Each value is where that record ends in the rebuilt file. For example ALPHA ends after gamma +
  // alpha.
  m.rebuilt_index = {{PadKey("GAMMA"), size(gamma)},
                     {PadKey("ALPHA"), size(gamma + alpha)},
                     {PadKey("BETA"), size(gamma + alpha + beta)}};
  // A re-index leaves the data file as it is. ALPHA points at the end of the later ALPHA, not the
  // old one, and GAMMA ends at the end of the file.
  m.reindexed_index = {{PadKey("GAMMA"), size(m.data)},
                       {PadKey("ALPHA"), size(alpha_old + beta + junk + alpha)},
                       {PadKey("BETA"), size(alpha_old + beta)}};
  // The damage starts right after old ALPHA and BETA and is the 40 unreadable bytes.
  m.damage_at = size(alpha_old + beta);
  m.damage_length = size(junk);
  return m;
}

// Every entry of a folder: a file's bytes, a link's target, or a mark for a
// folder.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // symlink_status, so a link is recorded by its target text and is never followed.
    const stdfs::file_status st = e.symlink_status();
    if (stdfs::is_symlink(st)) {
      // A change of link target counts as a change even when the file behind it is the same.
      out[name] = "link to " + stdfs::read_symlink(e.path()).string();
    } else if (stdfs::is_directory(st)) {
      out[name] = "<folder>";
    } else {
      out[name] = ReadFileBytes(e.path().string());
    }
  }
  return out;
}

// The names whose entries differ between two snapshots.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  // " -name" for an entry gone, " ~name" for one whose snapshot differs, " +name" for one new. For
  // example {A:x} then {A:y, B:z} gives " ~A +B". An empty result means the folders match.
  std::string out;
  for (const auto& b : before) {
    auto a = after.find(b.first);
    if (a == after.end()) {
      out += " -" + b.first;
    } else if (a->second != b.second) {
      out += " ~" + b.first;
    }
  }
  for (const auto& a : after) {
    if (!before.count(a.first)) out += " +" + a.first;
  }
  return out;
}

// Names only, without content; the sets compare against expected file lists.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

void RemoveEverythingIn(const std::string& dir) {
  for (const auto& e : stdfs::directory_iterator(dir)) {
    std::error_code ec;
    // The error_code form lets a failed removal pass without an exception. SetUp then catches
    // anything left over, because it requires an empty folder.
    stdfs::remove_all(e.path(), ec);
  }
}

std::string FolderOf(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  // Keeps the trailing separator. For example "d/e\f" gives "d/e\"; a name with no separator gives
  // "".
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// An old index large enough that twice it and the data file make the floor
// of free space a rebuild needs: with that much free, the job runs in
// low-space mode. Its bytes are a hole.
void SparseIndex(const std::string& index, int64_t data_size) {
  // The index is sized 50,000,000 minus the data size. ASSERT here ends only this helper, not the
  // calling test.
  ASSERT_EQ(0, WriteSizedFile(index, 50000000 - data_size));
}

// The text as qrn's JSON output spells it.
std::string JsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    // Only a quote and a backslash are escaped. For example a\b comes out as "a\\b".
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

class TxnCase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    // A file an earlier run could not remove would stand in the way.
    ASSERT_TRUE(Names(dir_).empty()) << dir_;
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
    // Job display calls go to display_, which the lock test reads its pause requests from.
    SetJobDisplay(&display_);
  }
  void TearDown() override {
    SetJobDisplay(nullptr);
    // Several tests lower low_space_batch; this puts it back to 8 MiB (8,388,608 bytes) before the
    // next test.
    InstalledJobSettings().low_space_batch = 8 * 1024 * 1024;
    cwd_.reset();
  }
  std::string Data() const { return dir_ + "QRN001.B01"; }
  std::string Index() const { return dir_ + "QRN001.I01"; }
  std::string Copy() const { return dir_ + "QRNTMP.B01"; }

  // One database's job; report receives what it says.
  int32_t Job(int32_t mode, const std::string& name, RebuildReport* report = nullptr) {
    // RebuildJob is given a local copy, so the caller's name stays as passed.
    std::string path = name;
    std::vector<RebuildReport> reports;
    int32_t rc = RebuildJob(path, mode, 0, &reports);
    // The last report the job gave, or a default report when it gave none.
    if (report) *report = reports.empty() ? RebuildReport() : reports.back();
    return rc;
  }

  // The mixed database with the index a re-index gives it; returns the
  // index's bytes.
  std::string WriteMixed(const Mixed& m) {
    // Written raw, then re-indexed, so every test starts from the index a re-index makes.
    WriteFileBytes(Data(), m.data);
    EXPECT_EQ(0, Job(kModeReindex, Data()));
    // Checks the starting index itself before any test relies on its bytes.
    EXPECT_EQ(m.reindexed_index, ReadIndex(Index()));
    return ReadFileBytes(Index());
  }

  std::string dir_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  RecordingDisplay display_;
  JobTexts texts_;
};

// ---- an old index the job may not replace -------------------------------------

TEST_F(TxnCase, AnIndexThatCannotBeReplacedStopsTheJobWithNothingChanged) {
  const Mixed m = MixedDatabase();
  const std::string index_bytes = WriteMixed(m);
  // The real name, since the fault and watching layers compare against the names the job uses.
  const std::string index = RealFileName(*CurrentFileSystem(), Index());
  struct Fault {
    const char* what;
    std::function<void(FaultFileSystem&, WatchingFileSystem&)> arm;
  };
  const Fault faults[] = {
      {"the index cannot be opened for writing",
       [&](FaultFileSystem& f, WatchingFileSystem&) {
         // Opening the index for writing fails with access denied, with no limit on the number of
         // times.
         f.locked[index] = kErrAccessDenied;
         f.locked_failures_left = -1;
       }},
      {"the index cannot be renamed",
       [&](FaultFileSystem&, WatchingFileSystem& w) {
         // Any rename that moves the index away is refused, every time.
         w.refuse = [&](const std::string& from, const std::string&) { return from == index; };
         w.refusals_left = -1;
       }},
      {"the new index cannot take the index's name",
       [&](FaultFileSystem&, WatchingFileSystem& w) {
         w.refuse = [&](const std::string& from, const std::string& to) {
           // Renames onto the index are refused, except from its aside name, so moving the old
           // index back still works and only the new index cannot take the name.
           return to == index && from != AsideName(index);
         };
         w.refusals_left = -1;
       }},
  };
  for (const Fault& f : faults) {
    for (int32_t mode : {kModeRebuild, kModeReindex}) {
      SCOPED_TRACE(std::string(f.what) + (mode == kModeRebuild ? ", rebuild" : ", reindex"));
      // Each case and mode starts from the same two files, so earlier rounds cannot leak into
      // later ones.
      RemoveEverythingIn(dir_);
      WriteFileBytes(Data(), m.data);
      WriteFileBytes(Index(), index_bytes);
      const auto before = Snapshot(dir_);
      FaultFileSystem faulty;
      // Both layers together: the watching layer wraps the faulting one.
      WatchingFileSystem watch(&faulty);
      f.arm(faulty, watch);
      RebuildReport report;
      {
        // The layered file system is in force only while the job runs; the checks below read the
        // real files.
        FileSystemGuard guard(&watch);
        EXPECT_EQ(kErrAccessDenied, Job(mode, Data(), &report));
      }
      EXPECT_EQ(kErrAccessDenied, report.code);
      // Failing before anything was moved, the job names no leftover and no pending index.
      EXPECT_TRUE(report.leftover.empty()) << report.leftover;
      EXPECT_TRUE(report.pending_index.empty()) << report.pending_index;
      // Not a single name in the folder was added, removed or changed.
      EXPECT_EQ("", Changes(before, Snapshot(dir_)));
      EXPECT_EQ(m.data, ReadFileBytes(Data()));
    }
  }
}

TEST_F(TxnCase, AReadOnlyIndexStopsTheJobWithNothingChanged) {
  const Mixed m = MixedDatabase();
  const std::string index_bytes = WriteMixed(m);
  // Writable again on every way out, so that the folder can be removed.
  struct Writable {
    std::string name;
    // Runs on every way out of the test, including an ASSERT or a skip.
    ~Writable() {
#ifdef _WIN32
      SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
      chmod(name.c_str(), 0644);
#endif
    }
  } writable{Index()};
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesA(Index().c_str(), FILE_ATTRIBUTE_READONLY));
#else
  // As root the job could still write the read-only index, so the test is skipped.
  if (geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop the superuser: the refusal is simulated in "
                    "AnIndexThatCannotBeReplacedStopsTheJobWithNothingChanged";
  }
  ASSERT_EQ(0, chmod(Index().c_str(), 0444));
#endif
  // Taken once. Both modes must leave the folder exactly as it was, so the second mode compares
  // against the same snapshot.
  const auto before = Snapshot(dir_);
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "reindex");
    RebuildReport report;
    EXPECT_EQ(kErrAccessDenied, Job(mode, Data(), &report));
    EXPECT_TRUE(report.leftover.empty());
    EXPECT_EQ("", Changes(before, Snapshot(dir_)));
  }
  EXPECT_EQ(m.data, ReadFileBytes(Data()));
  EXPECT_EQ(index_bytes, ReadFileBytes(Index()));
}

// ---- another job holds the database -------------------------------------------

TEST_F(TxnCase, EveryJobOfADatabaseAnotherHoldsEndsWith32AndChangesNothing) {
  WriteFileBytes(dir_ + "A.TXT", "first member");
  WriteFileBytes(dir_ + "B.TXT", "second member");
  // A library with two members, A and B.
  ASSERT_EQ(0, qBtMmLib(Data().c_str(), (dir_ + "A.TXT").c_str(), kMemberAdd));
  ASSERT_EQ(0, qBtMmLib(Data().c_str(), (dir_ + "B.TXT").c_str(), kMemberAdd));
  // A changed and C new, so that update and add would change something if they were let through.
  WriteFileBytes(dir_ + "A.TXT", "first member, changed");
  WriteFileBytes(dir_ + "C.TXT", "third member");
  const std::string library = ReadFileBytes(Data());

  struct Op {
    const char* what;
    std::function<int32_t()> run;
  };
  RestoreReport restored;
  // Every operation that writes the database: both jobs, a restore, and the three library
  // operations.
  const Op ops[] = {
      {"rebuild", [&] { return Job(kModeRebuild, Data()); }},
      {"reindex", [&] { return Job(kModeReindex, Data()); }},
      {"restore", [&] { return RestoreLeftover(InstalledJobEnv(), Data(), restored); }},
      {"add", [&] { return qBtMmLib(Data().c_str(), (dir_ + "C.TXT").c_str(), kMemberAdd); }},
      {"update", [&] { return qBtMmLib(Data().c_str(), (dir_ + "A.TXT").c_str(), kMemberUpdate); }},
      {"delete", [&] { return qBtMmLib(Data().c_str(), "B.TXT", kMemberDelete); }},
  };
  // The library operations and the restore wait for the lock themselves.
  struct NoLockPause {
    // No waiting between lock attempts while the test runs; 300 ms is put back when the test ends.
    NoLockPause() { InstalledJobSettings().lock_retry_pause_ms = 0; }
    ~NoLockPause() { InstalledJobSettings().lock_retry_pause_ms = 300; }
  } no_pause;
  // Without a leftover every operation would go through; with one, the
  // records waiting in it would be put back.
  for (bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "with a leftover" : "without a leftover");
    if (leftover) {
      // A leftover copy and its journal, so that an operation let through would put the waiting
      // record back.
      WriteFileBytes(Copy(), MakeRecord(Payload(9), "MOVED"));
      WriteLeftoverJournal(Data(), Copy());
    }
    const auto before = Snapshot(dir_);
    for (const Op& op : ops) {
      {
        // The lock is held only within this block, for one operation.
        BufferedFile held;
        ASSERT_EQ(0, LockDataFile(*CurrentFileSystem(), RealFileName(*CurrentFileSystem(), Data()),
                                  held));
        EXPECT_EQ(kErrSharingViolation, op.run()) << op.what;
      }
      // Read once the holder is gone: the lock keeps readers out too.
      EXPECT_EQ("", Changes(before, Snapshot(dir_))) << op.what;
    }
    if (leftover) {
      ASSERT_EQ(0, RestoreLeftover(InstalledJobEnv(), Data(), restored));
      // Once the lock is gone, the restore appends the waiting record to the end of the library.
      EXPECT_EQ(library + MakeRecord(Payload(9), "MOVED"), ReadFileBytes(Data()));
    }
  }
  // The rebuild tried again after each pause the display was asked for (and
  // did not sleep through).
  {
    BufferedFile held;
    ASSERT_EQ(0,
              LockDataFile(*CurrentFileSystem(), RealFileName(*CurrentFileSystem(), Data()), held));
    // Pauses from the operations above are cleared, so only this rebuild's requests are counted.
    display_.pauses.clear();
    InstalledJobSettings().lock_retry_pause_ms = kDefaultLockRetryPauseMs;
    EXPECT_EQ(kErrSharingViolation, Job(kModeRebuild, Data()));
    // Set back to 0 right after the rebuild; NoLockPause restores 300 when the test ends.
    InstalledJobSettings().lock_retry_pause_ms = 0;
    // Five pauses of 300 ms and then one of 500, after which the rebuild gives up with a sharing
    // violation.
    EXPECT_EQ(std::vector<int32_t>({300, 300, 300, 300, 300, 500}), display_.pauses);
  }
  // With every holder gone, the add goes through.
  EXPECT_EQ(0, qBtMmLib(Data().c_str(), (dir_ + "C.TXT").c_str(), kMemberAdd));
}

// ---- every failure, call by call --------------------------------------------------

TEST_F(TxnCase, EveryFailedCallLeavesTheIndexAndTheDataAsTheyWere) {
  struct FaultKind {
    const char* name;
    FaultOp op;
    int32_t code;
  };
  const FaultKind kinds[] = {
      {"open", FaultOp::kOpen, kErrAccessDenied},
      {"read", FaultOp::kRead, kErrReadFault},
      {"write", FaultOp::kWrite, kErrDiskFull},
      {"cut", FaultOp::kCut, kErrAccessDenied},
      {"sync", FaultOp::kSync, kErrWriteFault},
      {"rename", FaultOp::kRename, kErrAccessDenied},
      {"remove", FaultOp::kRemove, kErrAccessDenied},
      {"time", FaultOp::kTime, kErrAccessDenied},
  };
  const Mixed m = MixedDatabase();
  const std::string index_bytes = WriteMixed(m);
  // One faulting file system for every round. It is reset before and after each job, so no fault
  // carries over.
  FaultFileSystem fs;
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    for (const FaultKind& kind : kinds) {
      bool fired = true;
      int n = 0;
      // n is the call of this kind that fails. The loop ends when the job no longer reaches the
      // n-th call, or after 400 rounds.
      while (fired && n < 400) {
        ++n;
        SCOPED_TRACE(std::string(mode == kModeRebuild ? "rebuild" : "reindex") + ", " + kind.name +
                     " " + std::to_string(n));
        RemoveEverythingIn(dir_);
        WriteFileBytes(Data(), m.data);
        WriteFileBytes(Index(), index_bytes);
        const auto before = Snapshot(dir_);
        int32_t rc = 0;
        {
          FileSystemGuard guard(&fs);
          // Reset before arming, so the counts of the last round do not move this round's failure.
          fs.Reset();
          fs.FailNth(kind.op, n, kind.code);
          rc = Job(mode, Data());
          // Read before the reset, which would clear it.
          fired = fs.Fired();
          fs.Reset();
        }
        // The job succeeded even though a call may have failed; the result must then equal a
        // fault-free job's.
        if (rc == kErrOk) {
          EXPECT_EQ(mode == kModeRebuild ? m.rebuilt : m.data, ReadFileBytes(Data()));
          EXPECT_EQ(mode == kModeRebuild ? m.rebuilt_index : m.reindexed_index, ReadIndex(Index()));
          // Whatever a step that did not matter left (a file that stepped
          // aside and could not be removed) goes with the next job.
          EXPECT_EQ(0, Job(kModeReindex, Data()));
          std::set<std::string> expected = {"QRN001.B01", "QRN001.I01"};
          // A rebuild saves the mixed database's damage, so its salvage file stays.
          if (mode == kModeRebuild) expected.insert("QRN001.S01");
          EXPECT_EQ(expected, Names(dir_));
          continue;
        }
        // A failure that does not come from the fault would be a failure of the job itself.
        EXPECT_TRUE(fired) << "code " << rc << " without a fault";
        // == inside EXPECT_TRUE, with a short message instead of the bytes.
        EXPECT_TRUE(index_bytes == ReadFileBytes(Index())) << "index changed, code " << rc;
        EXPECT_TRUE(m.data == ReadFileBytes(Data())) << "data file changed, code " << rc;
        EXPECT_EQ("", Changes(before, Snapshot(dir_))) << "code " << rc;
      }
      // Still firing at round 400 means the job makes more calls of this kind than the test tries.
      EXPECT_FALSE(fired) << kind.name << ": still failing after " << n << " calls";
    }
  }
}

// ---- damage before the first record ----------------------------------------------

TEST_F(TxnCase, DamageBeforeTheFirstRecordIsReportedAndSaved) {
  const std::string first = MakeRecord(Payload(1), "FIRST");
  const std::string last = MakeRecord(Payload(2, 90), "LAST");
  struct Case {
    const char* what;
    std::string before;
    DamageKind kind;
  };
  const Case cases[] = {
      {"22 bytes", std::string(22, 'q'), DamageKind::kNoMarker},
      {"23 bytes", std::string(23, 'q'), DamageKind::kNoMarker},
      {"more than a search chunk", std::string(16384 + 100, 'q'), DamageKind::kNoMarker},
      {"a trailer with an unusable length", std::string(10, 'q') + MakeTrailer(5000, "FAKE"),
       DamageKind::kBadLength},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {kModeRebuild, kModeReindex}) {
      SCOPED_TRACE(std::string(c.what) + (mode == kModeRebuild ? ", rebuild" : ", reindex"));
      RemoveEverythingIn(dir_);
      // The damage is always at offset 0, followed by two good records.
      const std::string data = c.before + first + last;
      WriteFileBytes(Data(), data);
      RebuildReport report;
      ASSERT_EQ(0, Job(mode, Data(), &report));
      // The rebuild writes the two records reversed and drops the damage; the re-index leaves the
      // file as it was.
      EXPECT_EQ(mode == kModeRebuild ? last + first : data, ReadFileBytes(Data()));
      EXPECT_EQ(2, report.kept);
      ASSERT_EQ(1u, report.damage.size());
      EXPECT_EQ(0, report.damage[0].offset);
      EXPECT_EQ(static_cast<int64_t>(c.before.size()), report.damage[0].length);
      EXPECT_EQ(c.kind, report.damage[0].kind);
      // The damage's length in bytes, equal to the leading stretch's length.
      EXPECT_EQ(static_cast<int64_t>(c.before.size()), report.damaged_bytes);
      if (mode == kModeReindex) {
        // The data file keeps those bytes: nothing is saved.
        EXPECT_TRUE(report.salvage_file.empty());
        EXPECT_FALSE(FileExists(SalvageName(Data())));
        continue;
      }
      // The salvage file is named from the data file's real name.
      EXPECT_EQ(SalvageName(RealFileName(*CurrentFileSystem(), Data())), report.salvage_file);
      std::vector<SalvagedStretch> saved;
      int64_t torn = -1;
      ASSERT_EQ(0, ReadSalvage(*CurrentFileSystem(), SalvageName(Data()), saved, &torn));
      EXPECT_EQ(0, torn);
      ASSERT_EQ(1u, saved.size());
      EXPECT_EQ(0, saved[0].offset);
      EXPECT_EQ(c.kind, saved[0].kind);
      ASSERT_EQ(static_cast<int64_t>(c.before.size()), saved[0].length);
      // The saved bytes are exactly the bytes that stood before the first record.
      EXPECT_TRUE(c.before == ReadFileBytes(SalvageName(Data()))
                                  .substr(static_cast<size_t>(saved[0].file_offset),
                                          static_cast<size_t>(saved[0].length)));
    }
  }
}

TEST_F(TxnCase, OnlyAFileWithoutAnyRecordEndsWith18) {
  // Data files with no record at all: pure filler of two lengths, and filler ending in a trailer
  // with an unusable length.
  const std::string no_record[] = {
      std::string(22, 'q'),
      std::string(40000, 'q'),
      std::string(30, 'q') + MakeTrailer(5000, "FAKE"),
  };
  for (const std::string& data : no_record) {
    for (int32_t mode : {kModeRebuild, kModeReindex}) {
      SCOPED_TRACE(std::to_string(data.size()) + (mode == kModeRebuild ? " rebuild" : " reindex"));
      RemoveEverythingIn(dir_);
      WriteFileBytes(Data(), data);
      const auto before = Snapshot(dir_);
      // Neither job finds a record, so both end with kErrNoMoreFiles and the folder is untouched,
      // with no index or salvage file made.
      EXPECT_EQ(kErrNoMoreFiles, Job(mode, Data()));
      EXPECT_EQ("", Changes(before, Snapshot(dir_)));
    }
  }
  // One record after the same bytes: the job goes through.
  for (const std::string& junk : no_record) {
    RemoveEverythingIn(dir_);
    WriteFileBytes(Data(), junk + MakeRecord(Payload(1), "ONE"));
    // With one record after the same bytes the rebuild succeeds and keeps only that record.
    EXPECT_EQ(0, Job(kModeRebuild, Data())) << junk.size();
    EXPECT_EQ(MakeRecord(Payload(1), "ONE"), ReadFileBytes(Data()));
  }
}

// ---- a leftover belongs to one database ------------------------------------------

TEST_F(TxnCase, ALeftoverBelongsOnlyToItsOwnDatabase) {
  const std::string one = dir_ + "QRN001.B01";
  const std::string two = dir_ + "QRN002.B01";
  const std::string one_data = MakeRecord(Payload(1), "ONE") + MakeRecord(Payload(2), "UNO");
  const std::string two_data = MakeRecord(Payload(3), "TWO");
  const std::string moved = MakeRecord(Payload(4), "MOVED");
  WriteFileBytes(one, one_data);
  WriteFileBytes(two, two_data);
  // QRN002's rebuild ran out of space and was stopped: one record of it
  // lives only in the copy.
  WriteFileBytes(Copy(), moved);
  // QRN002's journal names QRN002 and its copy QRNTMP.B01; its bytes are kept to compare and to
  // copy below.
  WriteLeftoverJournal(two, Copy());
  const std::string journal_two = ReadFileBytes(JournalName(two));

  // A re-index of the set stops at QRN002, whose records lie in two files.
  {
    std::vector<RebuildReport> reports;
    std::string mask = dir_ + "*.B01";
    // The set is handled in name order: QRN001 is re-indexed, then QRN002 is refused because
    // records lie in its copy, and the whole run ends with kErrFileExists.
    EXPECT_EQ(kErrFileExists, RebuildJob(mask, kModeReindex, 1, &reports));
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(0, reports[0].code);
    EXPECT_EQ(kErrFileExists, reports[1].code);
    // The report names the copy that holds QRN002's records.
    EXPECT_EQ(RealFileName(*CurrentFileSystem(), Copy()), reports[1].leftover);
    EXPECT_EQ(two_data, ReadFileBytes(two));
    EXPECT_EQ(moved, ReadFileBytes(Copy()));
    // QRN002's data, copy and journal are untouched by the refusal.
    EXPECT_EQ(journal_two, ReadFileBytes(JournalName(two)));
  }

  // QRN001 has nothing waiting.
  const auto before = Snapshot(dir_);
  RestoreReport restored;
  // No journal for QRN001: kErrFileNotFound, no temp file named, nothing changed.
  EXPECT_EQ(kErrFileNotFound, RestoreLeftover(InstalledJobEnv(), one, restored));
  EXPECT_TRUE(restored.temp_file.empty());
  EXPECT_EQ("", Changes(before, Snapshot(dir_)));

  // A journal copied to QRN001's name still names QRN002's data file.
  WriteFileBytes(JournalName(one), journal_two);
  const auto with_foreign = Snapshot(dir_);
  // Refused as foreign: the journal names another data file. Nothing changes, and the copy is then
  // removed.
  EXPECT_EQ(kErrForeignLeftover, RestoreLeftover(InstalledJobEnv(), one, restored));
  EXPECT_EQ("", Changes(with_foreign, Snapshot(dir_)));
  std::remove(JournalName(one).c_str());

  // QRN001's rebuild gives its copy another name, and QRN002's goes on
  // with its own copy.
  FaultFileSystem base;
  WatchingFileSystem watch(&base);
  RebuildReport reports[2];
  {
    FileSystemGuard guard(&watch);
    // The fault layer is set with no fault, so it only passes calls on; the watching layer records
    // each file created.
    EXPECT_EQ(0, Job(kModeRebuild, one, &reports[0]));
    EXPECT_EQ(0, Job(kModeRebuild, two, &reports[1]));
  }
  EXPECT_FALSE(reports[0].resumed);
  // QRN002's rebuild picks up its own leftover; QRN001's starts fresh.
  EXPECT_TRUE(reports[1].resumed);
  std::vector<std::string> copies;
  // Only copies created during these two jobs are counted.
  for (const auto& c : watch.created) {
    if (c.find("QRNTMP") != std::string::npos) copies.push_back(c);
  }
  // QRN001 gets QRNTMP1.B01, because QRNTMP.B01 belongs to QRN002. QRN002 goes on with its
  // existing copy and creates none.
  EXPECT_EQ(
      std::vector<std::string>({FolderOf(RealFileName(*CurrentFileSystem(), one)) + "QRNTMP1.B01"}),
      copies);
  EXPECT_EQ(MakeRecord(Payload(2), "UNO") + MakeRecord(Payload(1), "ONE"), ReadFileBytes(one));
  // QRN002's moved record is back and, written in reverse order, comes first.
  EXPECT_EQ(moved + two_data, ReadFileBytes(two));
  EXPECT_FALSE(FileExists(Copy()));
  // Both the copy and the journal are gone once QRN002 is done.
  EXPECT_FALSE(FileExists(JournalName(two)));
}

// A restore of an older version put every record back and removed the
// copy, but stopped before the journal went: the journal is done with.
TEST_F(TxnCase, AJournalWhoseCopyIsGoneWithEveryRecordBackIsDone) {
  const std::string kept = MakeRecord(Payload(3), "TWO");
  const std::string moved = MakeRecord(Payload(4), "MOVED");
  for (const bool all_back : {true, false}) {
    SCOPED_TRACE(all_back ? "all back" : "the copy lost");
    RemoveEverythingIn(dir_);
    WriteFileBytes(Data(), kept);
    WriteFileBytes(Copy(), moved);
    WriteLeftoverJournal(Data(), Copy());
    JobJournal j;
    ASSERT_EQ(0, ReadJournal(*CurrentFileSystem(), Data(), j));
    // The journal is edited to record a cut at the end of kept and a copy of the moved record's
    // length.
    j.cut = static_cast<int64_t>(kept.size());
    j.copy_length = static_cast<int64_t>(moved.size());
    ASSERT_EQ(0, WriteJournal(*CurrentFileSystem(), j));
    // The copy is removed in both cases.
    std::remove(Copy().c_str());
    // Only when all_back: the data file already holds the moved record past the cut.
    if (all_back) WriteFileBytes(Data(), kept + moved);
    RestoreReport restored;
    if (all_back) {
      // With the copy gone and every record back, the journal is removed and the restore reports
      // nothing to restore.
      EXPECT_EQ(kErrFileNotFound, RestoreLeftover(InstalledJobEnv(), Data(), restored));
      EXPECT_FALSE(FileExists(JournalName(Data())));
      // With no journal in the way, the rebuild goes through and reverses the two records.
      EXPECT_EQ(0, Job(kModeRebuild, Data()));
      EXPECT_EQ(moved + kept, ReadFileBytes(Data()));
    } else {
      // The records the copy held are nowhere: that is said, not hidden.
      EXPECT_EQ(kErrForeignLeftover, RestoreLeftover(InstalledJobEnv(), Data(), restored));
      // With the copy gone and the records missing, the journal is kept and the restore is
      // refused.
      EXPECT_TRUE(FileExists(JournalName(Data())));
    }
  }
}

TEST_F(TxnCase, ALeftoverCanStillBePutBack) {
  const std::string two = dir_ + "QRN002.B01";
  const std::string two_data = MakeRecord(Payload(3), "TWO");
  const std::string moved = MakeRecord(Payload(4), "MOVED");
  WriteFileBytes(two, two_data);
  WriteFileBytes(Copy(), moved);
  WriteLeftoverJournal(two, Copy());
  RestoreReport restored;
  // With the copy and the journal in place, the restore appends the moved record and removes both.
  EXPECT_EQ(0, RestoreLeftover(InstalledJobEnv(), two, restored));
  EXPECT_EQ(two_data + moved, ReadFileBytes(two));
  EXPECT_FALSE(FileExists(Copy()));
  EXPECT_FALSE(FileExists(JournalName(two)));
}

#ifndef _WIN32
TEST_F(TxnCase, ALinkPlantedAtTheLeftoversNameIsNotFollowed) {
  const std::string moved = MakeRecord(Payload(4), "MOVED");
  const std::string data = MakeRecord(Payload(3), "TWO");
  WriteFileBytes(Data(), data);
  WriteFileBytes(Copy(), moved);
  WriteLeftoverJournal(Data(), Copy());
  // The copy's own file, moved away, and a link to it in its place: the same
  // file by identity, but not the plain file the job wrote.
  MakeDir(dir_ + "away");
  stdfs::rename(Copy(), dir_ + "away/QRNTMP.B01");
  // A link to the same file stands at the copy's name, where the job's own plain file was.
  stdfs::create_symlink(dir_ + "away/QRNTMP.B01", Copy());
  const auto before = Snapshot(dir_);
  RestoreReport restored;
  // Refused as foreign: nothing is read through the link, and nothing changes.
  EXPECT_EQ(kErrForeignLeftover, RestoreLeftover(InstalledJobEnv(), Data(), restored));
  EXPECT_EQ("", Changes(before, Snapshot(dir_)));
  // The file behind the link keeps the moved record, and the link stays a link.
  EXPECT_EQ(moved, ReadFileBytes(dir_ + "away/QRNTMP.B01"));
  EXPECT_TRUE(stdfs::is_symlink(stdfs::symlink_status(Copy())));
}
#endif

// ---- a data file reached through a link --------------------------------------------

#ifndef _WIN32
TEST_F(TxnCase, EachLinkedFileIsReplacedWhereItsOwnNameLeads) {
  const std::string real = dir_ + "real/";
  const std::string other = dir_ + "other/";
  const std::string linked = dir_ + "linked/";
  MakeDir(real);
  MakeDir(other);
  MakeDir(linked);
  const Mixed m = MixedDatabase();
  // The database is known as linked/QRN001.B01 with linked/QRN001.I01
  // beside it; either name (or both) may be a link to a file elsewhere.
  struct Case {
    const char* what;
    bool data_linked, index_linked, low_space;
  };
  const Case cases[] = {
      {"data file linked", true, false, false},
      {"data file linked, low space", true, false, true},
      {"index linked", false, true, false},
      {"both linked, to two folders", true, true, false},
      {"both linked, low space", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& folder : {real, other, linked}) RemoveEverythingIn(folder);
    // When linked, the data file lies in real/ under another name and extension.
    const std::string data_at = c.data_linked ? real + "REAL.DAT" : linked + "QRN001.B01";
    const std::string index_at = c.index_linked ? other + "IDX.BIN" : linked + "QRN001.I01";
    WriteFileBytes(data_at, m.data);
    if (c.data_linked) stdfs::create_symlink(data_at, linked + "QRN001.B01");
    // An index named after the target, which belongs to no one here.
    WriteFileBytes(real + "REAL.IAT", "not this database's index");
    if (c.low_space) {
      // In low space mode the sparse index stands at the index's place instead of a re-indexed
      // one.
      SparseIndex(index_at, static_cast<int64_t>(m.data.size()));
    } else if (c.index_linked) {
      // An empty file, so the index link has a file to lead to before the re-index writes it.
      WriteFileBytes(index_at, "");  // a link leads to a file
    }
    if (c.index_linked) stdfs::create_symlink(index_at, linked + "QRN001.I01");
    if (!c.low_space) {
      // A re-index through the linked name gives the database its index.
      ASSERT_EQ(0, Job(kModeReindex, linked + "QRN001.B01"));
    }
    FaultFileSystem faulty;
    WatchingFileSystem watch(&faulty);
    if (c.low_space) {
      // A large reported free space and a batch of 100, to put the rebuild in low space mode as in
      // TheJobsFilesGoBesideTheDataFileWhateverTheCurrentFolder.
      faulty.free_space = 100000000;
      InstalledJobSettings().low_space_batch = 100;
    }
    RebuildReport report;
    {
      FileSystemGuard guard(&watch);
      ASSERT_EQ(0, Job(kModeRebuild, linked + "QRN001.B01", &report));
    }
    EXPECT_EQ(c.low_space, report.low_space);
    // The report names the files behind the links, not the links.
    EXPECT_EQ(RealFileName(*CurrentFileSystem(), data_at), report.data_file);
    EXPECT_EQ(RealFileName(*CurrentFileSystem(), index_at), report.index_file);
    // The links stay links, and lead to the new files.
    EXPECT_EQ(c.data_linked, stdfs::is_symlink(stdfs::symlink_status(linked + "QRN001.B01")));
    EXPECT_EQ(c.index_linked, stdfs::is_symlink(stdfs::symlink_status(linked + "QRN001.I01")));
    EXPECT_EQ(m.rebuilt, ReadFileBytes(linked + "QRN001.B01"));
    EXPECT_EQ(m.rebuilt_index, ReadIndex(linked + "QRN001.I01"));
    EXPECT_EQ("not this database's index", ReadFileBytes(real + "REAL.IAT"));
    // Every file the job created lies beside the real data file or the real index, none in
    // linked/.
    for (const std::string& made : watch.created) {
      EXPECT_TRUE(FolderOf(made) == FolderOf(report.data_file) ||
                  FolderOf(made) == FolderOf(report.index_file))
          << made;
    }
    // Every command agrees on which index belongs to the data file.
    VerifyReport verified;
    ASSERT_EQ(0, VerifyDatabase(InstalledJobEnv(), linked + "QRN001.B01", verified));
    // Verify finds the same index through the link as the rebuild used.
    EXPECT_EQ(report.index_file, verified.index_file);
    EXPECT_EQ(0, verified.index_code);
    EXPECT_EQ(0, verified.mismatch_count);
    // Its records are not files: the library commands find the data file
    // through the link and refuse it as no library.
    std::vector<MemberInfo> members;
    // Refused as no library, and no members are given.
    EXPECT_EQ(kErrNotLibrary, ListMembers(InstalledJobEnv(), linked + "QRN001.B01", members));
    EXPECT_TRUE(members.empty());
  }
}
#endif

// ---- where the copy goes -------------------------------------------------------------

TEST_F(TxnCase, TheJobsFilesGoBesideTheDataFileWhateverTheCurrentFolder) {
  const std::string db = dir_ + "db" + kSep;
  const std::string elsewhere = dir_ + "elsewhere" + kSep;
  MakeDir(db);
  MakeDir(elsewhere);
  const Mixed m = MixedDatabase();
  // The same data file named absolutely and as ../db/… relative to the current folder, elsewhere/.
  const std::string given[] = {db + "QRN001.B01",
                               std::string("..") + kSep + "db" + kSep + "QRN001.B01"};
  for (const std::string& name : given) {
    for (bool low_space : {false, true}) {
      SCOPED_TRACE(name + (low_space ? ", low space" : ""));
      RemoveEverythingIn(db);
      RemoveEverythingIn(elsewhere);
      WriteFileBytes(db + "QRN001.B01", m.data);
      // A file at an extra copy name; the job removes it, as checked below.
      WriteFileBytes(db + "QRN001.B01.qrn-copy", "half a copy an older version left");
      if (low_space) SparseIndex(db + "QRN001.I01", static_cast<int64_t>(m.data.size()));
      CurrentDirGuard cwd(elsewhere);
      FaultFileSystem faulty;
      WatchingFileSystem watch(&faulty);
      if (low_space) {
        faulty.free_space = 100000000;
        InstalledJobSettings().low_space_batch = 100;
      }
      RebuildReport report;
      {
        FileSystemGuard guard(&watch);
        ASSERT_EQ(0, Job(kModeRebuild, name, &report));
      }
      EXPECT_EQ(low_space, report.low_space);
      const std::string data = RealFileName(*CurrentFileSystem(), db + "QRN001.B01");
      const std::string folder = FolderOf(data);
      EXPECT_EQ(data, report.data_file);
      EXPECT_EQ(m.rebuilt, ReadFileBytes(db + "QRN001.B01"));
      EXPECT_FALSE(FileExists(db + "QRN001.B01.qrn-copy"));
      // Nothing is written to the current folder.
      EXPECT_TRUE(Names(elsewhere).empty());
      int copies = 0;
      for (const std::string& c : watch.created) {
        EXPECT_EQ(folder, FolderOf(c)) << c;
        // Exactly one copy, QRNTMP.B01, is made beside the data file.
        if (c == folder + "QRNTMP.B01") ++copies;
      }
      EXPECT_EQ(1, copies);
      ASSERT_FALSE(watch.free_asked.empty());
      // Every free space query is made for the data file's real name.
      for (const std::string& f : watch.free_asked) EXPECT_EQ(data, f);
    }
  }
}

// ---- a library with records waiting in a copy -------------------------------------

TEST_F(TxnCase, LibraryOperationsAndReindexRefuseWhileRecordsWaitInACopy) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    // Three members, A, B and C, added in that order.
    WriteFileBytes(dir_ + name, std::string("member ") + name);
    ASSERT_EQ(0, qBtMmLib(Data().c_str(), (dir_ + name).c_str(), kMemberAdd)) << name;
  }
  const std::string whole = ReadFileBytes(Data());
  // A low-space rebuild was killed after moving the last record (C.TXT's)
  // into its copy and cutting the data file behind it.
  const std::string last = RecordsFromEnd(whole).at(0).bytes;
  WriteFileBytes(Copy(), last);
  // The data file cut by the length of that record.
  WriteFileBytes(Data(), whole.substr(0, whole.size() - last.size()));
  WriteLeftoverJournal(Data(), Copy());
  // A changed and D new, so every operation would change something if it were allowed.
  WriteFileBytes(dir_ + "A.TXT", "member A.TXT, changed");
  WriteFileBytes(dir_ + "D.TXT", "member D.TXT");
  const auto before = Snapshot(dir_);

  struct Op {
    const char* what;
    std::function<int32_t()> run;
  };
  RebuildReport report;
  const Op ops[] = {
      {"add", [&] { return qBtMmLib(Data().c_str(), (dir_ + "D.TXT").c_str(), kMemberAdd); }},
      {"update", [&] { return qBtMmLib(Data().c_str(), (dir_ + "A.TXT").c_str(), kMemberUpdate); }},
      {"update of the moved member",
       [&] {
         // C.TXT is changed only for this call and put back afterwards, so the snapshot comparison
         // below holds.
         WriteFileBytes(dir_ + "C.TXT", "member C.TXT, changed");
         int32_t rc = qBtMmLib(Data().c_str(), (dir_ + "C.TXT").c_str(), kMemberUpdate);
         WriteFileBytes(dir_ + "C.TXT", "member C.TXT");
         return rc;
       }},
      {"delete", [&] { return qBtMmLib(Data().c_str(), "B.TXT", kMemberDelete); }},
      {"delete of the moved member",
       [&] { return qBtMmLib(Data().c_str(), "C.TXT", kMemberDelete); }},
      {"reindex", [&] { return Job(kModeReindex, Data(), &report); }},
  };
  for (const Op& op : ops) {
    // Each operation is refused with kErrFileExists and leaves the folder as it was.
    EXPECT_EQ(kErrFileExists, op.run()) << op.what;
    EXPECT_EQ("", Changes(before, Snapshot(dir_))) << op.what;
  }
  // The refused re-index names the copy holding the record.
  EXPECT_EQ(RealFileName(*CurrentFileSystem(), Copy()), report.leftover);

  // With the record back, the library works again.
  RestoreReport restored;
  ASSERT_EQ(0, RestoreLeftover(InstalledJobEnv(), Data(), restored));
  // The restore gives back the library's exact bytes.
  EXPECT_EQ(whole, ReadFileBytes(Data()));
  EXPECT_EQ(0, qBtMmLib(Data().c_str(), (dir_ + "A.TXT").c_str(), kMemberUpdate));
  // Updating A and deleting the moved member C both work once the record is back.
  EXPECT_EQ(0, qBtMmLib(Data().c_str(), "C.TXT", kMemberDelete));
}

// ---- the new files keep the old ones' access ---------------------------------------

#ifndef _WIN32
struct Access {
  // Owner, group and permission bits, compared as one value.
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Access& o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

Access AccessOf(const std::string& name) {
  struct stat st;
  EXPECT_EQ(0, stat(name.c_str(), &st)) << name;
  // & 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the file
  // type.
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// Lets gtest print an Access as uid:gid with the mode in octal, and sets decimal again afterwards.
void PrintTo(const Access& a, std::ostream* os) {
  *os << a.uid << ":" << a.gid << " " << std::oct << a.mode << std::dec;
}

TEST_F(TxnCase, TheNewFilesKeepTheOwnerGroupAndPermissions) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  // Two cases: a file owned by the test's own user, and one given to uid and gid 65534 with group
  // access.
  const Case cases[] = {
      {"private", geteuid(), getegid(), 0600},
      {"another user's, shared with a group", 65534, 65534, 0660},
  };
  const Mixed m = MixedDatabase();
  for (const Case& c : cases) {
    // GTEST_SKIP ends the whole test, so the second case is skipped after the first has already
    // been checked.
    if (c.uid != geteuid() && !root) {
      GTEST_SKIP() << c.what << ": only the superuser may give files away";
    }
    for (int32_t mode : {kModeRebuild, kModeReindex}) {
      SCOPED_TRACE(std::string(c.what) + (mode == kModeRebuild ? ", rebuild" : ", reindex"));
      RemoveEverythingIn(dir_);
      WriteMixed(m);
      for (const std::string& f : {Data(), Index()}) {
        // Both data file and index get the case's owner, group and mode before the job runs.
        ASSERT_EQ(0, chown(f.c_str(), c.uid, c.gid));
        ASSERT_EQ(0, chmod(f.c_str(), c.mode));
      }
      const Access expected = {c.uid, c.gid, c.mode};
      RebuildReport report;
      ASSERT_EQ(0, Job(mode, Data(), &report));
      // The report says the owner was kept.
      EXPECT_FALSE(report.owner_changed);
      EXPECT_EQ(expected, AccessOf(Data()));
      EXPECT_EQ(expected, AccessOf(Index()));
      if (mode == kModeRebuild) {
        ASSERT_TRUE(FileExists(SalvageName(Data())));
        const Access salvage = AccessOf(SalvageName(Data()));
        // The salvage file has no permission bit the data file lacks, and the same owner and
        // group.
        EXPECT_EQ(0u, salvage.mode & ~c.mode) << std::oct << salvage.mode;
        EXPECT_EQ(c.uid, salvage.uid);
        EXPECT_EQ(c.gid, salvage.gid);
      }
    }
  }
}
#else
TEST_F(TxnCase, TheNewFilesKeepTheOldOnesAttributes) {
  const Mixed m = MixedDatabase();
  // kept is what is set on both files; watched adds two attributes that must stay off.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  const DWORD watched = kept | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "reindex");
    RemoveEverythingIn(dir_);
    WriteMixed(m);
    for (const std::string& f : {Data(), Index()}) {
      ASSERT_TRUE(SetFileAttributesA(f.c_str(), kept));
      // Skipped when the volume does not read the attributes back as set.
      if ((GetFileAttributesA(f.c_str()) & watched) != kept) {
        GTEST_SKIP() << "this file system does not keep the hidden and archive attributes: got "
                     << std::hex << GetFileAttributesA(f.c_str());
      }
    }
    ASSERT_EQ(0, Job(mode, Data()));
    EXPECT_EQ(kept, GetFileAttributesA(Data().c_str()) & watched);
    EXPECT_EQ(kept, GetFileAttributesA(Index().c_str()) & watched);
    // Set back to normal, so the next mode can clear the folder.
    SetFileAttributesA(Data().c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(Index().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(TxnCase, TheNewFilesKeepTheOldOnesSecurity) {
  const Mixed m = MixedDatabase();
  WriteMixed(m);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // A protected DACL parsed from an SDDL string and set on both files.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;AU)", SDDL_REVISION_1, &sd, nullptr));
  BOOL set = TRUE;
  for (const std::string& f : {Data(), Index()}) {
    set =
        set && SetFileSecurityA(
                   f.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, sd);
  }
  // Freed once it has been applied to both files; only the result of setting it is checked after.
  LocalFree(sd);
  ASSERT_TRUE(set);
  std::string dacl;
  bool is_protected = false;
  ASSERT_TRUE(DaclOf(Data(), &dacl, &is_protected));
  // Skipped when the protection does not read back, because there is nothing to compare.
  if (!is_protected) {
    GTEST_SKIP() << "the file system keeps no security descriptors of its own (Wine derives them "
                    "from the Unix mode): a protected DACL does not read back, got "
                 << dacl;
  }
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "reindex");
    ASSERT_EQ(0, Job(mode, Data()));
    for (const std::string& f : {Data(), Index()}) {
      std::string now;
      bool now_protected = false;
      ASSERT_TRUE(DaclOf(f, &now, &now_protected)) << f;
      EXPECT_TRUE(now_protected) << f;
      // Both the protection and the DACL text of the new files equal the old.
      EXPECT_EQ(dacl, now) << f;
    }
  }
}
#endif

// ---- names keep their case -----------------------------------------------------------

#ifdef _WIN32
std::set<std::string> ExactNames(const std::string& dir) {
  std::set<std::string> out;
  WIN32_FIND_DATAA fd;
  // FindFirstFileA gives each name as stored on the volume, case included.
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string name = fd.cFileName;
    // The "." and ".." entries are left out.
    if (name != "." && name != "..") out.insert(name);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return out;
}

TEST_F(TxnCase, TheFilesKeepTheCaseOfTheirNames) {
  const std::string data = MakeRecord(Payload(1), "ONE") + MakeRecord(Payload(2), "TWO");
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "reindex");
    RemoveEverythingIn(dir_);
    WriteFileBytes(Data(), data);
    ASSERT_EQ(0, Job(kModeReindex, Data()));
    ASSERT_EQ(std::set<std::string>({"QRN001.B01", "QRN001.I01"}), ExactNames(dir_));
    RebuildReport report;
    // The database is named in lower case.
    ASSERT_EQ(0, Job(mode, dir_ + "qrn001.b01", &report));
    // The files keep their stored upper-case names anyway.
    EXPECT_EQ(std::set<std::string>({"QRN001.B01", "QRN001.I01"}), ExactNames(dir_));
    EXPECT_EQ(RealFileName(*CurrentFileSystem(), Data()), report.data_file);
    // The rebuild reverses the two records; the re-index leaves the bytes as they were.
    EXPECT_EQ(
        mode == kModeRebuild ? MakeRecord(Payload(2), "TWO") + MakeRecord(Payload(1), "ONE") : data,
        ReadFileBytes(Data()));
  }
}
#else
// On a volume that tells cases apart, a name in another case is another
// name: a link so named is a database of its own name, whose index is named
// after it, while the data file it leads to is replaced where it lies.
TEST_F(TxnCase, ALinkSpeltInAnotherCaseHasTheIndexNamedAfterIt) {
  const Mixed m = MixedDatabase();
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "reindex");
    RemoveEverythingIn(dir_);
    WriteMixed(m);
    const std::string index_before = ReadFileBytes(Index());
    // A link in lower case whose target is relative, leading to QRN001.B01 in the same folder.
    stdfs::create_symlink("QRN001.B01", dir_ + "qrn001.B01");
    RebuildReport report;
    ASSERT_EQ(0, Job(mode, dir_ + "qrn001.B01", &report));
    EXPECT_EQ(RealFileName(*CurrentFileSystem(), Data()), report.data_file);
    // The index is named after the link, not after the file it leads to.
    EXPECT_EQ(dir_ + "qrn001.I01", report.index_file);
    EXPECT_EQ(mode == kModeRebuild ? m.rebuilt : m.data, ReadFileBytes(Data()));
    EXPECT_EQ(mode == kModeRebuild ? m.rebuilt_index : m.reindexed_index,
              ReadIndex(dir_ + "qrn001.I01"));
    // The index named after the real file is left as it was.
    EXPECT_EQ(index_before, ReadFileBytes(Index()));
    EXPECT_TRUE(stdfs::is_symlink(stdfs::symlink_status(dir_ + "qrn001.B01")));
    // Both spellings of each name exist side by side, plus the rebuild's salvage file.
    std::set<std::string> expected = {"QRN001.B01", "QRN001.I01", "qrn001.B01", "qrn001.I01"};
    if (mode == kModeRebuild) expected.insert("QRN001.S01");
    EXPECT_EQ(expected, Names(dir_));
  }
}
#endif

// ---- the command line ---------------------------------------------------------------

#ifdef _WIN32
const std::string kRestore = "QRNCLI.EXE restore ";
#else
// The command the failure message names for putting a leftover back.
const std::string kRestore = "qrn restore ";
#endif

class TxnCaseCli : public TxnCase, protected CliRunner {
 protected:
  using CliRunner::Run;
};

TEST_F(TxnCaseCli, RebuildJsonIsOneObjectWithWhatTheJobDid) {
  const Mixed m = MixedDatabase();
  WriteFileBytes(Data(), m.data);
  ASSERT_EQ(0, Run({"rebuild", Data(), "--json"})) << err_.str();
  const std::string out = out_.str();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ('{', out.front());
  EXPECT_EQ("}\n", out.substr(out.size() - 2));
  // The only newline is the last character, so the whole object is one line.
  EXPECT_EQ(out.size() - 1, out.find('\n')) << out;
  // Three records kept, one deleted, one older version, the one damaged stretch with its reason,
  // and the salvage file's real name as JSON text.
  for (const std::string& field :
       {std::string("\"kept\":3,"), std::string("\"deleted\":1,"), std::string("\"older\":1,"),
        "\"damage\":[{\"offset\":" + std::to_string(m.damage_at) +
            ",\"length\":" + std::to_string(m.damage_length) + ",\"reason\":\"no end marker\"}]",
        "\"salvage_file\":" + JsonText(SalvageName(RealFileName(*CurrentFileSystem(), Data())))}) {
    EXPECT_NE(std::string::npos, out.find(field)) << field << " not in " << out;
  }
  EXPECT_EQ(m.rebuilt, ReadFileBytes(Data()));
}

TEST_F(TxnCaseCli, AFailedRebuildSaysNothingChanged) {
  const Mixed m = MixedDatabase();
  WriteFileBytes(Data(), m.data);
  ASSERT_EQ(0, Run({"reindex", Data()})) << err_.str();
  const auto before = Snapshot(dir_);
  FaultFileSystem fs;
  // The index cannot be opened for writing, with no limit on the failures.
  fs.locked[RealFileName(*CurrentFileSystem(), Index())] = kErrAccessDenied;
  fs.locked_failures_left = -1;
  {
    FileSystemGuard guard(&fs);
    EXPECT_EQ(1, Run({"rebuild", Data()}));
  }
  EXPECT_NE(std::string::npos, err_.str().find(": code 5: ")) << err_.str();
  // The message names the data file's real name and says that nothing changed.
  EXPECT_NE(std::string::npos, err_.str().find("qrn: Nothing was changed: " +
                                               RealFileName(*CurrentFileSystem(), Data()) +
                                               " and its index are as "
                                               "they were."))
      << err_.str();
  EXPECT_EQ("", Changes(before, Snapshot(dir_)));
}

TEST_F(TxnCaseCli, AFailedLowSpaceRebuildNamesItsLeftoverAndTheRestoreCommand) {
  std::string data;
  // 30 records of 78 bytes each, so a low space rebuild with a batch of 300 bytes moves them in
  // several steps.
  for (int i = 0; i < 30; ++i) data += MakeRecord(Payload(i, 78), "K" + std::to_string(i));
  FaultFileSystem fs;
  bool found = false;
  // Writes fail one by one from the first, until one fails after the data file was cut, or 100
  // writes have been tried.
  for (int n = 1; n <= 100 && !found; ++n) {
    RemoveEverythingIn(dir_);
    WriteFileBytes(Data(), data);
    SparseIndex(Index(), static_cast<int64_t>(data.size()));
    InstalledJobSettings().low_space_batch = 300;
    fs.Reset();
    // Set after Reset, so the large free space holds for this round.
    fs.free_space = 100000000;
    fs.FailNth(FaultOp::kWrite, n, kErrDiskFull);
    int rc = 0;
    {
      FileSystemGuard guard(&fs);
      rc = Run({"rebuild", Data()});
    }
    ASSERT_EQ(1, rc) << "no failure at write " << n;
    const std::string err = err_.str();
    // No " wait in " in the message: the write failed before anything moved, so the data file must
    // be whole.
    if (err.find(" wait in ") == std::string::npos) {
      // Failed before the data file was cut.
      EXPECT_NE(std::string::npos, err.find("Nothing was changed")) << err;
      EXPECT_EQ(data, ReadFileBytes(Data()));
      continue;
    }
    found = true;
    // code 112 is the disk-full code the fault gave.
    EXPECT_NE(std::string::npos, err.find(": code 112: ")) << err;
    EXPECT_NE(std::string::npos, err.find(" wait in " + RealFileName(*CurrentFileSystem(), Copy())))
        << err;
    // The message gives the restore command for the data file's real name.
    EXPECT_NE(std::string::npos, err.find(kRestore + RealFileName(*CurrentFileSystem(), Data())))
        << err;
    EXPECT_EQ(std::string::npos, err.find("Nothing was changed")) << err;
    // The data file is shorter; the missing records wait in the copy.
    EXPECT_GT(data.size(), ReadFileBytes(Data()).size());
    ASSERT_EQ(0, Run({"restore", Data()})) << err_.str();
    // The restore brings back every byte and removes the copy.
    EXPECT_EQ(data, ReadFileBytes(Data()));
    EXPECT_FALSE(FileExists(Copy()));
  }
  // Some write failed after the cut, so the leftover message was seen at least once.
  EXPECT_TRUE(found);
}

}  // namespace
