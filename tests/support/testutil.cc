/*
 * Scratch folders, whole-file reads and writes, repeatable junk bytes, and builders and parsers of
 * data-file records for the tests. UTF-8 paths go to std::filesystem and the standard streams
 * through PathOf. FileTimeOf, SetFileTimeOf, ReadAll and WriteSizedFile instead go through the
 * installed FileSystem, so test file systems see their calls. The record helpers read a trailer
 * back from a record's end: a 4-byte little-endian length at 22 bytes back, the key at 18 bytes
 * back, and a 6-byte end marker last.
 */
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/bufferedfile.h"
#include "base/fs.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "datafile/record.h"

namespace fs = std::filesystem;

namespace {

// Names in the program are UTF-8 on every system; the library's narrow
// paths would be the system's code page on Windows.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

}  // namespace

std::string TestTempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the folder is named qrn.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "qrn";
  for (char& c : name) {
    // Characters that file names cannot hold are replaced, for example a parameterized name
    // "S/P.T/0" becomes "S_P.T_0".
    if (c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' || c == '*' || c == '?') c = '_';
  }
  fs::path dir = fs::temp_directory_path() / "qrn-tests" / name;
  std::error_code ec;
  // Every call wipes the test's folder, so a second call in the same test loses what the first
  // held. Failing to remove is ignored, but failing to create throws.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  std::string s = dir.u8string();
  s += static_cast<char>(fs::path::preferred_separator);
  return s;
}

std::string TestProgramFolder() {
  std::string folder;
  std::string file;
  VTSPLITN(VTEXENAME(), folder, file);
  return folder;
}

std::string JunkBytes(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    // A fixed seed makes every call give the same bytes. The top byte is used because the low bits
    // of this generator repeat with short periods.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // A path that cannot be opened leaves nothing written and reports nothing.
  std::ofstream f(PathOf(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  // A missing file gives an empty string.
  std::ifstream f(PathOf(path), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  fs::create_directories(PathOf(path), ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(PathOf(path), ec);
}

std::string MakeRecord(const std::string& payload, const std::string& key, int32_t length_field) {
  // Payload "abc" gives a length field of 25. A nonzero length_field is written as given, so tests
  // can build records whose length is wrong.
  if (length_field == 0) length_field = static_cast<int32_t>(payload.size() + kTrailerSize);
  return payload + MakeTrailer(length_field, key);
}

std::vector<FixtureRecord> RecordsFromEnd(const std::string& data) {
  // Only for well-formed fixtures: every record is sound and back to back.
  std::vector<FixtureRecord> out;
  size_t end = data.size();
  while (end >= static_cast<size_t>(kTrailerSize)) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(data.data()) + end - 22;
    // The top byte is shifted as unsigned to keep the shift defined. Widening to int64_t lets even
    // INT32_MIN be negated, and a negative length is taken by its magnitude.
    int64_t v =
        static_cast<int32_t>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24);
    size_t len = static_cast<size_t>(v < 0 ? -v : v);
    // Parsing stops at the first length shorter than a trailer or longer than what is left. With
    // end 100 and length 25, the record is [75,100) and the next end is 75.
    if (len < static_cast<size_t>(kTrailerSize) || len > end) break;
    out.push_back({TrimKey(data.substr(end - 18, kKeySize)), data.substr(end - len, len)});
    end -= len;
  }
  return out;
}

int64_t FileTimeOf(const std::string& path) {
  RawFile* raw = nullptr;
  if (CurrentFileSystem()->Open(path, OpenAccess::kRead, OpenShare::kShared, &raw) != 0) return -1;
  // The RawFile is owned and deleted here. An open or time-reading failure gives -1.
  std::unique_ptr<RawFile> file(raw);
  int64_t ticks = -1;
  return file->ModifiedTime(&ticks) == 0 ? ticks : -1;
}

bool SetFileTimeOf(const std::string& path, int64_t ticks) {
  RawFile* raw = nullptr;
  if (CurrentFileSystem()->Open(path, OpenAccess::kReadWriteExisting, OpenShare::kShared, &raw) !=
      0) {
    return false;
  }
  std::unique_ptr<RawFile> file(raw);
  return file->SetModifiedTime(ticks) == 0;
}

CurrentDirGuard::CurrentDirGuard(const std::string& dir) {
  old = fs::current_path().u8string();
  // The constructor throws when the folder cannot be entered. The destructor only tries to go
  // back, because a destructor must not throw.
  fs::current_path(PathOf(dir));
}

CurrentDirGuard::~CurrentDirGuard() {
  std::error_code ec;
  fs::current_path(PathOf(old), ec);
}

std::vector<WalkedRecord> WalkRecords(const std::string& data) {
  std::vector<WalkedRecord> out;
  size_t end = data.size();
  while (end >= static_cast<size_t>(kTrailerSize)) {
    // Unlike RecordsFromEnd, a position counts as a record's end only with the end marker and a
    // fitting length. Anything else steps back one byte, so 3 stray bytes after the last record
    // cost three steps.
    if (data.compare(end - 6, 6, reinterpret_cast<const char*>(kRecordEndMarker), 6) == 0) {
      const unsigned char* t = reinterpret_cast<const unsigned char*>(data.data()) + end - 22;
      const int64_t v =
          static_cast<int32_t>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24);
      const size_t len = static_cast<size_t>(v < 0 ? -v : v);
      if (len >= static_cast<size_t>(kTrailerSize) && len <= end) {
        WalkedRecord r;
        // end is the offset one past the record's last byte.
        r.end = static_cast<int64_t>(end);
        r.key = TrimKey(data.substr(end - 18, kKeySize));
        r.deleted = IsDeletedKey(r.key);
        r.bytes = data.substr(end - len, len);
        out.push_back(std::move(r));
        end -= len;
        continue;
      }
    }
    --end;
  }
  return out;
}

std::string ReadAll(RawFile* f) {
  int64_t size = 0;
  EXPECT_EQ(kErrOk, f->Size(&size));
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // EXPECT rather than ASSERT lets the test go on; a short read gives a shorter string.
  EXPECT_EQ(kErrOk, f->ReadAt(0, &bytes[0], bytes.size(), &got));
  bytes.resize(got);
  return bytes;
}

int32_t WriteSizedFile(const std::string& name, int64_t length) {
  BufferedFile file;
  int32_t rc =
      file.Open(*CurrentFileSystem(), name, OpenAccess::kWriteTruncate, OpenShare::kShared);
  if (rc == 0) rc = file.Truncate(length);
  // Close runs even when Open failed. The first failure's code wins, so an open or truncate error
  // is reported over a close error.
  const int32_t closed = file.Close();
  return rc != 0 ? rc : closed;
}
