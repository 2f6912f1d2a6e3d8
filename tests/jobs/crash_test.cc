// Power loss: the file system that builds what a power loss may leave, and
// the jobs interrupted that way at every point where they force something to
// disk. Whatever state the loss leaves, the next command must take the
// database on and end with every live record there.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/jobenv.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"
#include "jobs/verify.h"
#include "tests/support/crashfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/memfs.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

namespace {

// ---- the file system ---------------------------------------------------------

// A state as "NAME=bytes" pairs in name order.
std::string Shape(const CrashState& s) {
  std::string out;
  for (const auto& n : s.names) out += (out.empty() ? "" : " ") + n.first + "=" + s.Get(n.first);
  return out;
}

std::set<std::string> Shapes(const std::vector<CrashState>& states) {
  std::set<std::string> out;
  for (const CrashState& s : states) out.insert(Shape(s));
  return out;
}

RawFile* OpenOrFail(FileSystem& fs, const std::string& name, OpenAccess access) {
  RawFile* raw = nullptr;
  EXPECT_EQ(kErrOk, fs.Open(name, access, OpenShare::kExclusive, &raw)) << name;
  return raw;
}

void Write(FileSystem& fs, const std::string& name, OpenAccess access, const std::string& bytes,
           bool sync) {
  std::unique_ptr<RawFile> f(OpenOrFail(fs, name, access));
  if (!f) return;
  EXPECT_EQ(kErrOk, f->WriteAt(0, bytes.data(), bytes.size()));
  if (sync) {
    EXPECT_EQ(kErrOk, f->Sync());
  }
}

TEST(CrashFileSystemTest, APowerLossKeepsOnlyWhatWasForced) {
  const struct {
    const char* what;
    std::function<void(CrashFileSystem&)> steps;
    std::set<std::string> states;
  } cases[] = {
      {"a new file, nothing forced: its name can vanish, its bytes be empty",
       [](CrashFileSystem& fs) { Write(fs, "A", OpenAccess::kCreateNew, "x", false); },
       {"", "A=", "A=x"}},
      {"a new file forced, not its folder",
       [](CrashFileSystem& fs) { Write(fs, "A", OpenAccess::kCreateNew, "x", true); },
       {"", "A=x"}},
      {"the folder forced, not the file",
       [](CrashFileSystem& fs) {
         Write(fs, "A", OpenAccess::kCreateNew, "x", false);
         fs.SyncFolder("A");
       },
       {"A=", "A=x"}},
      {"a write over durable bytes can be lost",
       [](CrashFileSystem& fs) {
         fs.Put("A", "old");
         Write(fs, "A", OpenAccess::kReadWriteExisting, "new", false);
       },
       {"A=old", "A=new"}},
      {"a cut can be lost",
       [](CrashFileSystem& fs) {
         fs.Put("A", "abcdef");
         std::unique_ptr<RawFile> f(OpenOrFail(fs, "A", OpenAccess::kReadWriteExisting));
         f->Truncate(3);
       },
       {"A=abcdef", "A=abc"}},
      {"a file opened to be cut stays the same file",
       [](CrashFileSystem& fs) {
         fs.Put("A", "old");
         Write(fs, "A", OpenAccess::kWriteTruncate, "new", false);
       },
       {"A=old", "A=new"}},
      {"a rename is on disk at once, and so is every other name of the folder",
       [](CrashFileSystem& fs) {
         fs.Put("A", "old");
         Write(fs, "B", OpenAccess::kCreateNew, "", false);
         Write(fs, "T", OpenAccess::kCreateNew, "new", true);
         fs.Rename("T", "A");
       },
       {"A=new B="}},
      {"a link is on disk at once",
       [](CrashFileSystem& fs) {
         fs.Put("A", "x");
         fs.Link("A", "B");
       },
       {"A=x B=x"}},
      {"a removed name can come back",
       [](CrashFileSystem& fs) {
         fs.Put("A", "x");
         fs.Remove("A");
       },
       {"", "A=x"}},
      {"not once the folder is forced",
       [](CrashFileSystem& fs) {
         fs.Put("A", "x");
         fs.Remove("A");
         fs.SyncFolder("");
       },
       {""}},
      {"a name removed and made again: either change, both or none",
       [](CrashFileSystem& fs) {
         fs.Put("A", "old");
         fs.Remove("A");
         Write(fs, "A", OpenAccess::kCreateNew, "new", true);
       },
       {"", "A=old", "A=new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CrashFileSystem fs;
    c.steps(fs);
    EXPECT_EQ(c.states, Shapes(fs.PowerLossStates("")));
  }
}

TEST(CrashFileSystemTest, TheRecorderTakesEachStateOnceFromEverySyncPoint) {
  CrashFileSystem fs;
  fs.Put("A", "old");
  std::vector<std::string> calls;
  CrashRecorder recorder(fs);
  auto collect = fs.before_sync;
  fs.before_sync = [&](const std::string& call, const std::string& name) {
    calls.push_back(call + " " + name);
    collect(call, name);
  };
  Write(fs, "T", OpenAccess::kCreateNew, "new", true);
  fs.Rename("T", "A");
  fs.Link("A", "B");
  fs.SyncFolder("");
  recorder.Collect("the end");
  EXPECT_EQ(std::vector<std::string>({"Sync T", "Rename T -> A", "Link A -> B", "SyncFolder "}),
            calls);
  EXPECT_EQ(5, recorder.points);
  // Before the sync T may be missing, empty or whole; before the rename it
  // is whole or missing; from then on there is one state at a time.
  EXPECT_EQ(std::set<std::string>({"A=old", "A=old T=", "A=old T=new", "A=new", "A=new B=new"}),
            Shapes(recorder.states));
  EXPECT_EQ(5u, recorder.states.size());
  for (const CrashState& s : recorder.states) EXPECT_NE(std::string::npos, s.what.find("point "));
}

TEST(CrashFileSystemTest, AFileKeepsItsIdentityThroughRenamesLinksAndLoads) {
  CrashFileSystem fs;
  fs.Put("OTHER", "o");
  std::unique_ptr<RawFile> held(OpenOrFail(fs, "A", OpenAccess::kCreateNew));
  ASSERT_TRUE(held);
  FileId first, by_name;
  ASSERT_EQ(kErrOk, held->Identity(&first));
  ASSERT_EQ(kErrOk, fs.Rename("A", "B"));
  // The handle still reaches the file, now by its new name.
  ASSERT_EQ(kErrOk, held->WriteAt(0, "abc", 3));
  EXPECT_EQ("abc", fs.Get("B"));
  ASSERT_EQ(kErrOk, fs.Identity("B", &by_name));
  EXPECT_EQ(first, by_name);
  ASSERT_EQ(kErrOk, fs.Link("B", "C"));
  ASSERT_EQ(kErrOk, held->WriteAt(3, "d", 1));
  EXPECT_EQ("abcd", fs.Get("C"));
  ASSERT_EQ(kErrOk, held->Sync());
  held.reset();
  const CrashState state = fs.Now("now");

  // Loaded anew, each kind of file system keeps the numbers and the link.
  const struct {
    const char* what;
    std::function<std::unique_ptr<FileSystem>(const CrashState&)> load;
  } loads[] = {
      {"crash",
       [](const CrashState& s) -> std::unique_ptr<FileSystem> {
         auto loaded = std::make_unique<CrashFileSystem>();
         loaded->Load(s);
         return loaded;
       }},
      {"memory",
       [](const CrashState& s) -> std::unique_ptr<FileSystem> {
         auto loaded = std::make_unique<MemoryFileSystem>();
         LoadCrashState(s, *loaded);
         return loaded;
       }},
  };
  for (const auto& l : loads) {
    SCOPED_TRACE(l.what);
    std::unique_ptr<FileSystem> loaded = l.load(state);
    FileId b, c, other, fresh;
    ASSERT_EQ(kErrOk, loaded->Identity("B", &b));
    ASSERT_EQ(kErrOk, loaded->Identity("C", &c));
    ASSERT_EQ(kErrOk, loaded->Identity("OTHER", &other));
    EXPECT_EQ(first, b);
    EXPECT_EQ(first, c);
    EXPECT_NE(first, other);
    Write(*loaded, "C", OpenAccess::kReadWriteExisting, "X", true);
    std::unique_ptr<RawFile> f(OpenOrFail(*loaded, "B", OpenAccess::kRead));
    EXPECT_EQ("Xbcd", ReadAll(f.get()));
    // A file made after the load gets a number of its own.
    Write(*loaded, "NEW", OpenAccess::kCreateNew, "", false);
    ASSERT_EQ(kErrOk, loaded->Identity("NEW", &fresh));
    EXPECT_NE(first, fresh);
    EXPECT_NE(other, fresh);
    EXPECT_FALSE(loaded->Exists("A"));
  }
}

TEST(CrashFileSystemTest, TheNumberOfStatesStaysBounded) {
  const struct {
    size_t created;  // new empty files, their folder not forced
    size_t written;  // durable files with bytes not forced
    size_t states;   // 0: only bounded
  } cases[] = {
      {3, 0, 8},      // every subset of the names
      {0, 3, 8},      // every combination of the bytes
      {2, 2, 16},     //
      {12, 0, 24},    // prefixes and each change left out
      {0, 6, 14},     // all old, all new, each file alone the other way
      {20, 10, 0},    //
      {200, 200, 0},  //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.created) + " created, " + std::to_string(c.written) + " written");
    CrashFileSystem fs;
    for (size_t i = 0; i < c.written; ++i) {
      const std::string name = "W" + std::to_string(i);
      fs.Put(name, "old");
      Write(fs, name, OpenAccess::kReadWriteExisting, "new", false);
    }
    for (size_t i = 0; i < c.created; ++i) {
      Write(fs, "C" + std::to_string(i), OpenAccess::kCreateNew, "", false);
    }
    const std::vector<CrashState> states = fs.PowerLossStates("");
    if (c.states) {
      EXPECT_EQ(c.states, states.size());
    } else {
      EXPECT_LE(states.size(), std::max<size_t>(fs.max_states, 2 * (2 * c.created + 1)));
    }
    // Whatever the bound, nothing lost and everything lost are among them.
    const std::set<std::string> shapes = Shapes(states);
    EXPECT_TRUE(shapes.count(Shape(fs.Now(""))));
    CrashFileSystem durable;
    for (size_t i = 0; i < c.written; ++i) durable.Put("W" + std::to_string(i), "old");
    EXPECT_TRUE(shapes.count(Shape(durable.Now(""))));
    for (size_t i = 1; i < states.size(); ++i) EXPECT_FALSE(states[i].SameFiles(states[i - 1]));
  }
}

// An operation that lets a new file take a name before its bytes are on
// disk: the harness finds the state where the name leads to nothing, and
// names it.
void PutOld(CrashFileSystem& fs) { fs.Put("A", "old"); }
void ReplaceUnforced(CrashFileSystem& fs) {
  Write(fs, "B", OpenAccess::kCreateNew, "new", false);
  fs.Rename("B", "A");
}
void ExpectBytes(CrashFileSystem& fs, const CrashState&) { EXPECT_FALSE(fs.Get("A").empty()); }
CrashRun Replace() { return ForEachCrashState(PutOld, ReplaceUnforced, ExpectBytes); }

TEST(CrashFileSystemTest, TheHarnessNamesTheStateThatFails) {
  EXPECT_NONFATAL_FAILURE(Replace(), "point 2, before the end; old bytes: A");
}

// ---- the jobs ----------------------------------------------------------------

const char kData[] = "LIB001.B01";

// Each key's newest live record, as a rebuild keeps it: key -> bytes.
using LiveRecords = std::map<std::string, std::string>;

LiveRecords LiveOf(const std::string& data) {
  LiveRecords out;
  for (const WalkedRecord& r : WalkRecords(data)) {
    if (!r.deleted) out.emplace(r.key, r.bytes);
  }
  return out;
}

// A few dozen records, some deleted, a key written again later and a
// damaged stretch between two records.
std::string SmallDatabase() {
  std::string data;
  for (int i = 0; i < 32; ++i) {
    const std::string key = "K" + std::to_string(i);
    data += MakeRecord("record " + std::to_string(i) + std::string(20 + i, 'r'),
                       i % 7 == 3 ? "\x0F" + key : key);
    if (i == 12) data += std::string(37, '#');
    if (i == 20) data += MakeRecord("record 5, written again", "K5");
  }
  return data;
}

// Reports an old index of its real size and more than the low-space floor,
// so that a rebuild finds too little room for a full copy without a large
// file.
struct LargeIndexFileSystem final : WrappingFileSystem {
  explicit LargeIndexFileSystem(FileSystem* base) : WrappingFileSystem(base) {}
  int32_t FileSize(const std::string& name, int64_t* size) override {
    const int32_t rc = WrappingFileSystem::FileSize(name, size);
    if (rc == kErrOk && name == "LIB001.I01") *size += static_cast<int64_t>(kLowSpaceFloor);
    return rc;
  }
};

class CrashJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pause_ = InstalledJobSettings().lock_retry_pause_ms;
    InstalledJobSettings().lock_retry_pause_ms = 0;
  }
  void TearDown() override { InstalledJobSettings().lock_retry_pause_ms = pause_; }

  static int32_t Rebuild(FileSystem& fs, int32_t mode, int64_t batch = kDefaultLowSpaceBatch,
                         std::vector<RebuildReport>* reports = nullptr) {
    RecordingDisplay shown;
    const JobEnv env{fs, shown, "LIB", "Rebuilding", batch};
    std::string path = kData;
    return RebuildJob(env, path, mode, 0, reports);
  }

  // The small database, indexed by a re-index.
  static void MakeDatabase(CrashFileSystem& fs) {
    fs.Put(kData, SmallDatabase());
    ASSERT_EQ(0, Rebuild(fs, kModeReindex));
  }

  // The next command, a rebuild, takes the database on, and it ends with
  // every live record of the first one, an index that agrees, and no file
  // of a job's left beside it.
  static void RebuildAndCheck(CrashFileSystem& fs) {
    std::vector<RebuildReport> reports;
    const int32_t rc = Rebuild(fs, kModeRebuild, kDefaultLowSpaceBatch, &reports);
    ASSERT_EQ(0, rc) << (reports.empty() ? "" : "leftover " + reports[0].leftover);
    EXPECT_EQ(LiveOf(SmallDatabase()), LiveOf(fs.Get(kData)));
    VerifyReport v;
    ASSERT_EQ(0, VerifyDatabase(JobEnv{fs, CurrentJobDisplay(), "", ""}, kData, v));
    EXPECT_EQ(0, v.scan_code);
    EXPECT_EQ(0, v.index_code);
    EXPECT_EQ(0, v.mismatch_count);
    EXPECT_TRUE(v.damage.empty());
    EXPECT_EQ(0, v.duplicate_keys);
    EXPECT_EQ(static_cast<int64_t>(LiveOf(SmallDatabase()).size()), v.kept);
    const CrashState now = fs.Now("");
    for (const auto& n : now.names) {
      EXPECT_TRUE(n.first == kData || n.first == "LIB001.I01" || n.first == "LIB001.S01")
          << n.first << " left";
    }
  }

  // A low-space rebuild of the database ended after its third cut: the
  // data file cut, the copy holding what was cut away and a little more.
  static CrashState StoppedAfterThirdCut(CrashFileSystem& fs) {
    CrashState stopped;
    int cuts = 0;
    fs.before_sync = [&](const std::string& call, const std::string& name) {
      if (call == "Rename" && name.find("J01") != std::string::npos &&
          fs.Get("LIB001.J01.qrn-new").find("state lowspace") != std::string::npos && ++cuts == 3) {
        stopped = fs.Now("stopped");
      }
    };
    fs.free_space = kLowSpaceFloor;
    {
      LargeIndexFileSystem large(&fs);
      EXPECT_EQ(0, Rebuild(large, kModeRebuild, 256));
    }
    fs.before_sync = nullptr;
    EXPECT_GE(cuts, 3);
    fs.free_space = uint64_t(1) << 40;
    return stopped;
  }

  int32_t pause_ = 0;
};

TEST_F(CrashJobTest, ARebuildOrReindexLostAtAnyPointIsTakenOnByTheNextRebuild) {
  for (const int32_t mode : {kModeRebuild, kModeReindex}) {
    SCOPED_TRACE(mode == kModeRebuild ? "rebuild" : "re-index");
    const CrashRun run = ForEachCrashState(
        MakeDatabase, [mode](CrashFileSystem& fs) { EXPECT_EQ(0, Rebuild(fs, mode)); },
        [](CrashFileSystem& fs, const CrashState&) { RebuildAndCheck(fs); });
    EXPECT_GT(run.points, 5);
    const std::string kind = mode == kModeRebuild ? "rebuild" : "reindex";
    RecordProperty(kind + "_points", run.points);
    RecordProperty(kind + "_states", static_cast<int>(run.states));
  }
}

TEST_F(CrashJobTest, ALowSpaceRebuildOrOneThatGoesOnLostAtAnyPointIsTakenOnByTheNextRebuild) {
  const struct {
    const char* what;
    std::function<void(CrashFileSystem&)> setup;
    std::function<void(CrashFileSystem&)> operation;
    int min_points;
  } cases[] = {
      {"a low-space rebuild", MakeDatabase,
       [](CrashFileSystem& fs) {
         fs.free_space = kLowSpaceFloor;
         LargeIndexFileSystem large(&fs);
         std::vector<RebuildReport> reports;
         ASSERT_EQ(0, Rebuild(large, kModeRebuild, 256, &reports));
         EXPECT_TRUE(reports[0].low_space);
       },
       20},
      {"the rebuild that goes on after the third cut",
       [](CrashFileSystem& fs) {
         MakeDatabase(fs);
         fs.Load(StoppedAfterThirdCut(fs));
       },
       [](CrashFileSystem& fs) {
         std::vector<RebuildReport> reports;
         ASSERT_EQ(0, Rebuild(fs, kModeRebuild, 256, &reports));
         EXPECT_TRUE(reports[0].resumed);
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CrashRun run = ForEachCrashState(
        c.setup, c.operation, [](CrashFileSystem& fs, const CrashState&) { RebuildAndCheck(fs); });
    EXPECT_GT(run.points, c.min_points);
    RecordProperty(std::string(c.what) + " points", run.points);
    RecordProperty(std::string(c.what) + " states", static_cast<int>(run.states));
  }
}

TEST_F(CrashJobTest, PuttingBackALeftoverLostAtAnyPointIsFinishedByTheNextCommand) {
  const CrashRun run = ForEachCrashState(
      [](CrashFileSystem& fs) {
        MakeDatabase(fs);
        fs.Load(StoppedAfterThirdCut(fs));
      },
      [](CrashFileSystem& fs) {
        RecordingDisplay shown;
        RestoreReport report;
        EXPECT_EQ(0, RestoreLeftover(JobEnv{fs, shown, "LIB", "Rebuilding", 256}, kData, report));
        EXPECT_GT(report.put_back, 0);
      },
      [](CrashFileSystem& fs, const CrashState&) {
        RecordingDisplay shown;
        RestoreReport report;
        const int32_t rc =
            RestoreLeftover(JobEnv{fs, shown, "LIB", "Rebuilding", 256}, kData, report);
        EXPECT_TRUE(rc == kErrOk || rc == kErrFileNotFound) << rc;
        RebuildAndCheck(fs);
      });
  RecordProperty("points", run.points);
  RecordProperty("states", static_cast<int>(run.states));
}

// ---- library members -------------------------------------------------------

using Members = std::map<std::string, std::string>;  // key -> content

const char kLibrary[] = "LIB.B01";

int32_t Member(FileSystem& fs, const std::string& member, int32_t operation) {
  RecordingDisplay shown;
  std::string failed;
  return MemberOperation(JobEnv{fs, shown, "LIB", ""}, kLibrary, member, operation, &failed);
}

// The members the library lists, each extracted. The list is the first
// command after the power loss: it settles what the operation left by
// itself, with no re-index asked of the user.
Members ListedMembers(CrashFileSystem& fs, int32_t* list_code) {
  RecordingDisplay shown;
  const JobEnv env{fs, shown, "LIB", ""};
  std::vector<MemberInfo> listed;
  *list_code = ListMembers(env, kLibrary, listed);
  Members out;
  for (const MemberInfo& m : listed) {
    EXPECT_EQ(0, m.code) << m.key;
    std::string failed;
    EXPECT_EQ(0, MemberOperation(env, kLibrary, m.key, kMemberExtract, &failed)) << m.key;
    out[m.key] = fs.Get(m.key);
  }
  return out;
}

TEST_F(CrashJobTest, AMemberOperationLostAtAnyPointLeavesTheOldOrTheNewMembers) {
  const Members one = {{"NOTES.TXT", "first version"}};
  const Members two = {{"NOTES.TXT", "first version"}, {"OTHER.TXT", "another file"}};
  const Members updated = {{"NOTES.TXT", "second version, longer"}, {"OTHER.TXT", "another file"}};
  const Members other = {{"OTHER.TXT", "another file"}};
  const struct {
    const char* what;
    Members before;
    int32_t operation;
    Members after;
  } cases[] = {
      {"add to a new library", {}, kMemberAdd, one},
      {"add over a member", two, kMemberAdd, updated},
      {"update", two, kMemberUpdate, updated},
      {"delete", two, kMemberDelete, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CrashRun run = ForEachCrashState(
        [&c](CrashFileSystem& fs) {
          for (const auto& m : c.before) {
            fs.Put(m.first, m.second);
            ASSERT_EQ(0, Member(fs, m.first, kMemberAdd));
          }
          if (c.operation != kMemberDelete) fs.Put("NOTES.TXT", c.after.at("NOTES.TXT"));
        },
        [&c](CrashFileSystem& fs) { EXPECT_EQ(0, Member(fs, "NOTES.TXT", c.operation)); },
        [&c](CrashFileSystem& fs, const CrashState&) {
          int32_t code = 0;
          const Members found = ListedMembers(fs, &code);
          if (c.before.empty() && code == kErrFileNotFound) {
            // No library yet: an add makes it.
            EXPECT_EQ(0, Member(fs, "NOTES.TXT", kMemberAdd));
            return;
          }
          ASSERT_EQ(0, code);
          EXPECT_TRUE(found == c.before || found == c.after);
          VerifyReport v;
          ASSERT_EQ(0, VerifyDatabase(JobEnv{fs, CurrentJobDisplay(), "", ""}, kLibrary, v));
          EXPECT_EQ(0, v.index_code);
          EXPECT_EQ(0, v.mismatch_count);
          // The library takes the next operation.
          fs.Put("LATER.TXT", "later");
          EXPECT_EQ(0, Member(fs, "LATER.TXT", kMemberAdd));
        });
    RecordProperty(std::string(c.what) + " points", run.points);
    RecordProperty(std::string(c.what) + " states", static_cast<int>(run.states));
  }
}

}  // namespace
