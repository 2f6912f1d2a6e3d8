// Every read, write, cut, flush and rename of a rebuild failing in turn: the
// right code comes back and no live record is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/fs.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"
#include "jobs/salvage.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

struct FaultKind {
  const char* name;
  FaultOp op;
  int32_t code;
};

void PrintTo(const FaultKind& f, std::ostream* os) { *os << f.name; }

const FaultKind kFaults[] = {
    {"Read", FaultOp::kRead, kErrReadFault},        {"Write", FaultOp::kWrite, kErrDiskFull},
    {"Cut", FaultOp::kCut, kErrAccessDenied},       {"Sync", FaultOp::kSync, kErrWriteFault},
    {"Rename", FaultOp::kRename, kErrAccessDenied}, {"Open", FaultOp::kOpen, kErrAccessDenied},
};

// A data file of records of many sizes, a deleted one, damage, and one record
// larger than the read buffers, so that the faults meet every kind of call.
std::string FaultFixture() {
  std::string d;
  for (int i = 0; i < 60; ++i) {
    std::string payload(static_cast<size_t>(50 + (i * 977) % 4000),
                        static_cast<char>('a' + i % 26));
    d += MakeRecord(payload, "KEY" + std::to_string(i));
    if (i == 20) d += std::string(5000, '#');
    if (i == 30) d += MakeRecord("gone", "\x0FGONE");
    if (i == 40) d += MakeRecord(std::string(300000, 'B'), "BIG");
  }
  return d + "tail";
}

// Records found by walking a file's trailers backwards, stepping over bytes
// that are not a record, as a rebuild would.
std::multiset<std::string> AnyRecords(const std::string& data) {
  std::multiset<std::string> out;
  size_t end = data.size();
  while (end >= 22) {
    if (data.compare(end - 6, 6, reinterpret_cast<const char*>(kRecordEndMarker), 6) == 0) {
      const unsigned char* t = reinterpret_cast<const unsigned char*>(data.data()) + end - 22;
      int64_t v =
          static_cast<int32_t>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24);
      size_t len = static_cast<size_t>(v < 0 ? -v : v);
      if (len >= 22 && len <= end) {
        if (!IsDeletedKey(TrimKey(data.substr(end - 18, 12))))
          out.insert(data.substr(end - len, len));
        end -= len;
        continue;
      }
    }
    --end;
  }
  return out;
}

class RebuildFaults : public ::testing::TestWithParam<std::tuple<FaultKind, bool>> {};

TEST_P(RebuildFaults, EveryFailureKeepsEveryLiveRecord) {
  const FaultKind fault = std::get<0>(GetParam());
  const bool low_space = std::get<1>(GetParam());
  const std::string dir = TestTempDir();
  CurrentDirGuard cwd(dir);
  RecordingDisplay display;
  SetJobDisplay(&display);
  JobTexts texts;
  InstalledJobSettings().low_space_batch = 20000;
  const std::string data_name = dir + "QRN001.B01";
  const std::string index_name = dir + "QRN001.I01";
  const std::string temp_name = dir + "QRNTMP.B01";
  const std::string original = FaultFixture();
  const std::multiset<std::string> live = AnyRecords(original);
  const int64_t sparse_index = 50000000 - static_cast<int64_t>(original.size());

  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  // What a rebuild that is never interrupted leaves.
  auto start = [&] {
    WriteFileBytes(data_name, original);
    std::remove(index_name.c_str());
    std::remove(temp_name.c_str());
    std::remove(SalvageName(data_name).c_str());
    if (low_space) {
      ASSERT_EQ(0, WriteSizedFile(index_name, sparse_index));
      fs.free_space = 100000000;
    } else {
      fs.free_space.reset();
    }
  };
  start();
  {
    std::string path = data_name;
    ASSERT_EQ(0, RebuildJob(path, kModeRebuild, 0));
  }
  const std::string rebuilt = ReadFileBytes(data_name);
  const std::string rebuilt_index = ReadFileBytes(index_name);
  bool succeeded = false;
  // Each failure twice: after the first, the next rebuild goes on; after the
  // second, the records are put back instead.
  for (int run = 2; run <= 800 && !succeeded; ++run) {
    const int n = run / 2;
    const bool go_on = run % 2 == 0;
    SCOPED_TRACE("call " + std::to_string(n) + (go_on ? ", then a rebuild" : ", then a restore"));
    fs.Reset();
    start();
    fs.FailNth(fault.op, n, fault.code);
    std::string path = data_name;
    int32_t rc = RebuildJob(path, kModeRebuild, 0);
    fs.Reset();

    const std::string data_after = ReadFileBytes(data_name);
    const bool temp_left = FileExists(temp_name);
    if (rc == 0) {
      EXPECT_TRUE(live == AnyRecords(data_after)) << "records differ after success";
      EXPECT_FALSE(temp_left);
      succeeded = true;
      continue;
    }
    // A failure is the injected code, or 18 for a read inside the search.
    if (!(fault.op == FaultOp::kRead && rc == kErrNoMoreFiles)) {
      EXPECT_EQ(fault.code, rc);
    }
    if (!low_space) {
      EXPECT_TRUE(original == data_after) << "data file changed";
      EXPECT_FALSE(temp_left);
      continue;
    }
    // Low-space: the data file was only cut back, and every live record is
    // in the data file or in the temporary file.
    ASSERT_LE(data_after.size(), original.size());
    EXPECT_TRUE(original.compare(0, data_after.size(), data_after) == 0) << "not a cut";
    std::multiset<std::string> held = AnyRecords(data_after);
    if (temp_left) {
      for (const auto& r : AnyRecords(ReadFileBytes(temp_name))) held.insert(r);
    }
    size_t lost = 0;
    for (const auto& r : live) lost += held.count(r) < live.count(r) ? 1 : 0;
    EXPECT_EQ(0u, lost) << "live records lost";

    // The next rebuild goes on and leaves what an uninterrupted one does;
    // putting the records back instead gives the original live records.
    if (temp_left && go_on) {
      std::string again = data_name;
      EXPECT_EQ(0, RebuildJob(again, kModeRebuild, 0));
      EXPECT_TRUE(rebuilt == ReadFileBytes(data_name)) << "the resumed rebuild differs";
      EXPECT_EQ(rebuilt_index, ReadFileBytes(index_name));
      EXPECT_FALSE(FileExists(temp_name));
      EXPECT_FALSE(FileExists(JournalName(data_name)));
    } else if (temp_left) {
      RestoreReport report;
      ASSERT_EQ(0, RestoreLeftover(InstalledJobEnv(), data_name, report));
      EXPECT_FALSE(FileExists(temp_name));
      EXPECT_TRUE(live == AnyRecords(ReadFileBytes(data_name)))
          << "restore differs after code " << rc << ": " << live.size() << " live, "
          << AnyRecords(ReadFileBytes(data_name)).size() << " back";
    }
  }
  EXPECT_TRUE(succeeded);
  SetJobDisplay(nullptr);
  InstalledJobSettings().low_space_batch = 8 * 1024 * 1024;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, RebuildFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "LowSpace" : "Normal");
                         });

TEST(Restore, PutsRecordsBackInTheirFirstOrderAndSkipsThoseStillThere) {
  const std::string dir = TestTempDir();
  CurrentDirGuard cwd(dir);
  std::string recs[6];
  for (int i = 0; i < 6; ++i)
    recs[i] = MakeRecord(std::string(30 + i, 'p'), "R" + std::to_string(i));
  // The data file still holds R0..R3 (R2, R3 were moved but not cut yet);
  // the copy holds R5, R4, R3, R2 (last record first) and a torn tail.
  WriteFileBytes(dir + "QRN001.B01", recs[0] + recs[1] + recs[2] + recs[3]);
  WriteFileBytes(dir + "QRNTMP.B01", recs[5] + recs[4] + recs[3] + recs[2] + recs[1].substr(0, 9));
  WriteLeftoverJournal(dir + "QRN001.B01", dir + "QRNTMP.B01");
  RestoreReport report;
  ASSERT_EQ(0, RestoreLeftover(InstalledJobEnv(), dir + "QRN001.B01", report));
  EXPECT_EQ(2, report.put_back);
  EXPECT_EQ(2, report.already_present);
  EXPECT_EQ(recs[0] + recs[1] + recs[2] + recs[3] + recs[4] + recs[5],
            ReadFileBytes(dir + "QRN001.B01"));
  EXPECT_FALSE(FileExists(dir + "QRNTMP.B01"));
  EXPECT_EQ(kErrFileNotFound, RestoreLeftover(InstalledJobEnv(), dir + "QRN001.B01", report));
}

TEST(Restore, WholeDataFileMeansTheCopyIsRedundant) {
  const std::string dir = TestTempDir();
  CurrentDirGuard cwd(dir);
  std::string a = MakeRecord("aaaa", "A"), b = MakeRecord("bbbb", "B");
  WriteFileBytes(dir + "QRN001.B01", a + b);
  WriteFileBytes(dir + "QRNTMP.B01", b + a);
  WriteLeftoverJournal(dir + "QRN001.B01", dir + "QRNTMP.B01");
  RestoreReport report;
  ASSERT_EQ(0, RestoreLeftover(InstalledJobEnv(), dir + "QRN001.B01", report));
  EXPECT_EQ(0, report.put_back);
  EXPECT_EQ(a + b, ReadFileBytes(dir + "QRN001.B01"));
}

}  // namespace
