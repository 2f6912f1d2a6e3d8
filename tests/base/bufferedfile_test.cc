// The buffered file, and the file services by name, over the platform's
// file system.
#include "base/bufferedfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "base/fs.h"
#include "base/vtfile.h"
#include "tests/support/faultfs.h"
#include "tests/support/testutil.h"

namespace {

// Opens name through the installed file system with the access and share
// given as numbers (OpenAccess's and OpenShare's values).
int32_t Open(BufferedFile& f, const std::string& name, int32_t access, int32_t share) {
  // The access number is cast straight to OpenAccess. The cases use 0 for read, 1 for write, 2 for
  // read-write, 3 for existing only and 4 for new only. Share 3 means exclusive, and any other
  // number means shared.
  return f.Open(*CurrentFileSystem(), name, static_cast<OpenAccess>(access),
                share == 3 ? OpenShare::kExclusive : OpenShare::kShared);
}

// new.dat is removed before each case so that "created" is observed fresh. there.dat must keep its
// content through every case, including the refused new-only open.
TEST(BufferedFileOpen, ModesCreateOrRefuseAsTheySay) {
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
  };
  for (const auto& c : cases) {
    const std::string name = c.exists ? there : dir + "new.dat";
    std::remove((dir + "new.dat").c_str());
    BufferedFile f;
    EXPECT_EQ(c.code, Open(f, name, c.access, c.share)) << c.name;
    EXPECT_EQ(c.code == 0, f.IsOpen()) << c.name;
    if (!c.exists) {
      EXPECT_EQ(c.created, FileExists(name)) << c.name;
    }
  }
  EXPECT_EQ("abc", ReadFileBytes(there));
}

// Opening an existing file for writing leaves it empty.
TEST(BufferedFileOpen, WriteModeTruncates) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "old content");
  BufferedFile f;
  ASSERT_EQ(0, Open(f, name, 1, 1));
  EXPECT_EQ(0, f.Length());
}

// An exclusive holder shuts out read-write and shared-read opens alike. Once it closes, two shared
// readers can coexist, but an exclusive open is refused while either is open.
TEST(BufferedFileOpen, ExclusiveOpenLocksOthersOut) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "data");
  BufferedFile holder;
  ASSERT_EQ(0, Open(holder, name, 2, 3));
  BufferedFile other, reader;
  EXPECT_EQ(kErrSharingViolation, Open(other, name, 2, 3));
  EXPECT_EQ(kErrSharingViolation, Open(reader, name, 0, 0));
  holder.Close();
  EXPECT_EQ(0, Open(reader, name, 0, 0));
  BufferedFile reader2;
  EXPECT_EQ(0, Open(reader2, name, 0, 0)) << "shared readers exclude no one but a locker";
  EXPECT_EQ(kErrSharingViolation, Open(other, name, 2, 3));
}

// A new-only open of a name that is a symbolic link must fail without touching the link's target.
// The test is skipped where no link can be made.
TEST(BufferedFileOpen, NewOnlyNeverWritesThroughALink) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "target.dat", "precious");
  std::error_code ec;
  std::filesystem::create_symlink(dir + "target.dat", dir + "link.dat", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  BufferedFile f;
  EXPECT_NE(0, Open(f, dir + "link.dat", 4, 3));
  EXPECT_EQ("precious", ReadFileBytes(dir + "target.dat"));
}

// On a file that was never opened, Close succeeds, every other call gives kErrInvalidHandle, and
// Length gives -1.
TEST(BufferedFile, CallsOnAClosedFile) {
  BufferedFile f;
  EXPECT_EQ(0, f.Close());
  char b[4];
  EXPECT_EQ(kErrInvalidHandle, f.Write("x", 1));
  EXPECT_EQ(kErrInvalidHandle, f.Read(b, 1));
  EXPECT_EQ(kErrInvalidHandle, f.Read(0, b, 1));
  EXPECT_EQ(kErrInvalidHandle, f.Seek(0));
  EXPECT_EQ(-1, f.Length());
}

// Buffered reads and writes must give exactly what unbuffered ones would,
// whatever the order of calls.
TEST(BufferedFile, BufferedCallsMatchAPlainModel) {
  const std::string name = TestTempDir() + "f.dat";
  BufferedFile f;
  ASSERT_EQ(0, Open(f, name, 2, 3));
  std::string model;
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    int what = static_cast<int>(rng() % 10);
    size_t n = (rng() % 8 == 0) ? rng() % 300000 : rng() % 200;
    int64_t at = model.empty() ? 0 : static_cast<int64_t>(rng() % (model.size() + 1));
    if (what < 4) {  // write at a place, often appending
      if (what < 3) at = static_cast<int64_t>(model.size());
      std::string bytes(n, static_cast<char>('a' + step % 26));
      ASSERT_EQ(0, f.Seek(at));
      ASSERT_EQ(0, f.Write(bytes.data(), bytes.size()));
      if (model.size() < static_cast<size_t>(at) + n) model.resize(static_cast<size_t>(at) + n);
      model.replace(static_cast<size_t>(at), n, bytes);
    } else if (what < 8) {  // read somewhere, sometimes past the end
      std::string got(n, '\0');
      int32_t rc = f.Read(at, got.data(), n);
      if (static_cast<size_t>(at) + n <= model.size()) {
        ASSERT_EQ(0, rc);
        ASSERT_EQ(model.substr(static_cast<size_t>(at), n), got);
      } else {
        ASSERT_EQ(kErrHandleEof, rc);
      }
    } else if (what == 8) {
      ASSERT_EQ(static_cast<int64_t>(model.size()), f.Length());
    } else {  // cut
      ASSERT_EQ(0, f.Truncate(at));
      model.resize(static_cast<size_t>(at));
    }
  }
  ASSERT_EQ(0, f.Close());
  EXPECT_EQ(model, ReadFileBytes(name));
}

// A 1 MiB patterned file is read backward in 22-byte pieces whose ends are 200 bytes apart. The
// FaultFileSystem installed by the guard counts the reads that reach the file.
TEST(BufferedFile, BackwardTrailerReadsAreServedFromTheWindow) {
  const std::string name = TestTempDir() + "f.dat";
  std::string content(1 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
  WriteFileBytes(name, content);
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  BufferedFile f;
  ASSERT_EQ(0, Open(f, name, 0, 0));
  char b[22];
  for (int64_t end = static_cast<int64_t>(content.size()); end >= 22; end -= 200) {
    ASSERT_EQ(0, f.Read(end - 22, b, 22));
    ASSERT_EQ(0, std::memcmp(b, content.data() + end - 22, 22));
  }
  // About 5,000 reads, a few dozen of them reaching the file.
  EXPECT_LT(fs.Count(FaultOp::kRead), 20);
}

// A negative position fails with kErrNegativeSeek, whether it comes from Seek or from a positioned
// read. A read of 4 bytes at 8 would end at 12, past the 10-byte end. The plain Read after Seek(6)
// leaves the position at 10, so one more byte is already past the end.
TEST(BufferedFile, SeekBeforeStartAndReadPastEnd) {
  const std::string name = TestTempDir() + "f.dat";
  WriteFileBytes(name, "0123456789");
  BufferedFile f;
  ASSERT_EQ(0, Open(f, name, 0, 0));
  EXPECT_EQ(kErrNegativeSeek, f.Seek(-1));
  char b[8];
  EXPECT_EQ(kErrNegativeSeek, f.Read(-4, b, 4));
  EXPECT_EQ(kErrHandleEof, f.Read(8, b, 4));
  ASSERT_EQ(0, f.Seek(6));
  ASSERT_EQ(0, f.Read(b, 4));
  EXPECT_EQ("6789", std::string(b, 4));
  EXPECT_EQ(kErrHandleEof, f.Read(b, 1));
}

// A buffered write that failed lost its bytes: every later write, flush and
// close of the handle says so.
TEST(BufferedFile, WriteFailureSticksToTheHandle) {
  // Writes fail from the first one on. Write still returns 0 because the bytes are only buffered;
  // Sync pushes them out and reports the failure. After Reset the file system works again, yet the
  // handle keeps reporting kErrDiskFull, and Close reports it too while still closing the handle.
  const std::string name = TestTempDir() + "f.dat";
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  BufferedFile f;
  ASSERT_EQ(0, Open(f, name, 1, 1));
  fs.FailFrom(FaultOp::kWrite, 1, kErrDiskFull);
  ASSERT_EQ(0, f.Write("abc", 3));
  EXPECT_EQ(kErrDiskFull, f.Sync());
  fs.Reset();
  EXPECT_EQ(kErrDiskFull, f.Write("abc", 3));
  EXPECT_EQ(kErrDiskFull, f.Sync());
  EXPECT_EQ(kErrDiskFull, f.Close());
  EXPECT_FALSE(f.IsOpen());
}

// A missing file's size is 0. CountFiles counts plain files only, so FOLDER.B01 does not count,
// and it matches in any letter case. "*.B01" takes QRN001.B01 and qrn002.b01, giving 2; "QRN00?.*"
// takes all three files; a missing folder gives 0. VTDISKFREE must answer for a name not yet
// created, and VTKILLFILE is called on a missing name as well.
TEST(VtFiles, NamesSizesAndCounts) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "QRN001.B01", "12345");
  WriteFileBytes(dir + "qrn002.b01", "1");
  WriteFileBytes(dir + "QRN001.I01", "");
  std::filesystem::create_directory(dir + "FOLDER.B01");
  EXPECT_EQ(5, VTFILESIZE(dir + "QRN001.B01"));
  EXPECT_EQ(0, VTFILESIZE(dir + "nothing"));
  FileSystem& fs = *CurrentFileSystem();
  for (const auto& c : {std::make_pair(std::string("*.B01"), 2), std::make_pair(std::string("QRN00?.*"), 3),
                        std::make_pair(std::string("missing/*.B01"), 0)}) {
    int32_t count = 0;
    fs.CountFiles(dir + c.first, &count);
    EXPECT_EQ(c.second, count) << c.first << ": plain files, any letter case";
  }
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

// VTBUFIN returns the bytes as stored, CR, LF and the embedded NUL included, 17 in all. A missing
// file gives an empty string with kErrFileNotFound, and an empty name gives an empty string with
// status 0.
TEST(VtFiles, BufInReadsWholeFiles) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "root.cfg", std::string("\\\\srv\\share\\\r\n\0x", 17));
  int32_t status = -1;
  EXPECT_EQ(std::string("\\\\srv\\share\\\r\n\0x", 17), VTBUFIN(dir + "root.cfg", status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("", VTBUFIN(dir + "missing.cfg", status));
  EXPECT_EQ(kErrFileNotFound, status);
  EXPECT_EQ("", VTBUFIN("", status));
  EXPECT_EQ(0, status);
}

}  // namespace
