// A job handed its environment works with that alone: the file system, the
// display, the names and the low-space batch all come from the record, and
// what is installed (a scratch folder on disk, another display, the texts'
// names) is never touched.
#include "jobs/jobenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/salvage.h"
#include "jobs/verify.h"
#include "tests/support/jobfixture.h"
#include "tests/support/memfs.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

namespace {

// Keeps the names of the new files made, counts the journal's replacements
// (one for each journal written), and pretends an old index of index_size
// bytes, so that free space runs short without a large file.
struct WatchingFileSystem final : WrappingFileSystem {
  explicit WatchingFileSystem(FileSystem* base) : WrappingFileSystem(base) {}
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    if (access == OpenAccess::kCreateNew) created.push_back(name);
    return WrappingFileSystem::Open(name, access, share, file);
  }
  int32_t Rename(const std::string& old_name, const std::string& new_name) override {
    if (new_name == journal) ++journal_writes;
    return WrappingFileSystem::Rename(old_name, new_name);
  }
  int32_t FileSize(const std::string& name, int64_t* size) override {
    if (name != index) return WrappingFileSystem::FileSize(name, size);
    *size = index_size;
    return kErrOk;
  }
  std::string journal, index;
  int64_t index_size = 0;
  int journal_writes = 0;
  std::vector<std::string> created;
};

class JobEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
    SetJobDisplay(&installed_);
  }
  void TearDown() override {
    SetJobDisplay(nullptr);
    EXPECT_TRUE(installed_.events.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    cwd_.reset();
  }
  static std::string Records(int from, int count) {
    std::string data;
    for (int i = from; i < from + count; ++i) {
      data += MakeRecord("payload " + std::to_string(i) + std::string(60, 'p'),
                         "K" + std::to_string(i));
    }
    return data;
  }

  std::string dir_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  RecordingDisplay installed_;
  JobTexts texts_;  // installed prefix "QRN", status "Rebuilding"
};

TEST_F(JobEnvTest, AJobWorksThroughTheFileSystemAndDisplayItIsHanded) {
  struct {
    int32_t mode;
    std::vector<std::string> statuses;
  } cases[] = {{kModeRebuild, {"Sorting [1]"}}, {kModeReindex, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    MemoryFileSystem mem;
    RecordingDisplay shown;
    const std::string data = Records(0, 7);
    mem.Put("LIB001.B01", data);
    const JobEnv env{mem, shown, "LIB", "Sorting"};
    std::string path = "LIB001.B01";
    std::vector<RebuildReport> reports;
    ASSERT_EQ(0, RebuildJob(env, path, c.mode, 0, &reports));
    EXPECT_EQ(c.mode == kModeRebuild ? ExpectedRebuild(data) : data, mem.Get("LIB001.B01"));
    EXPECT_FALSE(mem.Get("LIB001.I01").empty());
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(7, reports[0].kept);
    EXPECT_EQ(c.statuses, shown.statuses);
    EXPECT_EQ(100, *std::max_element(shown.progress.begin(), shown.progress.end()));
    // The dry run agrees, through the same file system.
    VerifyReport verify;
    ASSERT_EQ(0, VerifyDatabase(JobEnv{mem, CurrentJobDisplay(), "", ""}, "LIB001.B01", verify));
    EXPECT_EQ(0, verify.index_code);
    EXPECT_EQ(0, verify.mismatch_count);
    EXPECT_EQ(7, verify.kept);
  }
}

TEST_F(JobEnvTest, ANumberedSetIsNamedAfterTheHandedPrefix) {
  MemoryFileSystem mem;
  RecordingDisplay shown;
  // No database has the installed prefix's names.
  for (const char* name : {"LIB001.B01", "LIB002.B01"}) mem.Put(name, Records(0, 2));
  const JobEnv env{mem, shown, "LIB", "Sorting"};
  std::vector<RebuildReport> reports;
  ASSERT_EQ(0, RebuildJob(env, "*.B01", kModeReindex, 1, &reports));
  EXPECT_EQ(std::vector<std::string>({"LIB001.B01", "LIB002.B01"}), shown.titles);
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("LIB002.B01", reports.back().data_file);
  EXPECT_TRUE(mem.Exists("LIB001.I01"));
  EXPECT_TRUE(mem.Exists("LIB002.I01"));
}

TEST_F(JobEnvTest, LowSpaceCutsComeEveryHandedBatch) {
  // 100-byte records; with a batch of one record each is cut on its own,
  // with the usual batch all go in the last cut. Each cut writes the journal.
  const int kRecords = 6;
  int writes[2] = {};
  const int64_t batches[2] = {100, kDefaultLowSpaceBatch};
  for (int i = 0; i < 2; ++i) {
    MemoryFileSystem mem;
    mem.free_space = kLowSpaceFloor;
    WatchingFileSystem fs(&mem);
    fs.journal = "LIB001.J01";
    fs.index = "LIB001.I01";
    fs.index_size = static_cast<int64_t>(kLowSpaceFloor) / 2;
    RecordingDisplay shown;
    std::string data;
    for (int r = 0; r < kRecords; ++r) {
      data +=
          MakeRecord(std::string(77, static_cast<char>('a' + r)) + "x", "R" + std::to_string(r));
    }
    mem.Put("LIB001.B01", data);
    const JobEnv env{fs, shown, "LIB", "Sorting", batches[i]};
    std::string path = "LIB001.B01";
    std::vector<RebuildReport> reports;
    ASSERT_EQ(0, RebuildJob(env, path, kModeRebuild, 0, &reports));
    ASSERT_TRUE(reports[0].low_space);
    EXPECT_EQ(ExpectedRebuild(data), mem.Get("LIB001.B01"));
    EXPECT_EQ(std::vector<std::string>({"Sorting [2]"}), shown.statuses);
    writes[i] = fs.journal_writes;
  }
  EXPECT_EQ(kRecords - 1, writes[0] - writes[1]);
}

// The dry run shows the mode the rebuild then runs in, at every free space
// around the line between the two: the salvage file of the damage counts
// for both.
TEST_F(JobEnvTest, TheDryRunAndTheRebuildDecideSpaceAlike) {
  const std::string sound = Records(0, 5);
  const std::string damaged = Records(0, 3) + std::string(49, '#') + Records(3, 2);
  for (const std::string* data : {&sound, &damaged}) {
    SCOPED_TRACE(data == &sound ? "no damage" : "a damaged stretch");
    const int64_t index_size = static_cast<int64_t>(kLowSpaceFloor);
    const SpacePlan plan = PlanRebuildSpace(static_cast<int64_t>(data->size()), index_size,
                                            data == &sound ? 0 : 49, data == &sound ? 0 : 1, 0);
    for (int64_t off : {-1, 0, 1}) {
      SCOPED_TRACE(off);
      MemoryFileSystem mem;
      mem.free_space = plan.needed + static_cast<uint64_t>(off);
      WatchingFileSystem fs(&mem);
      fs.index = "LIB001.I01";
      fs.index_size = index_size;
      mem.Put("LIB001.B01", *data);
      RecordingDisplay shown;
      const JobEnv env{fs, shown, "LIB", "Sorting", 100};
      VerifyReport verify;
      ASSERT_EQ(0, VerifyDatabase(env, "LIB001.B01", verify));
      EXPECT_EQ(plan.needed, verify.space_needed);
      EXPECT_EQ(off <= 0, verify.low_space);
      EXPECT_FALSE(verify.space_refused);
      std::string path = "LIB001.B01";
      std::vector<RebuildReport> reports;
      ASSERT_EQ(0, RebuildJob(env, path, kModeRebuild, 0, &reports));
      EXPECT_EQ(verify.low_space, reports[0].low_space);
    }
  }
  // The salvage file's entries and header count beside the bytes themselves.
  EXPECT_EQ(49u + kSalvageEntryBytes + kSalvageHeaderBytes,
            PlanRebuildSpace(1000, 0, 49, 1, 0).needed - PlanRebuildSpace(1000, 0, 0, 0, 0).needed);
  // Too little for either mode: both refuse.
  const SpacePlan fits = PlanRebuildSpace(1000, 0, 0, 0, kLowSpaceFloor - 1);
  EXPECT_FALSE(fits.low_space || fits.refused);
  const SpacePlan tiny = PlanRebuildSpace(kLowSpaceFloor, 0, 0, 0, kLowSpaceFloor - 1);
  EXPECT_TRUE(tiny.refused);
  EXPECT_EQ(kLowSpaceFloor, tiny.refused_needed);
}

// A file that says it is empty (a pseudo file, some network files) is
// still read to its end; one whose reading fails is refused and the library
// stays as it was.
struct PseudoFileSystem final : WrappingFileSystem {
  explicit PseudoFileSystem(FileSystem* base) : WrappingFileSystem(base) {}
  struct File final : RawFile {
    std::unique_ptr<RawFile> f;
    int64_t fail_at = -1;  // a read from here on fails
    int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
      if (fail_at >= 0 && offset + static_cast<int64_t>(n) > fail_at) return kErrReadFault;
      return f->ReadAt(offset, buf, n, got);
    }
    int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
      return f->WriteAt(offset, buf, n);
    }
    int32_t Size(int64_t* size) override {
      *size = 0;
      return kErrOk;
    }
    int32_t Truncate(int64_t size) override { return f->Truncate(size); }
    int32_t Sync() override { return f->Sync(); }
    int32_t ModifiedTime(int64_t* time) override { return f->ModifiedTime(time); }
  };
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    int32_t rc = WrappingFileSystem::Open(name, access, share, file);
    if (rc != kErrOk || name.find("STATUS") == std::string::npos) return rc;
    auto* pseudo = new File;
    pseudo->f.reset(*file);
    pseudo->fail_at = fail_at;
    *file = pseudo;
    return kErrOk;
  }
  int32_t FileSize(const std::string& name, int64_t* size) override {
    *size = 0;
    return name.find("STATUS") == std::string::npos ? WrappingFileSystem::FileSize(name, size)
                                                    : kErrOk;
  }
  int64_t fail_at = -1;
};

TEST_F(JobEnvTest, AMemberIsReadToItsEndWhateverSizeItsFileSays) {
  MemoryFileSystem mem;
  PseudoFileSystem fs(&mem);
  RecordingDisplay shown;
  const JobEnv env{fs, shown, "LIB", ""};
  const std::string content = "Name:\tqrn\nState:\tR (running)\n" + std::string(3000000, 'x');
  mem.Put("STATUS", content);
  std::string failed;
  ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "STATUS", kMemberAdd, &failed));
  std::vector<MemberInfo> members;
  ASSERT_EQ(0, ListMembers(env, "LIB.B01", members));
  ASSERT_EQ(1u, members.size());
  EXPECT_EQ(static_cast<int64_t>(content.size()), members[0].size);
  mem.Remove("STATUS");
  ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "STATUS", kMemberExtract, &failed));
  EXPECT_EQ(content, mem.Get("STATUS"));

  // A read that fails half way: refused, naming the file, nothing kept.
  const std::string library = mem.Get("LIB.B01");
  const std::string index = mem.Get("LIB.I01");
  fs.fail_at = 2000000;
  EXPECT_EQ(kErrReadFault, MemberOperation(env, "LIB.B01", "STATUS", kMemberUpdate, &failed));
  EXPECT_EQ("STATUS", failed);
  EXPECT_EQ(library, mem.Get("LIB.B01"));
  EXPECT_EQ(index, mem.Get("LIB.I01"));
  EXPECT_FALSE(mem.Exists("LIB.J01"));
}

// Sees how the bytes of a copy move: each read (the bytes it got), write,
// write-back hint and sync, and the file it concerns.
struct CopyWatchFileSystem final : WrappingFileSystem {
  explicit CopyWatchFileSystem(FileSystem* base) : WrappingFileSystem(base) {}
  enum class Op { kRead, kWrite, kHint, kSync };
  struct Event {
    std::string file;
    Op op;
    int64_t at;
    int64_t n;
  };
  struct File final : RawFile {
    File(CopyWatchFileSystem* o, RawFile* f, const std::string& n) : owner(o), file(f), name(n) {}
    int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
      const int32_t rc = file->ReadAt(offset, buf, n, got);
      Note(Op::kRead, offset, static_cast<int64_t>(*got));
      return rc;
    }
    int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
      Note(Op::kWrite, offset, static_cast<int64_t>(n));
      return file->WriteAt(offset, buf, n);
    }
    int32_t Size(int64_t* size) override { return file->Size(size); }
    int32_t Truncate(int64_t size) override { return file->Truncate(size); }
    int32_t Sync() override {
      Note(Op::kSync, 0, 0);
      return file->Sync();
    }
    void StartWriteBack(int64_t offset, int64_t length) override {
      Note(Op::kHint, offset, length);
      file->StartWriteBack(offset, length);
    }
    int32_t ModifiedTime(int64_t* time) override { return file->ModifiedTime(time); }
    int32_t SetModifiedTime(int64_t time) override { return file->SetModifiedTime(time); }
    int32_t Identity(FileId* id) override { return file->Identity(id); }
    void Note(Op op, int64_t at, int64_t n) { owner->events.push_back({name, op, at, n}); }
    CopyWatchFileSystem* owner;
    std::unique_ptr<RawFile> file;
    std::string name;
  };
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    const int32_t rc = WrappingFileSystem::Open(name, access, share, file);
    if (rc == kErrOk) *file = new File(this, *file, name);
    return rc;
  }
  std::vector<Event> events;
};

// A large member is read once, written in a few large pieces, and its
// written runs are handed to the disk as they come, before the sync that
// makes the operation wait for them.
TEST_F(JobEnvTest, ALargeMemberMovesInOnePassOfLargeWritesHandedToTheDiskEarly) {
  MemoryFileSystem mem;
  CopyWatchFileSystem fs(&mem);
  RecordingDisplay shown;
  const JobEnv env{fs, shown, "LIB", ""};
  constexpr int64_t kMiB = 1024 * 1024;
  std::string content(static_cast<size_t>(20 * kMiB + 3), 'q');
  for (size_t i = 0; i < content.size(); i += 4093) content[i] = static_cast<char>(i / 4093);
  const int64_t size = static_cast<int64_t>(content.size());
  mem.Put("BIG.DAT", content);
  const struct {
    const char* what;
    int32_t op;
    std::string from;
  } cases[] = {{"add", kMemberAdd, "BIG.DAT"}, {"extract", kMemberExtract, "LIB.B01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.op == kMemberExtract) mem.Remove("BIG.DAT");
    fs.events.clear();
    std::string failed;
    ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "BIG.DAT", c.op, &failed));
    EXPECT_EQ(content, mem.Get("BIG.DAT"));
    // Where the content went: the file written most.
    std::map<std::string, int64_t> written;
    int64_t read = 0;
    for (const auto& e : fs.events) {
      if (e.op == CopyWatchFileSystem::Op::kWrite) written[e.file] += e.n;
      if (e.op == CopyWatchFileSystem::Op::kRead && e.file == c.from) read += e.n;
    }
    const auto to =
        std::max_element(written.begin(), written.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_GE(to->second, size);
    // One pass over the source: what else it is read for is small.
    EXPECT_LT(read, size + kMiB);
    // The pieces of content written, and the hints given before the sync
    // that follows them.
    int64_t pieces = 0, piece_bytes = 0, hinted = 0;
    bool synced = false;
    for (const auto& e : fs.events) {
      if (e.file != to->first) continue;
      if (e.op == CopyWatchFileSystem::Op::kWrite && e.n >= 64 * 1024) {
        ++pieces;
        piece_bytes += e.n;
      }
      if (e.op == CopyWatchFileSystem::Op::kSync && pieces > 0) synced = true;
      if (e.op != CopyWatchFileSystem::Op::kHint) continue;
      EXPECT_FALSE(synced) << "a hint after the sync, at " << e.at;
      EXPECT_GE(e.n, kMiB) << "a short run at " << e.at;
      hinted += e.n;
    }
    ASSERT_GE(piece_bytes, size - 64 * 1024);
    EXPECT_GE(piece_bytes / pieces, 2 * kMiB);
    EXPECT_GE(hinted, size / 2);
  }
}

// What an add to a new library leaves when the power goes before its index
// reached the disk: a data file with part of a record and no index. That is
// an empty library whose bytes stay as damage, not a dead end.
TEST_F(JobEnvTest, ADataFileWithoutRecordsOrIndexIsAnEmptyLibrary) {
  MemoryFileSystem mem;
  RecordingDisplay shown;
  const JobEnv env{mem, shown, "LIB", ""};
  const std::string torn = MakeRecord("half of a first member", "A.TXT").substr(0, 30);
  mem.Put("LIB.B01", torn);
  std::vector<MemberInfo> members;
  ASSERT_EQ(0, ListMembers(env, "LIB.B01", members));
  EXPECT_TRUE(members.empty());
  mem.Put("A.TXT", "alpha");
  std::string failed;
  ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "A.TXT", kMemberAdd, &failed));
  ASSERT_EQ(0, ListMembers(env, "LIB.B01", members));
  ASSERT_EQ(1u, members.size());
  EXPECT_EQ(0, mem.Get("LIB.B01").compare(0, torn.size(), torn));
  VerifyReport verify;
  ASSERT_EQ(0, VerifyDatabase(JobEnv{mem, CurrentJobDisplay(), "", ""}, "LIB.B01", verify));
  ASSERT_EQ(1u, verify.damage.size());
  EXPECT_EQ(static_cast<int64_t>(torn.size()), verify.damage[0].length);
  EXPECT_EQ(0, verify.mismatch_count);
  // A file with records and no index is not taken for an empty library.
  mem.Remove("LIB.I01");
  EXPECT_EQ(kErrLibraryIndex, ListMembers(env, "LIB.B01", members));
}

TEST_F(JobEnvTest, MemberOperationsReachOnlyTheHandedFileSystem) {
  MemoryFileSystem mem;
  WatchingFileSystem fs(&mem);
  RecordingDisplay shown;
  mem.Put("NOTES.TXT", "hello");
  const JobEnv env{fs, shown, "LIB", ""};
  std::string failed;
  ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "NOTES.TXT", kMemberAdd, &failed));
  EXPECT_EQ(0, CheckLibrary(env, "LIB.B01"));
  std::vector<MemberInfo> members;
  ASSERT_EQ(0, ListMembers(env, "LIB.B01", members));
  ASSERT_EQ(1u, members.size());
  EXPECT_EQ("NOTES.TXT", members[0].key);
  EXPECT_EQ(5, members[0].size);
  mem.Remove("NOTES.TXT");
  ASSERT_EQ(0, MemberOperation(env, "LIB.B01", "NOTES.TXT", kMemberExtract, &failed));
  EXPECT_EQ("hello", mem.Get("NOTES.TXT"));
  // The extract wrote a temporary file named after the prefix, gone again.
  EXPECT_NE(fs.created.end(), std::find(fs.created.begin(), fs.created.end(), "LIB~1.TMP"));
  EXPECT_FALSE(mem.Exists("LIB~1.TMP"));
  EXPECT_TRUE(shown.events.empty());
  // Through what is installed the library is not there.
  EXPECT_EQ(kErrFileNotFound, qBtMmCheck("LIB.B01"));
}

}  // namespace
