// The engine's file services over the platform's file system.
#include "base/vtfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "base/fs.h"
#include "tests/support/faultfs.h"
#include "tests/support/testutil.h"

namespace {

// Closes the handle when a test ends, even after a failed ASSERT. VTFCLOSE accepts handle 0 and
// returns 0, so a guard that was never opened, or was already closed (which zeroes the handle),
// closes nothing.
struct FileGuard {
  int32_t h = 0;
  ~FileGuard() { VTFCLOSE(h); }
};

// Access codes as the case names use them: 0 read, 1 write, 2 read-write, 3 existing file only, 4
// new file only. An unknown code is refused with kErrInvalidParameter even when the file exists.
TEST(VtFileOpen, ModesCreateOrRefuseAsTheySay) {
  const std::string dir = TestTempDir();
  const std::string there = dir + "there.dat";
  WriteFileBytes(there, "abc");
  struct {
    const char* name;
    int32_t access, share;
    bool exists;
    int32_t code;
    bool created;
  } cases[] = {
      {"read missing", 0, 0, false, kErrFileNotFound, false},
      {"read existing", 0, 0, true, 0, false},
      {"write creates", 1, 1, false, 0, true},
      {"read-write creates", 2, 3, false, 0, true},
      {"existing-only refuses", 3, 3, false, kErrFileNotFound, false},
      {"existing-only opens", 3, 3, true, 0, false},
      {"new-only refuses an existing file", 4, 3, true, kErrFileExists, false},
      {"new-only creates", 4, 3, false, 0, true},
      {"unknown access", 9, 0, true, kErrInvalidParameter, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.exists ? there : dir + "new.dat";
    // Removed before every case, so whether an open created new.dat can be judged by whether it
    // exists afterwards.
    std::remove((dir + "new.dat").c_str());
    FileGuard f;
    EXPECT_EQ(c.code, VTFOPEN(name, c.access, c.share, f.h)) << c.name;
    EXPECT_EQ(c.code == 0, f.h != 0) << c.name;
    if (!c.exists) {
      EXPECT_EQ(c.created, FileExists(name)) << c.name;
    }
  }
  // No case may have changed the existing file, not even the existing-only open that succeeds.
  EXPECT_EQ("abc", ReadFileBytes(there));
}

TEST(VtFileOpen, WriteModeTruncates) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "old content");
  FileGuard f;
  ASSERT_EQ(0, VTFOPEN(name, 1, 1, f.h));
  EXPECT_EQ(0, VTFLOF(f.h));
}

// Access 2 with share 3 holds the file alone: a second such open, and even a plain read, are
// refused. Plain readers (share 0) admit one another but still keep the locking open out.
TEST(VtFileOpen, ExclusiveOpenLocksOthersOut) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "data");
  FileGuard holder;
  ASSERT_EQ(0, VTFOPEN(name, 2, 3, holder.h));
  FileGuard other, reader;
  EXPECT_EQ(kErrSharingViolation, VTFOPEN(name, 2, 3, other.h));
  EXPECT_EQ(kErrSharingViolation, VTFOPEN(name, 0, 0, reader.h));
  // VTFCLOSE zeroes holder.h, so holder's destructor has nothing left to close.
  VTFCLOSE(holder.h);
  EXPECT_EQ(0, VTFOPEN(name, 0, 0, reader.h));
  FileGuard reader2;
  EXPECT_EQ(0, VTFOPEN(name, 0, 0, reader2.h)) << "shared readers exclude no one but a locker";
  EXPECT_EQ(kErrSharingViolation, VTFOPEN(name, 2, 3, other.h));
}

TEST(VtFileOpen, NewOnlyNeverWritesThroughALink) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "target.dat", "precious");
  std::error_code ec;
  std::filesystem::create_symlink(dir + "target.dat", dir + "link.dat", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  FileGuard f;
  // A new-only open must fail on the link rather than follow it and write into target.dat.
  EXPECT_NE(0, VTFOPEN(dir + "link.dat", 4, 3, f.h));
  EXPECT_EQ("precious", ReadFileBytes(dir + "target.dat"));
}

TEST(VtFile, ClosedAndUnknownHandles) {
  int32_t h = 0;
  EXPECT_EQ(0, VTFCLOSE(h));
  char b[4];
  EXPECT_EQ(kErrInvalidHandle, VTFPUT(0, "x", 1));
  EXPECT_EQ(kErrInvalidHandle, VTFGET(0, b, 1));
  EXPECT_EQ(kErrInvalidHandle, VTFGETAT(12345, 0, b, 1));
  EXPECT_EQ(kErrInvalidHandle, VTFSEEK(h, 0));
  // VTFLOF reports a bad handle as -1 rather than with an error code.
  EXPECT_EQ(-1, VTFLOF(0));
}

// Buffered reads and writes must give exactly what unbuffered ones would,
// whatever the order of calls.
TEST(VtFile, BufferedCallsMatchAPlainModel) {
  const std::string name = TestTempDir() + "f.dat";
  FileGuard f;
  ASSERT_EQ(0, VTFOPEN(name, 2, 3, f.h));
  std::string model;
  // The seed is fixed, so a failing step repeats on every run.
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    int what = static_cast<int>(rng() % 10);
    // One step in eight uses a run of up to 300000 bytes and the rest stay under 200, so small and
    // large reads and writes mix.
    size_t n = (rng() % 8 == 0) ? rng() % 300000 : rng() % 200;
    // The position runs from 0 to the model's size inclusive, so a write never leaves a hole and a
    // cut never lengthens the file.
    int64_t at = model.empty() ? 0 : static_cast<int64_t>(rng() % (model.size() + 1));
    if (what < 4) {  // write at a place, often appending
      if (what < 3) at = static_cast<int64_t>(model.size());
      std::string bytes(n, static_cast<char>('a' + step % 26));
      ASSERT_EQ(0, VTFSEEK(f.h, at));
      ASSERT_EQ(0, VTFPUT(f.h, bytes.data(), bytes.size()));
      if (model.size() < static_cast<size_t>(at) + n) model.resize(static_cast<size_t>(at) + n);
      model.replace(static_cast<size_t>(at), n, bytes);
    } else if (what < 8) {  // read somewhere, sometimes past the end
      std::string got(n, '\0');
      // A read that reaches past the end is refused whole with kErrHandleEof, and the buffer is
      // not compared then.
      int32_t rc = VTFGETAT(f.h, at, got.data(), n);
      if (static_cast<size_t>(at) + n <= model.size()) {
        ASSERT_EQ(0, rc);
        ASSERT_EQ(model.substr(static_cast<size_t>(at), n), got);
      } else {
        ASSERT_EQ(kErrHandleEof, rc);
      }
    } else if (what == 8) {
      ASSERT_EQ(static_cast<int64_t>(model.size()), VTFLOF(f.h));
    } else {  // cut
      ASSERT_EQ(0, VTSETEOFAT(f.h, at));
      model.resize(static_cast<size_t>(at));
    }
  }
  ASSERT_EQ(0, VTFCLOSE(f.h));
  // The file on disk is compared only after the close, which must write out whatever is still
  // buffered.
  EXPECT_EQ(model, ReadFileBytes(name));
}

// Byte i holds i*31, so neighbouring bytes always differ and a read from the wrong place shows.
// The loop reads 22-byte tails backwards in steps of 200 while the FaultFileSystem counts the
// reads that reach the file system. Fewer than 20 means nearly all of them were answered from
// bytes the handle already holds.
TEST(VtFile, BackwardTrailerReadsAreServedFromTheWindow) {
  const std::string name = TestTempDir() + "f.dat";
  std::string content(1 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
  WriteFileBytes(name, content);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  FileGuard f;
  ASSERT_EQ(0, VTFOPEN(name, 0, 0, f.h));
  char b[22];
  for (int64_t end = static_cast<int64_t>(content.size()); end >= 22; end -= 200) {
    ASSERT_EQ(0, VTFGETAT(f.h, end - 22, b, 22));
    ASSERT_EQ(0, std::memcmp(b, content.data() + end - 22, 22));
  }
  // About 5,000 reads, a few dozen of them reaching the file.
  EXPECT_LT(fs.Count(FaultOp::kRead), 20);
}

TEST(VtFile, SeekBeforeStartAndReadPastEnd) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "0123456789");
  FileGuard f;
  ASSERT_EQ(0, VTFOPEN(name, 0, 0, f.h));
  EXPECT_EQ(kErrNegativeSeek, VTFSEEK(f.h, -1));
  char b[8];
  EXPECT_EQ(kErrNegativeSeek, VTFGETAT(f.h, -4, b, 4));
  // On the 10-byte file, a 4-byte read at 8 needs bytes 8 to 11, so it is refused even though two
  // of those bytes exist.
  EXPECT_EQ(kErrHandleEof, VTFGETAT(f.h, 8, b, 4));
  ASSERT_EQ(0, VTFSEEK(f.h, 6));
  ASSERT_EQ(0, VTFGET(f.h, b, 4));
  EXPECT_EQ("6789", std::string(b, 4));
  EXPECT_EQ(kErrHandleEof, VTFGET(f.h, b, 1));
}

// A buffered write that failed lost its bytes: every later write, flush and
// close of the handle says so.
TEST(VtFile, WriteFailureSticksToTheHandle) {
  const std::string name = TestTempDir() + "f.dat";
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  FileGuard f;
  ASSERT_EQ(0, VTFOPEN(name, 1, 1, f.h));
  // From the first write on, every write that reaches the file system fails with disk full.
  fs.FailFrom(FaultOp::kWrite, 1, kErrDiskFull);
  // The put still succeeds because the bytes only go into the buffer; the loss first shows at the
  // flush.
  ASSERT_EQ(0, VTFPUT(f.h, "abc", 3));
  EXPECT_EQ(kErrDiskFull, VTFFLUSH(f.h));
  fs.Reset();
  EXPECT_EQ(kErrDiskFull, VTFPUT(f.h, "abc", 3));
  EXPECT_EQ(kErrDiskFull, VTFFLUSH(f.h));
  EXPECT_EQ(kErrDiskFull, VTFCLOSE(f.h));
  // Even a close that reports the failure releases the handle and zeroes it.
  EXPECT_EQ(0, f.h);
}

// VTEXIST answers -1 for true and 0 for false, and VTFILESIZE gives 0 for a missing file. The
// count ignores letter case, leaves out the folder FOLDER.B01, and gives 0 for a folder that does
// not exist. Free space is also asked for a name that does not exist yet.
TEST(VtFiles, NamesSizesAndCounts) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "QRN001.B01", "12345");
  WriteFileBytes(dir + "qrn002.b01", "1");
  WriteFileBytes(dir + "QRN001.I01", "");
  std::filesystem::create_directory(dir + "FOLDER.B01");
  EXPECT_EQ(-1, VTEXIST(dir + "QRN001.B01"));
  EXPECT_EQ(0, VTEXIST(dir + "nothing"));
  EXPECT_EQ(5, VTFILESIZE(dir + "QRN001.B01"));
  EXPECT_EQ(0, VTFILESIZE(dir + "nothing"));
  EXPECT_EQ(2, VTDIRCOUNT(dir + "*.B01", 33)) << "plain files, any letter case";
  EXPECT_EQ(3, VTDIRCOUNT(dir + "QRN00?.*", 33));
  EXPECT_EQ(0, VTDIRCOUNT(dir + "missing" + "/*.B01", 33));
  EXPECT_GT(VTDISKFREE(dir + "QRN001.B01"), 0u);
  EXPECT_GT(VTDISKFREE(dir + "not-yet.dat"), 0u);
  VTKILLFILE(dir + "QRN001.I01");
  VTKILLFILE(dir + "never-there");
  EXPECT_FALSE(FileExists(dir + "QRN001.I01"));
  const std::string temp = VTGETTEMPPATH();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(temp.back() == '/' || temp.back() == '\\');
  EXPECT_FALSE(VTEXENAME().empty());
}

TEST(VtFiles, RenameReplacesTheTargetInOneStep) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "new", "new content");
  WriteFileBytes(dir + "old", "old content");
  ASSERT_EQ(0, VTRENAME(dir + "new", dir + "old"));
  EXPECT_EQ("new content", ReadFileBytes(dir + "old"));
  EXPECT_FALSE(FileExists(dir + "new"));
  EXPECT_EQ(kErrFileNotFound, VTRENAME(dir + "missing", dir + "old"));
}

// The first rename is made to fail as if across volumes, which forces a copy, and the copy's
// second write runs out of space. Afterwards the target keeps its old content, the source is still
// there and the side file "old.qrn-copy" is gone.
TEST(VtFiles, RenameAcrossVolumesCleansUpWhenTheCopyFails) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "new", std::string(3 << 20, 'n'));
  WriteFileBytes(dir + "old", "old content");
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.FailNth(FaultOp::kRename, 1, kErrNotSameDevice);
  fs.FailNth(FaultOp::kWrite, 2, kErrDiskFull);
  EXPECT_EQ(kErrDiskFull, VTRENAME(dir + "new", dir + "old"));
  EXPECT_EQ("old content", ReadFileBytes(dir + "old"));
  EXPECT_TRUE(FileExists(dir + "new"));
  EXPECT_FALSE(FileExists(dir + "old.qrn-copy"));
}

TEST(VtFiles, BufInReadsWholeFiles) {
  const std::string dir = TestTempDir();
  // The length 17 is given explicitly because the content holds a NUL byte that a plain C string
  // would stop at. VTBUFIN must return all 17 bytes.
  WriteFileBytes(dir + "root.cfg", std::string("\\\\srv\\share\\\r\n\0x", 17));
  int32_t status = -1;
  EXPECT_EQ(std::string("\\\\srv\\share\\\r\n\0x", 17), VTBUFIN(dir + "root.cfg", status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("", VTBUFIN(dir + "missing.cfg", status));
  EXPECT_EQ(kErrFileNotFound, status);
  // An empty name gives an empty result with status 0, not a not-found code.
  EXPECT_EQ("", VTBUFIN("", status));
  EXPECT_EQ(0, status);
}

}  // namespace
