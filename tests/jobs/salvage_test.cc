// The salvage file: what goes in comes back, later rebuilds append, torn and
// foreign files, taking back a failed job's entries, access, and `qrn salvage`.
#include "jobs/salvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "base/fs.h"
#include "cli/commands.h"
#include "datafile/record.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

namespace stdfs = std::filesystem;

// The platform's own separator as one character, so the CLI test can name a folder both with and
// without a trailing separator.
const char kSep = static_cast<char>(stdfs::path::preferred_separator);
// 2020-02-29 12:34:56.1234567 and 2000-01-01 00:00:00 UTC, in 100-ns ticks since 1601.
constexpr int64_t kLeapDay = 132274532961234567;
// Earlier than kLeapDay; LaterRebuildsAppend checks that a writer left to stamp its own time
// writes a time later than kLeapDay, and the CLI listing shows this value as its second time.
constexpr int64_t kMillennium = 125911584000000000;
// Used twice below: the size check in StretchesComeBackAsTheyWere (16-byte file header plus 52
// bytes around each stretch) and the torn length after a changed byte (52 + 20 = 72).
constexpr int64_t kEntry = 48 + 4;  // an entry's header and CRC around the bytes

// Bytes that differ from position to position, and never spell an entry's magic.
std::string Pattern(size_t n, int seed) {
  // Filled in place; each byte is set by the loop below.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // The value is always in 0..250 because of % 251. For seed 1, byte 0 is 29 and byte 1 is (131
    // + 29) % 251 = 160. The (i >> 9) * 7 term moves the whole sequence every 512 bytes, so the
    // 251-byte cycle of the first term does not repeat unchanged down a large file. A different
    // seed shifts every byte by 29 per step.
    s[i] = static_cast<char>((i * 131 + (i >> 9) * 7 + static_cast<size_t>(seed) * 29) % 251);
  }
  return s;
}

// One stretch a test asks the writer to save: where it lies in the data file, how long it is, and
// the damage kind recorded with it.
struct Stretch {
  int64_t offset;
  int64_t length;
  DamageKind kind;
};

// Every test works on a fresh 1,600,000-byte patterned data file, QRN001.B01, held open for
// reading as the source of every Add. The salvage file is expected beside it as QRN001.S01.
class SalvageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    data_ = dir_ + "QRN001.B01";
    salvage_ = dir_ + "QRN001.S01";
    // 1,600,000 bytes is enough for a 1,100,000-byte stretch at offset 5, and for the stretch at
    // 1,599,990 of length 10 that ends exactly at the end of the file.
    data_bytes_ = Pattern(1600000, 1);
    WriteFileBytes(data_, data_bytes_);
    // Opened shared, so the tests can still rewrite or read the data file by name while this
    // handle is open.
    ASSERT_EQ(kErrOk,
              data_file_.Open(*CurrentFileSystem(), data_, OpenAccess::kRead, OpenShare::kShared));
  }

  // Adds each stretch through a writer of its own time, and forces them out.
  void Save(const std::vector<Stretch>& stretches, int64_t when) {
    // A new writer each call, so each Save stands for one rebuild and appends after whatever the
    // salvage file already holds.
    SalvageWriter w(*CurrentFileSystem(), data_);
    // Fixes the time stamp. Without this call the writer stamps the current time, which
    // LaterRebuildsAppend relies on.
    w.set_saved_at(when);
    for (const Stretch& s : stretches) {
      ASSERT_EQ(kErrOk, w.Add(data_file_, s.offset, s.length, s.kind));
    }
    // Sync must succeed before the writer goes out of scope. The readers below open the file by
    // name and see only what reached it.
    ASSERT_EQ(kErrOk, w.Sync());
  }

  // Reads every complete entry. torn may be null (Read(nullptr) below). EXPECT rather than ASSERT,
  // because a helper that returns a value cannot use ASSERT; on failure the caller gets whatever
  // ReadSalvage left in out.
  std::vector<SalvagedStretch> Read(int64_t* torn) {
    std::vector<SalvagedStretch> out;
    EXPECT_EQ(kErrOk, ReadSalvage(*CurrentFileSystem(), salvage_, out, torn));
    return out;
  }

  // The stretches found match the ones given, in order, bytes included.
  void ExpectStretches(const std::vector<Stretch>& want, const std::vector<SalvagedStretch>& got) {
    // ASSERT so that a short result stops here, before got[i] is indexed out of range.
    ASSERT_EQ(want.size(), got.size());
    // The whole salvage file is read once. Each entry's file_offset points at its copied bytes
    // inside it.
    const std::string file = ReadFileBytes(salvage_);
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(want[i].offset, got[i].offset);
      EXPECT_EQ(want[i].length, got[i].length);
      EXPECT_EQ(want[i].kind, got[i].kind);
      // Compares the data file's bytes at the stretch's offset with the salvage file's bytes at
      // file_offset. A wrong file_offset or a wrongly copied byte shows up as a mismatch here.
      EXPECT_EQ(
          data_bytes_.substr(static_cast<size_t>(want[i].offset),
                             static_cast<size_t>(want[i].length)),
          file.substr(static_cast<size_t>(got[i].file_offset), static_cast<size_t>(got[i].length)));
    }
  }

  // data_bytes_ is what was written to data_, and is the reference every stretch is compared
  // against.
  std::string dir_, data_, salvage_, data_bytes_;
  BufferedFile data_file_;
};

// Only the extension after the last dot of the file's own name changes: its first letter becomes
// S, or ".S" is added when there is no extension. A bare trailing dot gets S after it. Dots in
// folder names (DA.TA, D.B) do not count, and a backslash separates folders here on every
// platform.
TEST(SalvageNameTest, ExtensionsFirstLetterBecomesS) {
  const struct {
    const char* data;
    const char* salvage;
  } cases[] = {
      {"DATA/QRN001.B01", "DATA/QRN001.S01"},
      {"QRN001.B", "QRN001.S"},
      {"QRN001.", "QRN001.S"},
      {"QRN001", "QRN001.S"},
      {"DA.TA/QRN001", "DA.TA/QRN001.S"},
      {"C:\\D.B\\QRN001.B07", "C:\\D.B\\QRN001.S07"},
  };
  // The data name is streamed so that a failure names the case.
  for (const auto& c : cases) EXPECT_EQ(c.salvage, SalvageName(c.data)) << c.data;
}

// Three stretches of sizes 1, 1,100,000 and 10, the last one reaching the very end of the data
// file.
TEST_F(SalvageTest, StretchesComeBackAsTheyWere) {
  // The second is longer than the writer's 1 MiB copy chunk.
  const std::vector<Stretch> stretches = {{0, 1, DamageKind::kNoMarker},
                                          {5, 1100000, DamageKind::kBadLength},
                                          {1599990, 10, DamageKind::kNoMarker}};
  {
    // name() already gives the salvage name before anything is written.
    SalvageWriter w(*CurrentFileSystem(), data_);
    w.set_saved_at(kLeapDay);
    EXPECT_EQ(salvage_, w.name());
    for (const Stretch& s : stretches) {
      ASSERT_EQ(kErrOk, w.Add(data_file_, s.offset, s.length, s.kind));
    }
    // Counters before Sync: 3 stretches, and 1 + 1,100,000 + 10 = 1,100,011 bytes.
    EXPECT_EQ(3, w.stretches());
    EXPECT_EQ(1100011, w.bytes());
    ASSERT_EQ(kErrOk, w.Sync());
  }
  // Starts at -1, so a reader that never sets torn fails the check against 0.
  int64_t torn = -1;
  const std::vector<SalvagedStretch> got = Read(&torn);
  EXPECT_EQ(0, torn);
  ExpectStretches(stretches, got);
  // 16 + 3 × 52 + 1,100,011 = 1,100,183 bytes. There is no padding or extra record anywhere in the
  // file.
  EXPECT_EQ(static_cast<int64_t>(ReadFileBytes(salvage_).size()), 16 + 3 * kEntry + 1100011);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(kLeapDay, got[i].saved_at);
    const std::string out = dir_ + "stretch" + std::to_string(i);
    // ExtractStretch writes one entry's bytes to a new file of their own; each goes to its own
    // name, stretch0 to stretch2.
    ASSERT_EQ(kErrOk, ExtractStretch(*CurrentFileSystem(), salvage_, got[i], out));
    EXPECT_EQ(
        data_bytes_.substr(static_cast<size_t>(got[i].offset), static_cast<size_t>(got[i].length)),
        ReadFileBytes(out));
  }
}

// A zero-length stretch is accepted and records nothing. A negative offset or length, an offset at
// kMaxDataFileSize, or a length past it is refused. Since none of these writes an entry, no
// salvage file may appear.
TEST_F(SalvageTest, NothingIsCreatedUntilAStretchIsAdded) {
  const struct {
    int64_t offset, length;
    int32_t code;
  } cases[] = {
      {10, 0, kErrOk},
      {-1, 5, kErrInvalidParameter},
      {0, -1, kErrInvalidParameter},
      {kMaxDataFileSize, 1, kErrInvalidParameter},
      {0, kMaxDataFileSize + 1, kErrInvalidParameter},
  };
  SalvageWriter w(*CurrentFileSystem(), data_);
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, w.Add(data_file_, c.offset, c.length, DamageKind::kNoMarker))
        << c.offset << " " << c.length;
  }
  // Sync with nothing added succeeds and still creates no file.
  EXPECT_EQ(kErrOk, w.Sync());
  EXPECT_EQ(0, w.stretches());
  EXPECT_FALSE(FileExists(salvage_));
  std::vector<SalvagedStretch> out;
  // With no file, ReadSalvage reports it as not found rather than empty. The CLI test relies on
  // this to tell "nothing was ever dropped" apart.
  EXPECT_EQ(kErrFileNotFound, ReadSalvage(*CurrentFileSystem(), salvage_, out, nullptr));
}

// The second rebuild saves offset 100 again with another length. Entries are kept in the order
// written and are not merged by offset.
TEST_F(SalvageTest, LaterRebuildsAppend) {
  const std::vector<Stretch> first = {{100, 50, DamageKind::kNoMarker}};
  const std::vector<Stretch> second = {{100, 70, DamageKind::kBadLength},
                                       {7, 3, DamageKind::kNoMarker}};
  Save(first, kMillennium);
  // The first rebuild's bytes must stay a prefix of the file after the second, checked below.
  const std::string before = ReadFileBytes(salvage_);
  {
    SalvageWriter w(*CurrentFileSystem(), data_);  // stamps the current time
    for (const Stretch& s : second) {
      ASSERT_EQ(kErrOk, w.Add(data_file_, s.offset, s.length, s.kind));
    }
    ASSERT_EQ(kErrOk, w.Sync());
  }
  EXPECT_EQ(before, ReadFileBytes(salvage_).substr(0, before.size()));
  int64_t torn = -1;
  const std::vector<SalvagedStretch> got = Read(&torn);
  EXPECT_EQ(0, torn);
  ExpectStretches({first[0], second[0], second[1]}, got);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(kMillennium, got[0].saved_at);
  // The second writer was given no time, so it stamps the current time, which is later than
  // kLeapDay.
  EXPECT_GT(got[1].saved_at, kLeapDay);
  // Both entries of one writer carry the same stamp.
  EXPECT_EQ(got[1].saved_at, got[2].saved_at);  // one rebuild, one time
}

TEST_F(SalvageTest, TornLastEntryIsLeftOutAndAppendedAfter) {
  const Stretch one = {300, 7, DamageKind::kNoMarker};
  const Stretch two = {900, 40, DamageKind::kBadLength};
  const Stretch three = {2000, 30, DamageKind::kNoMarker};
  Save({one}, kLeapDay);
  // first_end is the 16-byte header plus one complete entry of 7 bytes.
  const int64_t first_end = static_cast<int64_t>(ReadFileBytes(salvage_).size());
  Save({two}, kLeapDay);
  const std::string full = ReadFileBytes(salvage_);
  // The second Save adds exactly one entry: 52 + 40 bytes.
  ASSERT_EQ(first_end + kEntry + two.length, static_cast<int64_t>(full.size()));
  // Every length a crash while appending the second entry could leave.
  for (int64_t cut = first_end + 1; cut < static_cast<int64_t>(full.size()); ++cut) {
    SCOPED_TRACE(cut);
    const std::string torn_file = full.substr(0, static_cast<size_t>(cut));
    // The torn file replaces the salvage file for this round; each round starts from full again.
    WriteFileBytes(salvage_, torn_file);
    int64_t torn = -1;
    ExpectStretches({one}, Read(&torn));
    EXPECT_EQ(cut - first_end, torn);
    // The next rebuild's entry lands after the leftover, which stays.
    Save({three}, kLeapDay);
    EXPECT_EQ(torn_file, ReadFileBytes(salvage_).substr(0, torn_file.size()));
    // The reader still finds three after the leftover, and still reports the leftover's length as
    // torn.
    ExpectStretches({one, three}, Read(&torn));
    EXPECT_EQ(cut - first_end, torn);
  }
}

// For every cut inside the 16-byte header, including 0 (an empty file), the reader returns nothing
// and reports the cut length as torn.
TEST_F(SalvageTest, FileCutInsideItsHeaderIsCompleted) {
  const Stretch one = {300, 7, DamageKind::kNoMarker};
  Save({one}, kLeapDay);
  const std::string header = ReadFileBytes(salvage_).substr(0, 16);
  for (size_t cut = 0; cut < header.size(); ++cut) {
    SCOPED_TRACE(cut);
    WriteFileBytes(salvage_, header.substr(0, cut));
    int64_t torn = -1;
    EXPECT_TRUE(Read(&torn).empty());
    EXPECT_EQ(static_cast<int64_t>(cut), torn);
    // After the next Save the reader reports no torn bytes, so the writer completes the header
    // where it stands instead of appending after the partial one.
    Save({one}, kLeapDay);
    ExpectStretches({one}, Read(&torn));
    EXPECT_EQ(0, torn);
  }
}

TEST_F(SalvageTest, ForeignFileAtTheNameIsNeverWritten) {
  // A real salvage file is written here only to build other_version from it.
  Save({{300, 7, DamageKind::kNoMarker}}, kLeapDay);
  std::string other_version = ReadFileBytes(salvage_);
  // Byte 8 is changed to 2; the rest of the file is a valid salvage file.
  other_version[8] = 2;
  // Files that do not start with a salvage header the writer accepts: too short, different text, a
  // different byte 8, or all zeros.
  const std::string cases[] = {
      "MZ",
      "QRNSALV2",  // the header's eighth byte is 1A
      "plain text that happens to stand where the salvage file would\n",
      other_version,
      std::string(100, '\0'),
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 8));
    WriteFileBytes(salvage_, content);
    SalvageWriter w(*CurrentFileSystem(), data_);
    // The writer refuses rather than append to or overwrite a file it does not recognise.
    EXPECT_EQ(kErrAlreadyExists, w.Add(data_file_, 0, 10, DamageKind::kNoMarker));
    // A second Add is refused too, so the refusal lasts for the writer's life.
    EXPECT_EQ(kErrAlreadyExists, w.Add(data_file_, 20, 10, DamageKind::kNoMarker));
    EXPECT_EQ(kErrOk, w.Sync());
    // Sync and Abandon both succeed, because the writer wrote nothing it would have to take back.
    EXPECT_EQ(kErrOk, w.Abandon());
    EXPECT_EQ(0, w.stretches());
    // The foreign content must be untouched byte for byte.
    EXPECT_EQ(content, ReadFileBytes(salvage_));
    std::vector<SalvagedStretch> out;
    // The reader calls the same content corrupt, not missing.
    EXPECT_EQ(kErrFileCorrupt, ReadSalvage(*CurrentFileSystem(), salvage_, out, nullptr));
  }
  // Nor is a folder, or a link to a salvage file elsewhere.
  stdfs::remove(salvage_);
  // A folder at the salvage name gets the same refusal and survives the writer.
  stdfs::create_directory(salvage_);
  {
    SalvageWriter w(*CurrentFileSystem(), data_);
    EXPECT_EQ(kErrAlreadyExists, w.Add(data_file_, 0, 10, DamageKind::kNoMarker));
  }
  EXPECT_TRUE(stdfs::is_directory(salvage_));
  stdfs::remove(salvage_);
  Save({{300, 7, DamageKind::kNoMarker}}, kLeapDay);
  const std::string elsewhere = dir_ + "ELSEWHERE.S01";
  // The real salvage file is moved away, and a link at the salvage name is then made to lead to
  // it.
  stdfs::rename(salvage_, elsewhere);
  const std::string linked = ReadFileBytes(elsewhere);
  std::error_code ec;
  // The error_code form is used because creating a link may be refused, for example without the
  // right privilege; in that case the link case is skipped.
  stdfs::create_symlink(elsewhere, salvage_, ec);
  if (!ec) {
    SalvageWriter w(*CurrentFileSystem(), data_);
    EXPECT_EQ(kErrAlreadyExists, w.Add(data_file_, 0, 10, DamageKind::kNoMarker));
    // The file the link leads to is not written through the link.
    EXPECT_EQ(linked, ReadFileBytes(elsewhere));
  }
}

// Abandon must bring the salvage file back to the exact bytes it had before this writer, whatever
// those were: no file, complete entries, a torn tail, a partial header or an empty file.
TEST_F(SalvageTest, AbandonTakesBackOnlyThisWritersEntries) {
  Save({{300, 7, DamageKind::kNoMarker}}, kLeapDay);
  const std::string earlier = ReadFileBytes(salvage_);
  const struct {
    const char* what;
    bool exists;
    std::string bytes;
    size_t entries;  // complete entries in bytes
  } cases[] = {
      {"no salvage file yet", false, "", 0},
      {"an earlier rebuild's", true, earlier, 1},
      {"an earlier rebuild's with a torn entry after it", true, earlier + earlier.substr(16, 30),
       1},
      {"one cut inside its header", true, earlier.substr(0, 5), 0},
      {"an empty one", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so the "no salvage file yet" case really starts without one.
    stdfs::remove(salvage_);
    if (c.exists) WriteFileBytes(salvage_, c.bytes);
    {
      SalvageWriter w(*CurrentFileSystem(), data_);
      ASSERT_EQ(kErrOk, w.Add(data_file_, 0, 10, DamageKind::kNoMarker));
      // 600,000 bytes, so this writer's entries are large and not just one small write.
      ASSERT_EQ(kErrOk, w.Add(data_file_, 50, 600000, DamageKind::kBadLength));
      ASSERT_EQ(kErrOk, w.Sync());
      ASSERT_EQ(kErrOk, w.Abandon());
      EXPECT_EQ(0, w.stretches());
      EXPECT_EQ(0, w.bytes());
      // When no file existed before, Abandon removes the one the writer created.
      EXPECT_EQ(c.exists, FileExists(salvage_));
      if (c.exists) {
        // Torn tails and partial headers that were there before also come back unchanged.
        EXPECT_EQ(c.bytes, ReadFileBytes(salvage_));
      }
      // The writer can be used again, and its entry follows what was there.
      ASSERT_EQ(kErrOk, w.Add(data_file_, 1000, 5, DamageKind::kNoMarker));
      ASSERT_EQ(kErrOk, w.Sync());
      EXPECT_EQ(1, w.stretches());
    }
    int64_t torn = -1;
    std::vector<SalvagedStretch> got = Read(&torn);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(1000, got.back().offset);
    // c.entries complete entries from before, plus this one. The torn tail in the third case is
    // not counted.
    EXPECT_EQ(c.entries + 1, got.size());
  }
}

// Each kind of fault is placed on the 1st, 2nd, … call of its operation until a round where that
// call is never reached. After Abandon, every round must leave the earlier salvage file exactly as
// it was.
TEST_F(SalvageTest, FailingCallLeavesTheFileAsItWasAfterAbandon) {
  Save({{300, 7, DamageKind::kNoMarker}}, kLeapDay);
  const std::string before = ReadFileBytes(salvage_);
  const struct {
    FaultOp op;
    int32_t code;
    bool sticky;  // once bytes may be lost, every later call says so
  } faults[] = {{FaultOp::kOpen, kErrSharingViolation, false},
                {FaultOp::kRead, kErrReadFault, false},
                {FaultOp::kWrite, kErrDiskFull, true},
                {FaultOp::kSync, kErrWriteFault, true}};
  for (const auto& f : faults) {
    // n counts calls of the one operation; the loop has no upper bound and ends only at the break
    // below.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(f.op) << " call " << n);
      // Each round starts from the same file, since a failed round may have appended to it.
      WriteFileBytes(salvage_, before);
      FaultFileSystem ffs;
      FileSystemGuard guard(&ffs);
      // Only the n-th call of f.op fails, with f.code; every other call goes through to the real
      // file system.
      ffs.FailNth(f.op, n, f.code);
      SalvageWriter w(*CurrentFileSystem(), data_);
      // 600,000 bytes go past the handle's write buffer in writes of their own.
      const int32_t codes[] = {w.Add(data_file_, 0, 10, DamageKind::kNoMarker),
                               w.Add(data_file_, 50, 600000, DamageKind::kBadLength),
                               w.Add(data_file_, 1000, 5, DamageKind::kNoMarker), w.Sync()};
      // The n-th call was never made, so every position of this fault has been tried.
      if (!ffs.Fired()) break;
      bool reported = false;
      // Before the fault is reported, each call returns OK or the fault's code. Once it is
      // reported, a sticky fault must be repeated by every later call, while open and read faults
      // may be followed by successes.
      for (int32_t rc : codes) {
        if (reported && f.sticky) {
          EXPECT_EQ(f.code, rc);
        } else {
          EXPECT_TRUE(rc == kErrOk || rc == f.code) << rc;
        }
        reported = reported || rc == f.code;
      }
      // The fault fired, so at least one of the four calls must have said so.
      EXPECT_TRUE(reported);
      // Reset before Abandon, so that taking back the entries is not itself failed by the fault.
      ffs.Reset();
      ASSERT_EQ(kErrOk, w.Abandon());
      EXPECT_TRUE(before == ReadFileBytes(salvage_));
    }
  }
}

#ifndef _WIN32
TEST_F(SalvageTest, NewFilesAreNoMoreReadableThanTheDatabase) {
  // 0600 and 0640. The data file gets each mode in turn, and the new salvage file and an extracted
  // stretch must get exactly the same mode.
  for (const auto mode :
       {stdfs::perms::owner_read | stdfs::perms::owner_write,
        stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Removed so the salvage file is created anew and takes its mode from the data file; an
    // existing file would keep its own mode.
    stdfs::remove(salvage_);
    stdfs::permissions(data_, mode);
    Save({{300, 7, DamageKind::kNoMarker}}, kLeapDay);
    EXPECT_EQ(mode, stdfs::status(salvage_).permissions());
    const std::vector<SalvagedStretch> got = Read(nullptr);
    ASSERT_EQ(1u, got.size());
    const std::string out = dir_ + "stretch" + std::to_string(static_cast<int>(mode));
    ASSERT_EQ(kErrOk, ExtractStretch(*CurrentFileSystem(), salvage_, got[0], out));
    EXPECT_EQ(mode, stdfs::status(out).permissions());
  }
}
#endif

TEST_F(SalvageTest, ExtractRefusesAnExistingFileAndChangedBytes) {
  // One entry of 20 bytes, read back below.
  Save({{300, 20, DamageKind::kNoMarker}}, kLeapDay);
  const std::vector<SalvagedStretch> got = Read(nullptr);
  ASSERT_EQ(1u, got.size());
  const std::string out = dir_ + "stretch.bin";
  // An existing output file is refused with kErrFileExists and keeps its content.
  WriteFileBytes(out, "mine");
  EXPECT_EQ(kErrFileExists, ExtractStretch(*CurrentFileSystem(), salvage_, got[0], out));
  EXPECT_EQ("mine", ReadFileBytes(out));
  // A byte changed since the file was read.
  std::string file = ReadFileBytes(salvage_);
  // The lowest bit of the fourth stored byte of the entry is flipped on disk after the entry was
  // read.
  file[static_cast<size_t>(got[0].file_offset) + 3] ^= 1;
  WriteFileBytes(salvage_, file);
  EXPECT_EQ(kErrFileCorrupt,
            ExtractStretch(*CurrentFileSystem(), salvage_, got[0], dir_ + "other.bin"));
  EXPECT_FALSE(FileExists(dir_ + "other.bin"));
  int64_t torn = -1;
  EXPECT_TRUE(Read(&torn).empty());
  // The reader finds no complete entry either: the whole entry, 52 + 20 = 72 bytes, counts as
  // torn.
  EXPECT_EQ(kEntry + 20, torn);
}

// ---- qrn salvage ---------------------------------------------------------------

class SalvageCliTest : public SalvageTest, protected CliRunner {
 protected:
  using CliRunner::Run;
  // Commands run with the test folder as current folder.
  void SetUp() override {
    SalvageTest::SetUp();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
  }
  // The previous current folder is restored at the end of every test.
  void TearDown() override { cwd_.reset(); }
  std::unique_ptr<CurrentDirGuard> cwd_;
};

TEST_F(SalvageCliTest, ListsAndWritesOutEachStretch) {
  // Two rebuilds: two entries at kLeapDay, then one at kMillennium at the same offset as the
  // first.
  Save({{100, 10, DamageKind::kNoMarker}, {0, 5, DamageKind::kBadLength}}, kLeapDay);
  Save({{100, 20, DamageKind::kNoMarker}}, kMillennium);  // a later rebuild, same offset
  // The index's name is given. SalvageName turns QRN001.I01 into the same QRN001.S01 as the data
  // file's name, so the listing is the same.
  ASSERT_EQ(0, Run({"salvage", dir_ + "QRN001.I01"})) << err_.str();
  // One line per entry in file order: offset, length, reason text, and the saved time to the
  // second. kLeapDay's fraction of a second is dropped.
  EXPECT_EQ(
      "100\t10\tno end marker\t2020-02-29 12:34:56\n"
      "0\t5\tunusable length\t2020-02-29 12:34:56\n"
      "100\t20\tno end marker\t2000-01-01 00:00:00\n",
      out_.str());
  EXPECT_EQ("", err_.str());

  // The folder named with and without its separator.
  for (const std::string& folder : {dir_ + "out" + kSep, dir_ + "out2"}) {
    SCOPED_TRACE(folder);
    stdfs::create_directory(folder);
    // The written files sit in the folder, named after the data file plus "-", whether or not the
    // folder name ends in a separator.
    const std::string base =
        folder + (folder.back() == kSep ? "" : std::string(1, kSep)) + "QRN001.B01-";
    // Each file is named by its offset, and a repeated offset gets "-2", so the two stretches at
    // offset 100 do not collide.
    const std::vector<std::string> files = {base + "100.bin", base + "0.bin", base + "100-2.bin"};
    // With a folder given, each listing line gains a fifth column naming the file written. out_
    // holds only this run's output, as the exact comparison shows.
    ASSERT_EQ(0, Run({"salvage", data_, folder})) << err_.str();
    EXPECT_EQ("100\t10\tno end marker\t2020-02-29 12:34:56\t" + files[0] +
                  "\n0\t5\tunusable length\t2020-02-29 12:34:56\t" + files[1] +
                  "\n100\t20\tno end marker\t2000-01-01 00:00:00\t" + files[2] + "\n",
              out_.str());
    EXPECT_EQ(data_bytes_.substr(100, 10), ReadFileBytes(files[0]));
    EXPECT_EQ(data_bytes_.substr(0, 5), ReadFileBytes(files[1]));
    EXPECT_EQ(data_bytes_.substr(100, 20), ReadFileBytes(files[2]));

    // A second time every file is there already: each is reported, none changed.
    WriteFileBytes(files[1], "kept");
    // Exit 1 because every file exists. Each one is named on stderr, and none is changed.
    EXPECT_EQ(1, Run({"salvage", data_, folder}));
    for (const std::string& f : files) {
      EXPECT_NE(std::string::npos,
                err_.str().find("qrn: " + f + ": code 80: the file exists already"))
          << err_.str();
    }
    EXPECT_EQ("kept", ReadFileBytes(files[1]));
    const std::string listed = out_.str();
    // Every entry is still listed, three lines, even though none could be written.
    EXPECT_EQ(3, std::count(listed.begin(), listed.end(), '\n'));
  }
}

TEST_F(SalvageCliTest, SaysPlainlyWhatIsMissingOrWrong) {
  // No salvage file: nothing was ever dropped.
  EXPECT_EQ(0, Run({"salvage", data_}));
  EXPECT_EQ("", out_.str());
  EXPECT_EQ(
      "qrn: no salvage file " + salvage_ + ": no rebuild has dropped anything from this database\n",
      err_.str());
  // No database either.
  EXPECT_EQ(1, Run({"salvage", dir_ + "NONE01.B01"}));
  EXPECT_EQ("qrn: " + dir_ + "NONE01.B01: code 2: The system cannot find the file specified.\n",
            err_.str());
  // No such folder.
  Save({{100, 10, DamageKind::kNoMarker}}, kLeapDay);
  // A missing output folder is an error with code 3, after a salvage file now exists.
  EXPECT_EQ(1, Run({"salvage", data_, dir_ + "none"}));
  EXPECT_NE(std::string::npos, err_.str().find(dir_ + "none: code 3: ")) << err_.str();
  // A torn entry at the end is named and left out.
  const std::string whole = ReadFileBytes(salvage_);
  // 30 bytes of an entry appended after the complete one make a torn tail.
  WriteFileBytes(salvage_, whole + whole.substr(16, 30));
  // Still exit 0: the complete entry is listed, and the 30 torn bytes are named on stderr.
  EXPECT_EQ(0, Run({"salvage", data_}));
  EXPECT_EQ("100\t10\tno end marker\t2020-02-29 12:34:56\n", out_.str());
  EXPECT_NE(std::string::npos, err_.str().find("30 bytes hold no complete stretch")) << err_.str();
  // Not a salvage file.
  WriteFileBytes(salvage_, "something else entirely");
  // Content that is not a salvage file gives exit 1 with code 1392.
  EXPECT_EQ(1, Run({"salvage", data_}));
  EXPECT_NE(std::string::npos, err_.str().find(salvage_ + ": code 1392: ")) << err_.str();
  // Bad usage.
  const std::vector<std::vector<std::string>> bad = {
      {"salvage"}, {"salvage", ""}, {"salvage", data_, dir_, "more"}};
  for (const auto& args : bad) {
    EXPECT_EQ(2, Run(args)) << args.size();
    EXPECT_NE(std::string::npos, err_.str().find("usage:"));
  }
}

}  // namespace
