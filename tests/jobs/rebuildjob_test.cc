// The rebuild job on scratch databases: what survives, what the index holds,
// what the user sees, and what is left on disk after each kind of failure.
#include "jobs/rebuildjob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "base/fs.h"
#include "base/vtfile.h"
#include "btree/btfile.h"
#include "btree/qbt.h"
#include "datafile/record.h"
#include "jobs/restore.h"
#include "jobs/salvage.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

namespace {

// A data file put together piece by piece, remembering which records a
// rebuild must keep and where each ends.
struct DataBuilder {
  struct Kept {
    std::string key;
    std::string bytes;
    int64_t end;
  };
  std::string data;
  std::vector<Kept> kept;  // in file order

  // A sound record; kept unless its key marks it deleted.
  DataBuilder& Rec(const std::string& payload, const std::string& key, int32_t length_field = 0) {
    std::string r = MakeRecord(payload, key, length_field);
    data += r;
    std::string trimmed = TrimKey(PadKeyRaw(key));
    if (!IsDeletedKey(trimmed)) kept.push_back({trimmed, r, static_cast<int64_t>(data.size())});
    return *this;
  }
  // A record the rebuild cannot use (its trailer is damaged).
  DataBuilder& Lost(const std::string& payload, const std::string& key, int32_t length_field) {
    data += payload + MakeTrailer(length_field, key);
    return *this;
  }
  DataBuilder& Junk(size_t n, char c = 'x') {
    data += std::string(n, c);
    return *this;
  }
  static std::string PadKeyRaw(const std::string& key) {
    std::string k = key.substr(0, 12);
    k.resize(12, ' ');
    return k;
  }

  // The newest version of each key (the one nearest the end), last first.
  std::vector<Kept> Newest() const {
    std::vector<Kept> out;
    std::set<std::string> seen;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (seen.insert(it->key).second) out.push_back(*it);
    }
    return out;
  }
  // The rebuilt data file: the newest versions, last first.
  std::string Rebuilt() const {
    std::string out;
    for (const auto& k : Newest()) out += k.bytes;
    return out;
  }
  // The index a job must build; the record nearest the end wins a key.
  std::map<std::string, int32_t> Index(int32_t mode) const {
    std::map<std::string, int32_t> idx;
    int64_t written = 0;
    for (const auto& k : Newest()) {
      written += static_cast<int64_t>(k.bytes.size());
      idx.emplace(PadKey(k.key), static_cast<int32_t>(mode == kModeRebuild ? written : k.end));
    }
    return idx;
  }
};

class RebuildJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
    SetJobDisplay(&display_);
  }
  void TearDown() override {
    SetJobDisplay(nullptr);
    InstalledJobSettings().low_space_batch = 8 * 1024 * 1024;
    cwd_.reset();
  }
  std::string Data() const { return dir_ + "QRN001.B01"; }
  // Writes data as the database, with a sparse old index that makes twice
  // both sizes exactly the floor of 100 MB, which is also fs's free space:
  // the rebuild goes into low-space mode, cutting every 500 bytes.
  void LowSpaceDatabase(const std::string& data, FaultFileSystem& fs) {
    WriteFileBytes(Data(), data);
    ASSERT_EQ(0, WriteSizedFile(Index(), 50000000 - static_cast<int64_t>(data.size())));
    fs.free_space = 100000000;
    InstalledJobSettings().low_space_batch = 500;
  }
  std::string Index() const { return dir_ + "QRN001.I01"; }
  std::string Temp() const { return dir_ + "QRNTMP.B01"; }
  int32_t Run(int32_t mode, std::string path = "", uint8_t multi = 0) {
    if (path.empty()) path = Data();
    std::vector<RebuildReport> reports;
    const int32_t rc = RebuildJob(path, mode, multi, &reports);
    last_path_ = reports.empty() ? path : reports.back().data_file;
    return rc;
  }

  std::string dir_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  RecordingDisplay display_;
  JobTexts texts_;
  std::string last_path_;  // the data file the last job worked on
};

std::string Payload(int i, size_t n = 40) {
  std::string p = "payload " + std::to_string(i) + " ";
  while (p.size() < n) p += static_cast<char>('a' + (p.size() * 7 + static_cast<size_t>(i)) % 26);
  return p.substr(0, n);
}

struct ScanCase {
  const char* name;
  std::function<DataBuilder()> build;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// A marker whose bytes straddle the boundary of two search chunks: the
// search starts at the file's end and its first chunk begins 3 bytes into
// the marker of record B.
DataBuilder MarkerAcrossChunks() {
  DataBuilder b;
  b.Rec(Payload(1), "A").Rec(Payload(2), "B");
  b.Junk(16384 - 3);
  return b;
}

const ScanCase kScanCases[] = {
    {"EmptyFile", [] { return DataBuilder(); }},
    {"ShorterThanATrailer", [] { return DataBuilder().Junk(21); }},
    {"ThreeRecords",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Rec(Payload(2), "BETA")
           .Rec(Payload(3), "GAMMA");
     }},
    {"GarbageAfterLastMarker",
     [] { return DataBuilder().Rec(Payload(1), "ALPHA").Rec(Payload(2), "BETA").Junk(100); }},
    {"GarbageBetweenRecords",
     [] { return DataBuilder().Rec(Payload(1), "ALPHA").Junk(300).Rec(Payload(2), "BETA"); }},
    {"DeletedRecordsAreDropped",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Rec(Payload(2), std::string("\x0F") + "ETA")
           .Rec(Payload(3), "GAM\x0FMA")
           .Rec(Payload(4), "DELTA");
     }},
    {"NegativeLengthCountsAsItsMagnitude",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Rec(Payload(2, 18), "BETA", -40)
           .Rec(Payload(3), "C");
     }},
    {"ZeroLengthIsPassedOver",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Lost(Payload(2), "BETA", 0)
           .Rec(Payload(3), "C");
     }},
    {"MostNegativeLengthIsPassedOver",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Lost(Payload(2), "BETA", INT32_MIN)
           .Rec(Payload(3), "C");
     }},
    {"LengthBelowATrailerIsPassedOver",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Lost(Payload(2), "BETA", 10)
           .Rec(Payload(3), "C");
     }},
    {"LengthBeyondTheFileStartIsPassedOver",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "ALPHA")
           .Lost(Payload(2), "BETA", 5000)
           .Rec(Payload(3), "C");
     }},
    {"KeyPaddedWithZeros",
     [] {
       return DataBuilder()
           .Rec(Payload(1), std::string("NULPAD\0\0\0\0\0\0", 12))
           .Rec(Payload(2), "X");
     }},
    {"DuplicateKeyNearestTheEndWins",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "SAME")
           .Rec(Payload(2), "OTHER")
           .Rec(Payload(3), "SAME");
     }},
    {"DuplicateKeyAcrossPaddings",
     [] {
       return DataBuilder()
           .Rec(Payload(1), std::string("K\0\0\0\0\0\0\0\0\0\0\0", 12))
           .Rec(Payload(2), "K");
     }},
    {"BytesBeforeTheFirstRecordUnder22",
     [] { return DataBuilder().Junk(15).Rec(Payload(1), "ALPHA"); }},
    {"MarkerAcrossChunkBoundary", MarkerAcrossChunks},
    {"RecordLargerThanTheBuffers",
     [] {
       return DataBuilder()
           .Rec(Payload(1), "SMALL")
           .Rec(std::string(700000, 'z'), "BIG")
           .Rec(Payload(2), "S2");
     }},
};

class RebuildScanCases : public RebuildJobTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(RebuildScanCases, RebuildKeepsLiveRecordsReversedAndIndexesThem) {
  DataBuilder b = GetParam().build();
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  int32_t code = -5;
  EXPECT_EQ(b.Index(kModeRebuild), ReadIndex(Index(), &code));
  EXPECT_EQ(0, code);
  EXPECT_FALSE(FileExists(Temp()));
  EXPECT_EQ(Data(), last_path_);
}

TEST_P(RebuildScanCases, ReindexLeavesDataAndIndexesRecordEnds) {
  DataBuilder b = GetParam().build();
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeReindex));
  EXPECT_EQ(b.data, ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeReindex), ReadIndex(Index()));
  EXPECT_FALSE(FileExists(Temp()));
}

TEST_P(RebuildScanCases, SecondRebuildRestoresTheFirstOrder) {
  DataBuilder b = GetParam().build();
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeRebuild));
  ASSERT_EQ(0, Run(kModeRebuild));
  std::string first_order;
  auto newest = b.Newest();
  for (auto it = newest.rbegin(); it != newest.rend(); ++it) first_order += it->bytes;
  EXPECT_EQ(first_order, ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeRebuild).size(), ReadIndex(Index()).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildScanCases, ::testing::ValuesIn(kScanCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RebuildJobTest, FirstValueWrittenIsTheLastRecordsLength) {
  WriteFileBytes(Data(), MakeRecord(Payload(1, 10), "A") + MakeRecord(Payload(2, 70), "B"));
  ASSERT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(70 + 22, ReadIndex(Index())["B           "]);
  EXPECT_EQ(70 + 22 + 10 + 22, ReadIndex(Index())["A           "]);
}

TEST_F(RebuildJobTest, NoMarkerAnywhereFailsWith18AndKeepsTheData) {
  std::string junk(40000, 'q');
  WriteFileBytes(Data(), junk);
  EXPECT_EQ(kErrNoMoreFiles, Run(kModeRebuild));
  EXPECT_EQ(junk, ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(Temp()));
  EXPECT_TRUE(ReadIndex(Index()).empty());
}

TEST_F(RebuildJobTest, DamageBeforeTheFirstRecordIsSteppedOverAndSaved) {
  // 30 and 5 bytes without a marker before the first record: stretches like
  // any other, whose bytes go to the salvage file.
  for (size_t junk : {30u, 5u}) {
    SCOPED_TRACE(junk);
    std::remove(SalvageName(Data()).c_str());
    std::string data = std::string(junk, 'q') + MakeRecord(Payload(1), "A");
    WriteFileBytes(Data(), data);
    std::string path = Data();
    std::vector<RebuildReport> reports;
    ASSERT_EQ(0, RebuildJob(path, kModeRebuild, 0, &reports));
    EXPECT_EQ(MakeRecord(Payload(1), "A"), ReadFileBytes(Data()));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(1, reports[0].kept);
    ASSERT_EQ(1u, reports[0].damage.size());
    EXPECT_EQ(0, reports[0].damage[0].offset);
    EXPECT_EQ(static_cast<int64_t>(junk), reports[0].damage[0].length);
    std::vector<SalvagedStretch> saved;
    int64_t torn = 0;
    ASSERT_EQ(0, ReadSalvage(*CurrentFileSystem(), SalvageName(Data()), saved, &torn));
    ASSERT_EQ(1u, saved.size());
    EXPECT_EQ(static_cast<int64_t>(junk), saved[0].length);
  }
}

TEST_F(RebuildJobTest, ProgressStatusAndClosingPause) {
  DataBuilder b;
  for (int i = 0; i < 8; ++i) b.Rec(Payload(i, 78), "K" + std::to_string(i));  // 100 bytes each
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeRebuild));
  // Positions 800, 700, ... 100: 0, 13 (12.5 rounds to even 12 -> 88 left)...
  // The first value, 0, equals the last one sent and is not sent again.
  std::vector<std::string> expected = {"S Rebuilding [1]",
                                       "P 12",
                                       "P 25",
                                       "P 38",
                                       "P 50",
                                       "P 62",
                                       "P 75",
                                       "P 88",
                                       "P 100",
                                       "W 500",
                                       "P 0"};
  EXPECT_EQ(expected, display_.events);
}

TEST_F(RebuildJobTest, ReindexWritesNoStatusAndTouchesNoTemporaryFile) {
  WriteFileBytes(Data(), MakeRecord(Payload(1), "A"));
  WriteFileBytes(Temp(), "leftover of someone");
  ASSERT_EQ(0, Run(kModeReindex));
  EXPECT_TRUE(display_.statuses.empty());
  EXPECT_EQ("leftover of someone", ReadFileBytes(Temp()));
}

TEST_F(RebuildJobTest, MissingDataFileFailsWith2AndCreatesNothing) {
  EXPECT_EQ(kErrFileNotFound, Run(kModeRebuild));
  EXPECT_EQ(kErrFileNotFound, Run(kModeReindex));
  EXPECT_FALSE(FileExists(Data()));
  EXPECT_FALSE(FileExists(Index()));
  EXPECT_FALSE(FileExists(Temp()));
  EXPECT_TRUE(display_.pauses == std::vector<int32_t>({500, 500}));
}

TEST_F(RebuildJobTest, AnyNameOfTheDatabaseReachesItsDataFile) {
  WriteFileBytes(Data(), MakeRecord(Payload(1), "A"));
  ASSERT_EQ(0, Run(kModeRebuild, dir_ + "QRN001.I01"));
  EXPECT_EQ(Data(), last_path_);
}

TEST_F(RebuildJobTest, OpenIsRetriedWhileAnotherProgramHoldsTheFile) {
  DataBuilder b;
  b.Rec(Payload(1), "A");
  WriteFileBytes(Data(), b.data);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.locked[Data()] = kErrSharingViolation;

  fs.locked_failures_left = 5;
  EXPECT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(std::vector<int32_t>({300, 300, 300, 300, 300, 500}), display_.pauses);

  display_.pauses.clear();
  fs.locked_failures_left = -1;
  WriteFileBytes(Data(), b.data);
  std::remove(Index().c_str());
  EXPECT_EQ(kErrSharingViolation, Run(kModeRebuild));
  EXPECT_EQ(std::vector<int32_t>({300, 300, 300, 300, 300, 500}), display_.pauses);
  EXPECT_EQ(b.data, ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(Index()));
  EXPECT_FALSE(FileExists(Temp()));
}

TEST_F(RebuildJobTest, ARealLockHeldByAnotherOpenIsSeen) {
  WriteFileBytes(Data(), MakeRecord(Payload(1), "A"));
  BufferedFile other;
  ASSERT_EQ(
      0, other.Open(*CurrentFileSystem(), Data(), OpenAccess::kReadWrite, OpenShare::kExclusive));
  EXPECT_NE(0, Run(kModeRebuild));
  other.Close();
  EXPECT_EQ(0, Run(kModeRebuild));
}

// Free space: the flag, the floor and what each mode does with them. A
// sparse old index makes twice the two sizes exactly 100,000,000 bytes.
TEST_F(RebuildJobTest, FreeSpaceDecidesLowSpaceModeAndRefusal) {
  DataBuilder b;
  for (int i = 0; i < 20; ++i) b.Rec(Payload(i), "K" + std::to_string(i));
  const int64_t old_index = 50000000 - static_cast<int64_t>(b.data.size());
  struct {
    uint64_t free;
    int32_t mode;
    int32_t code;
    const char* status;
  } cases[] = {
      {100000001, kModeRebuild, 0, "Rebuilding [1]"},
      {100000000, kModeRebuild, 0, "Rebuilding [2]"},  // equal sets the flag
      {99999999, kModeRebuild, kErrNotEnoughSpace, nullptr},
      {0, kModeReindex, 0, nullptr},
  };
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  for (const auto& c : cases) {
    WriteFileBytes(Data(), b.data);
    ASSERT_EQ(0, WriteSizedFile(Index(), old_index));
    display_.statuses.clear();
    fs.free_space = c.free;
    EXPECT_EQ(c.code, Run(c.mode)) << c.free;
    if (c.code == kErrNotEnoughSpace) {
      EXPECT_EQ(b.data, ReadFileBytes(Data()));
      EXPECT_EQ(old_index, VTFILESIZE(Index()));
      EXPECT_FALSE(FileExists(Temp()));
      EXPECT_TRUE(display_.statuses.empty());
    } else {
      EXPECT_EQ(c.mode == kModeRebuild ? b.Rebuilt() : b.data, ReadFileBytes(Data()));
      EXPECT_EQ(b.Index(c.mode), ReadIndex(Index()));
    }
    if (c.status) {
      EXPECT_EQ(std::vector<std::string>({c.status}), display_.statuses);
    } else {
      EXPECT_TRUE(display_.statuses.empty());
    }
  }
}

TEST_F(RebuildJobTest, LowSpaceModeCutsTheDataFileAndEndsWithTheSameResult) {
  DataBuilder b;
  for (int i = 0; i < 50; ++i) b.Rec(Payload(i, 100), "K" + std::to_string(i));
  b.Rec(Payload(99),
        "\x0F"
        "DEAD")
      .Junk(77);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  LowSpaceDatabase(b.data, fs);
  ASSERT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(std::vector<std::string>({"Rebuilding [2]"}), display_.statuses);
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeRebuild), ReadIndex(Index()));
  EXPECT_GT(fs.Count(FaultOp::kCut), 5);
  EXPECT_FALSE(FileExists(Temp()));
}

TEST_F(RebuildJobTest, DataFileOver2GiBIsRefusedBeforeAnythingChanges) {
  if (WriteSizedFile(Data(), int64_t(2147483647) + 1) != 0) {
    GTEST_SKIP() << "no room for a sparse 2 GiB file here";
  }
  EXPECT_EQ(kErrFileTooLarge, Run(kModeRebuild));
  EXPECT_EQ(kErrFileTooLarge, Run(kModeReindex));
  EXPECT_EQ(int64_t(2147483648), VTFILESIZE(Data()));
  EXPECT_FALSE(FileExists(Index()));
  EXPECT_FALSE(FileExists(Temp()));
  std::remove(Data().c_str());
}

TEST_F(RebuildJobTest, AFileAtTheCopysNameIsNeverOverwritten) {
  // Not this database's leftover (no journal names it): the copy takes
  // another name and the file stays as it is.
  DataBuilder b;
  b.Rec(Payload(1), "A");
  WriteFileBytes(Data(), b.data);
  WriteFileBytes(Temp(), MakeRecord(Payload(9), "MOVED"));
  EXPECT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(MakeRecord(Payload(9), "MOVED"), ReadFileBytes(Temp()));
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(dir_ + "QRNTMP1.B01"));
}

TEST_F(RebuildJobTest, ALeftoverStopsAReindexAndTheNextRebuildGoesOnWithIt) {
  DataBuilder b;
  b.Rec(Payload(1), "A");
  b.Rec(Payload(2), "MOVED");
  // The record cut away last lives only in the copy.
  const std::string kept_part = MakeRecord(Payload(1), "A");
  WriteFileBytes(Data(), kept_part);
  WriteFileBytes(Temp(), MakeRecord(Payload(2), "MOVED"));
  WriteLeftoverJournal(Data(), Temp());
  const std::string index_before = ReadFileBytes(Index());
  {
    std::string path = Data();
    std::vector<RebuildReport> reports;
    EXPECT_EQ(kErrFileExists, RebuildJob(path, kModeReindex, 0, &reports));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(Temp(), reports[0].leftover);
    EXPECT_EQ(MakeRecord(Payload(2), "MOVED"), ReadFileBytes(Temp()));
    EXPECT_EQ(kept_part, ReadFileBytes(Data()));
    EXPECT_EQ(index_before, ReadFileBytes(Index()));
  }
  std::string path = Data();
  std::vector<RebuildReport> reports;
  EXPECT_EQ(0, RebuildJob(path, kModeRebuild, 0, &reports));
  ASSERT_EQ(1u, reports.size());
  EXPECT_TRUE(reports[0].resumed);
  EXPECT_TRUE(reports[0].low_space);
  EXPECT_EQ(1, reports[0].resumed_records);
  EXPECT_EQ(2, reports[0].kept);
  EXPECT_EQ("", reports[0].leftover);
  // The same files as a rebuild that was never interrupted.
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeRebuild), ReadIndex(Index()));
  EXPECT_FALSE(FileExists(Temp()));
  EXPECT_FALSE(FileExists(JournalName(Data())));
}

TEST_F(RebuildJobTest, WriteFailureWithoutLowSpaceDeletesTheCopyAndKeepsTheData) {
  DataBuilder b;
  for (int i = 0; i < 30; ++i) b.Rec(Payload(i, 3000), "K" + std::to_string(i));
  WriteFileBytes(Data(), b.data);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.FailNth(FaultOp::kWrite, 1, kErrDiskFull);
  EXPECT_EQ(kErrDiskFull, Run(kModeRebuild));
  EXPECT_EQ(b.data, ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(Temp()));
}

TEST_F(RebuildJobTest, TheCopyGoesBesideTheDataFileWhateverTheCurrentFolder) {
  DataBuilder b;
  for (int i = 0; i < 10; ++i) b.Rec(Payload(i), "K" + std::to_string(i));
  WriteFileBytes(Data(), b.data);
  // A staging copy an older version left: removed, not a reason to stop.
  WriteFileBytes(Data() + ".qrn-copy", "half a copy");
  const std::string elsewhere = dir_ + "elsewhere" + std::string(1, Data()[dir_.size() - 1]);
  MakeDir(elsewhere);
  CurrentDirGuard cwd(elsewhere);
  ASSERT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(Data() + ".qrn-copy"));
  EXPECT_FALSE(FileExists(elsewhere + "QRNTMP.B01"));
  EXPECT_FALSE(FileExists(Temp()));
}

TEST_F(RebuildJobTest, FailedRenameKeepsTheDataFile) {
  DataBuilder b;
  for (int i = 0; i < 10; ++i) b.Rec(Payload(i), "K" + std::to_string(i));
  WriteFileBytes(Data(), b.data);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.FailNth(FaultOp::kRename, 1, kErrAccessDenied);
  EXPECT_EQ(kErrAccessDenied, Run(kModeRebuild));
  EXPECT_EQ(b.data, ReadFileBytes(Data()));
  EXPECT_FALSE(FileExists(Temp()));
}

// Numbered sets.
class RebuildSetTest : public RebuildJobTest {
 protected:
  std::string Member(int n) const { return dir_ + "QRN00" + std::to_string(n) + ".B01"; }
  DataBuilder MemberData(int n) const {
    DataBuilder b;
    for (int i = 0; i < 3; ++i)
      b.Rec(Payload(n * 10 + i), "M" + std::to_string(n) + "R" + std::to_string(i));
    return b;
  }
};

TEST_F(RebuildSetTest, MaskRebuildsEveryMemberInOrderAndNamesEachFirst) {
  for (int n = 1; n <= 3; ++n) WriteFileBytes(Member(n), MemberData(n).data);
  ASSERT_EQ(0, Run(kModeRebuild, dir_ + "*.B01", 1));
  EXPECT_EQ(std::vector<std::string>({"QRN001.B01", "QRN002.B01", "QRN003.B01"}), display_.titles);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(MemberData(n).Rebuilt(), ReadFileBytes(Member(n))) << n;
  EXPECT_EQ(Member(3), last_path_);
  // Each title comes before its member's status line.
  auto title2 = std::find(display_.events.begin(), display_.events.end(), "T QRN002.B01");
  EXPECT_EQ("S Rebuilding [1]", *(title2 + 1));
}

TEST_F(RebuildSetTest, AFailingMemberStopsTheSet) {
  for (int n = 1; n <= 3; ++n) WriteFileBytes(Member(n), MemberData(n).data);
  WriteFileBytes(Member(2), std::string(100, 'q'));  // no marker: code 18
  EXPECT_EQ(kErrNoMoreFiles, Run(kModeRebuild, dir_ + "*.B01", 1));
  EXPECT_EQ(MemberData(1).Rebuilt(), ReadFileBytes(Member(1)));
  EXPECT_EQ(MemberData(3).data, ReadFileBytes(Member(3)));
  EXPECT_FALSE(FileExists(dir_ + "QRN003.I01"));
  EXPECT_EQ(Member(2), last_path_);
}

TEST_F(RebuildSetTest, WithoutAMaskOnlyMemberOneIsRebuilt) {
  for (int n = 1; n <= 2; ++n) WriteFileBytes(Member(n), MemberData(n).data);
  ASSERT_EQ(0, Run(kModeReindex, dir_ + "ANYNAME.B01", 1));
  EXPECT_EQ(std::vector<std::string>({"QRN001.B01"}), display_.titles);
  EXPECT_TRUE(FileExists(dir_ + "QRN001.I01"));
  EXPECT_FALSE(FileExists(dir_ + "QRN002.I01"));
}

TEST_F(RebuildSetTest, MemberNumbersKeepThreeDigits) {
  // A mask that matches nothing still processes member 001 (and fails).
  EXPECT_EQ(kErrFileNotFound, Run(kModeRebuild, dir_ + "*.B07", 1));
  EXPECT_EQ(std::vector<std::string>({"QRN001.B07"}), display_.titles);
}

}  // namespace

namespace {

// Asks the job to stop at its stop_at-th question, and records when the job
// said it could be stopped.
struct StoppingDisplay final : JobDisplay {
  int asked = 0;
  int stop_at = 0;
  bool stoppable = false;
  int stoppable_when_stopped = -1;
  void Progress(int32_t) override {}
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t) override {}
  void Stoppable(bool can) override { stoppable = can; }
  // Asks for a stop only where the job said it cannot take one.
  bool only_when_unstoppable = false;
  bool StopRequested() override {
    if (only_when_unstoppable) return !stoppable;
    if (++asked < stop_at) return false;
    if (stoppable_when_stopped < 0) stoppable_when_stopped = stoppable ? 1 : 0;
    return true;
  }
};

int32_t FilesIn(const std::string& dir) {
  int32_t count = 0;
  EXPECT_EQ(0, CurrentFileSystem()->CountFiles(dir + "*.*", &count));
  return count;
}

}  // namespace

// A stop at any point before the commit leaves data file and index byte for
// byte as they were, and nothing else beside them.
TEST_F(RebuildJobTest, AStoppedJobLeavesTheDatabaseAsItWas) {
  DataBuilder b;
  for (int i = 0; i < 40; ++i) b.Rec(Payload(i, 60), "K" + std::to_string(i % 30));
  b.Junk(50).Rec(Payload(77),
                 "\x0F"
                 "DEL");
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeReindex));
  const std::string index = ReadFileBytes(Index());
  const int records = 41;
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    // The first record, one in the middle, and after the walk (before the
    // commit).
    for (int stop_at : {1, records / 2, records + 1}) {
      SCOPED_TRACE(std::to_string(mode) + " stop at " + std::to_string(stop_at));
      StoppingDisplay stopping;
      stopping.stop_at = stop_at;
      SetJobDisplay(&stopping);
      EXPECT_EQ(kErrJobStopped, Run(mode));
      SetJobDisplay(&display_);
      EXPECT_EQ(1, stopping.stoppable_when_stopped);
      EXPECT_FALSE(stopping.stoppable) << "not stoppable once the job has ended";
      EXPECT_EQ(b.data, ReadFileBytes(Data()));
      EXPECT_EQ(index, ReadFileBytes(Index()));
      EXPECT_EQ(2, FilesIn(dir_));
    }
  }
}

// After the first low-space cut the old data file is no longer whole: a stop
// is not taken, and the job ends as it would have.
TEST_F(RebuildJobTest, LowSpaceModeCannotBeStoppedAfterItsFirstCut) {
  DataBuilder b;
  for (int i = 0; i < 50; ++i) b.Rec(Payload(i, 100), "K" + std::to_string(i));
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  LowSpaceDatabase(b.data, fs);
  StoppingDisplay stopping;
  stopping.only_when_unstoppable = true;
  SetJobDisplay(&stopping);
  EXPECT_EQ(0, Run(kModeRebuild));
  SetJobDisplay(&display_);
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeRebuild), ReadIndex(Index()));
}

namespace {

void RemoveEverythingIn(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
}

// A database whose keys come back many times, with deleted records and
// damage among them.
std::string SpillingDatabase() {
  std::string data;
  for (int i = 0; i < 120; ++i) {
    data +=
        MakeRecord("payload " + std::to_string(i) + std::string(static_cast<size_t>(i % 9), '.'),
                   i % 11 == 5 ? "\x0F"
                                 "DEL" +
                                     std::to_string(i)
                               : "K" + std::to_string(i % 37));
    if (i % 40 == 17) data += "## damage ##";
  }
  return data;
}

}  // namespace

// Keys that spill give the same data file and the same index file, byte for
// byte, as keys that fit; so they do through a failure at any file call, or
// the database is as it was.
TEST_F(RebuildJobTest, KeysThatSpillGiveTheSameFilesThroughEveryFailure) {
  const std::string data = SpillingDatabase();
  std::map<int32_t, std::pair<std::string, std::string>> expected;
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    WriteFileBytes(Data(), data);
    std::remove(Index().c_str());
    ASSERT_EQ(0, Run(mode));
    expected[mode] = {ReadFileBytes(Data()), ReadFileBytes(Index())};
  }
  // Sorts of 16 keys a run.
  struct CacheGuard {
    size_t saved = qbt::CurrentSettings().cache_bytes;
    ~CacheGuard() {
      qbt::CurrentSettings().cache_bytes = saved;
      InstalledJobSettings().sort_budget = kDefaultSortBudget;
    }
  } cache_guard;
  qbt::CurrentSettings().cache_bytes = 1024;
  InstalledJobSettings().sort_budget = 512;
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    for (FaultOp op : {FaultOp::kOpen, FaultOp::kRead, FaultOp::kWrite, FaultOp::kRemove}) {
      bool fired = true;
      for (int n = 1; fired && n < 300; ++n) {
        SCOPED_TRACE(std::to_string(mode) + " op " + std::to_string(static_cast<int>(op)) +
                     " call " + std::to_string(n));
        RemoveEverythingIn(dir_);
        WriteFileBytes(Data(), data);
        int32_t rc = 0;
        {
          FaultFileSystem fs;
          FileSystemGuard guard(&fs);
          fs.FailNth(op, n, kErrDiskFull);
          rc = Run(mode);
          fired = fs.Fired();
        }
        if (rc == 0) {
          EXPECT_TRUE(expected[mode].first == ReadFileBytes(Data()));
          EXPECT_TRUE(expected[mode].second == ReadFileBytes(Index()));
        } else {
          EXPECT_TRUE(fired);
          EXPECT_TRUE(data == ReadFileBytes(Data()));
          EXPECT_FALSE(FileExists(Index()));
        }
        // What a failed removal left goes with the next job.
        if (op == FaultOp::kRemove) {
          EXPECT_EQ(0, Run(kModeReindex));
        }
        EXPECT_FALSE(FileExists(dir_ + "QRN001.K01")) << "no spill file left";
        EXPECT_GE(3, FilesIn(dir_));
      }
    }
  }
}

// Keys that will spill need room for their spill file too: the free-space
// check counts it.
TEST_F(RebuildJobTest, TheFreeSpaceCheckCountsTheSpillFile) {
  DataBuilder b;
  for (int i = 0; i < 100; ++i) b.Rec(Payload(i, 20), "K" + std::to_string(i));
  struct CacheGuard {
    size_t saved = qbt::CurrentSettings().cache_bytes;
    ~CacheGuard() {
      qbt::CurrentSettings().cache_bytes = saved;
      InstalledJobSettings().sort_budget = kDefaultSortBudget;
    }
  } cache_guard;
  qbt::CurrentSettings().cache_bytes = 1024;
  InstalledJobSettings().sort_budget = 512;  // sorts of 16 keys in memory
  const uint64_t copy_room = 2 * b.data.size();
  const uint64_t spill = b.data.size() / 22 * 16;
  for (bool enough : {false, true}) {
    SCOPED_TRACE(enough);
    WriteFileBytes(Data(), b.data);
    std::remove(Index().c_str());
    FaultFileSystem fs;
    FileSystemGuard guard(&fs);
    fs.free_space = copy_room + (enough ? spill : 0) + 1;
    EXPECT_EQ(enough ? kErrOk : kErrNotEnoughSpace, Run(kModeRebuild));
    EXPECT_EQ(enough ? b.Rebuilt() : b.data, ReadFileBytes(Data()));
  }
}

// A job killed while its keys spilled leaves the spill file behind (and its
// journal, which the next job settles): the next job removes it and works.
TEST_F(RebuildJobTest, ASpillFileAKilledJobLeftGoesWithTheNextJob) {
  DataBuilder b;
  for (int i = 0; i < 40; ++i) b.Rec(Payload(i, 20), "K" + std::to_string(i % 25));
  WriteFileBytes(Data(), b.data);
  WriteFileBytes(dir_ + "QRN001.K01", "half a run of keys");
  ASSERT_EQ(0, Run(kModeRebuild));
  EXPECT_EQ(b.Rebuilt(), ReadFileBytes(Data()));
  EXPECT_EQ(b.Index(kModeRebuild), ReadIndex(Index()));
  EXPECT_FALSE(FileExists(dir_ + "QRN001.K01"));
}

namespace {

// Files without a write permission bit opened for writing are refused, as
// the system refuses them to anyone but the superuser (who runs these tests
// in some places). On Windows the back end's own refusal of a file with the
// read-only attribute is what is tested.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct ReadOnlyByMode final : WrappingFileSystem {
  ReadOnlyByMode() : WrappingFileSystem(PlatformFileSystem()) {}
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    std::error_code ec;
    const auto perms = std::filesystem::status(name, ec).permissions();
    if (!kWindows && !ec && access != OpenAccess::kRead && access != OpenAccess::kCreateNew &&
        (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
      *file = nullptr;
      return kErrAccessDenied;
    }
    return base_->Open(name, access, share, file);
  }
};

}  // namespace

// A re-index changes only the index: a data file that may not be written
// is read and left as it is. A rebuild, which replaces it, is refused.
TEST_F(RebuildJobTest, AReindexWorksOnAReadOnlyDataFile) {
  DataBuilder b;
  b.Rec(Payload(1), "A").Rec(Payload(2), "DEAD").Rec(Payload(3), "B");
  WriteFileBytes(Data(), b.data);
  // The index is made while the data file may still be written: a new
  // index takes the access of the data file it is made beside.
  ASSERT_EQ(0, Run(kModeReindex));
  namespace stdfs = std::filesystem;
  stdfs::permissions(
      Data(), stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
      stdfs::perm_options::remove);
  ReadOnlyByMode fs;
  FileSystemGuard guard(&fs);
  struct Case {
    int32_t mode;
    int32_t code;
  } cases[] = {{kModeReindex, 0}, {kModeRebuild, kErrAccessDenied}, {kModeReindex, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<RebuildReport> reports;
    std::string path = Data();
    EXPECT_EQ(c.code, RebuildJob(path, c.mode, 0, &reports));
    EXPECT_EQ(b.data, ReadFileBytes(Data()));
    EXPECT_FALSE(FileExists(dir_ + "QRN001.J01"));
    if (c.code == 0) {
      EXPECT_EQ(b.Index(kModeReindex), ReadIndex(Index()));
    }
  }
  stdfs::permissions(Data(), stdfs::perms::owner_write, stdfs::perm_options::add);
}

// A job that runs out of disk space says how much it needs beside the data
// file and how much the disk has, whatever the job.
TEST_F(RebuildJobTest, AJobOutOfSpaceTellsTheSpaceNeededAndFree) {
  DataBuilder b;
  for (int i = 0; i < 30; ++i) b.Rec(Payload(i, 3000), "K" + std::to_string(i));
  WriteFileBytes(Data(), b.data);
  ASSERT_EQ(0, Run(kModeReindex));
  const int64_t index_length = static_cast<int64_t>(ReadFileBytes(Index()).size());
  for (int32_t mode : {kModeRebuild, kModeReindex}) {
    for (int32_t code : {kErrDiskFull, kErrHandleDiskFull}) {
      SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(code));
      FaultFileSystem fs;
      FileSystemGuard guard(&fs);
      fs.free_space = 123456789;
      fs.FailFrom(FaultOp::kWrite, 1, code);
      std::vector<RebuildReport> reports;
      std::string path = Data();
      ASSERT_EQ(code, RebuildJob(path, mode, 0, &reports));
      ASSERT_EQ(1u, reports.size());
      const RebuildReport& r = reports[0];
      EXPECT_EQ(123456789u, r.space_free);
      EXPECT_GE(r.space_needed,
                static_cast<uint64_t>(mode == kModeRebuild ? b.data.size() + index_length
                                                           : index_length));
      EXPECT_EQ(Data(), r.failed_file);
      EXPECT_EQ(b.data, ReadFileBytes(Data()));
    }
  }
}
