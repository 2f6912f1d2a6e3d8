// Library members: the four operations, refused names and missing things,
// damaged records, and every file call of each operation failing in turn.
//
// The library is read back straight from its two files (index entries, the
// trailers they lead to, the content behind the 48-byte header), and through
// a rebuild and a re-index of a copy, so that what the operations leave is
// judged by what the rest of QRN will make of it.
#include "jobs/member.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/rebuildjob.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

namespace {

namespace stdfs = std::filesystem;

using Members = std::map<std::string, std::string>;  // key -> content

constexpr int64_t kHeader = 48;  // the payload's header (jobs/member.cc)
constexpr int64_t kOverhead = kHeader + kTrailerSize;
const char kSep = static_cast<char>(stdfs::path::preferred_separator);
// 2020-02-29 12:34:56.1234567 UTC in 100-ns ticks since 1601.
constexpr int64_t kLeapDay = 132274532961234567;

// Bytes outside the printable range as \xHH, for traces.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) {
      const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int64_t Le32(const std::string& s, int64_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The content of the member record of key ending at end, or "" with *why set.
// *dead tells a record of the key that is marked deleted.
std::string RecordContent(const std::string& data, int64_t end, const std::string& key,
                          std::string* why, bool* dead = nullptr) {
  const int64_t size = static_cast<int64_t>(data.size());
  if (end < kOverhead || end > size) return *why = "outside the file", "";
  if (data.compare(static_cast<size_t>(end - 6), 6, reinterpret_cast<const char*>(kRecordEndMarker),
                   6) != 0) {
    return *why = "no end marker", "";
  }
  int64_t length = Le32(data, end - 22);
  length = length < 0 ? -length : length;
  if (length < kOverhead || length > end) return *why = "bad length", "";
  const std::string found = TrimKey(data.substr(static_cast<size_t>(end - 18), kKeySize));
  std::string marked = key;
  if (!marked.empty()) marked[0] = static_cast<char>(kDeletedKeyByte);
  if (dead) *dead = found == marked;
  if (found != key && !(dead && *dead)) return *why = "another key", "";
  const int64_t start = end - length;
  if (Le32(data, start + 8) != length - kOverhead) return *why = "header length", "";
  return data.substr(static_cast<size_t>(start + kHeader), static_cast<size_t>(length - kOverhead));
}

// The end of the record a member record replaces (its header's bytes 37..40).
int64_t ReplacedEnd(const std::string& data, int64_t end) {
  int64_t length = Le32(data, end - 22);
  length = length < 0 ? -length : length;
  return static_cast<uint32_t>(Le32(data, end - length + 37));
}

// A library as its files show it.
struct View {
  int32_t index_code = 0;           // 1392: the index was left half-changed
  Members members;                  // through the index
  std::vector<std::string> faults;  // index entries that lead nowhere sound
  int live_unindexed = 0;           // live records the index does not stand for
  int dangling = 0;                 // index keys that stand for no member
};

// An index entry stands for the record it names when that one is live; when
// it is the key's record marked deleted, for the live record it replaces (an
// add or update that stopped half way), else for nothing (a delete that
// stopped half way).
View ReadLibrary(const std::string& data_name) {
  View v;
  if (!FileExists(data_name)) return v;
  const std::string data = ReadFileBytes(data_name);
  const auto index = ReadIndex(DatabaseFileName(data_name, DbFile::kIndex), &v.index_code);
  std::map<int64_t, std::string> ends;
  for (const auto& [padded, entry] : index) {
    const std::string key = TrimKey(padded);
    std::string why;
    bool dead = false;
    int64_t end = entry;
    std::string content = RecordContent(data, end, key, &why, &dead);
    if (why.empty() && dead) {
      end = ReplacedEnd(data, end);
      bool older_dead = false;
      std::string older_why;
      content = RecordContent(data, end, key, &older_why, &older_dead);
      if (end < kOverhead || end >= entry || !older_why.empty() || older_dead) {
        ++v.dangling;
        continue;
      }
    }
    if (why.empty()) {
      v.members[key] = content;
      ends[end] = key;
    } else {
      v.faults.push_back(key + ": " + why);
    }
  }
  int64_t end = static_cast<int64_t>(data.size());
  for (const auto& r : RecordsFromEnd(data)) {
    if (!IsDeletedKey(r.key) && !ends.count(end)) ++v.live_unindexed;
    end -= static_cast<int64_t>(r.bytes.size());
  }
  return v;
}

// The members a rebuild (mode 0) or re-index (1) of a copy of the library
// keeps, read as above. (A re-index leaves older versions in place, live.)
Members AfterJob(const std::string& data_name, int32_t mode, const std::string& scratch) {
  std::string copy = scratch + "LIB001.B01";
  std::remove(DatabaseFileName(copy, DbFile::kIndex).c_str());
  WriteFileBytes(copy, ReadFileBytes(data_name));
  EXPECT_EQ(0, RebuildJob(copy, mode, 0)) << "mode " << mode;
  View v = ReadLibrary(copy);
  EXPECT_EQ(0, v.index_code);
  EXPECT_TRUE(v.faults.empty());
  return v.members;
}

// Every file of a folder, name -> content.
Members Folder(const std::string& dir) {
  Members out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    out[e.path().filename().string()] = ReadFileBytes(e.path().string());
  }
  return out;
}

class MemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
    for (const char* sub : {"src", "out", "scratch"}) stdfs::create_directories(dir_ + sub);
    lib_ = dir_ + "LIB001.B01";
    SetJobDisplay(&display_);
    InstalledJobSettings().lock_retry_pause_ms = 0;
  }
  void TearDown() override {
    InstalledJobSettings().lock_retry_pause_ms = 300;
    SetJobDisplay(nullptr);
    cwd_.reset();
  }
  std::string Src(const std::string& name) const { return dir_ + "src" + kSep + name; }
  std::string Out(const std::string& name) const { return dir_ + "out" + kSep + name; }
  std::string Scratch() const { return dir_ + "scratch" + kSep; }
  int32_t Op(int32_t op, const std::string& member) const {
    return qBtMmLib(lib_.c_str(), member.c_str(), op);
  }
  // Writes src/name and adds it.
  void Add(const std::string& name, const std::string& content) {
    WriteFileBytes(Src(name), content);
    ASSERT_EQ(0, Op(kMemberAdd, Src(name))) << name;
  }
  // The index's view, which must be sound, with nothing live left over.
  Members Sound() const {
    View v = ReadLibrary(lib_);
    EXPECT_EQ(0, v.index_code);
    EXPECT_TRUE(v.faults.empty()) << (v.faults.empty() ? "" : v.faults[0]);
    EXPECT_EQ(0, v.live_unindexed);
    return v.members;
  }

  std::string dir_, lib_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  JobTexts texts_;
  RecordingDisplay display_;
};

TEST_F(MemberTest, OperationsInTurnAgreeWithRebuildAndReindex) {
  // Longer than two copy chunks and a run written back early, no multiple
  // of either, and holding an end marker of its own.
  const std::string big = std::string("\x9F\x69\x6E\x0D\x0A\x1A", 6) + std::string(9000000, 'z') +
                          std::string("\0\x9F\x69\x6E\x0D\x0A\x1A", 7);
  struct Step {
    const char* what;
    int32_t op;
    std::string member;   // in src/ for add and update, out/ for extract
    std::string content;  // written to the member's file first unless "-"
    int32_t code;
    Members after;
    std::string extracted;  // the file extract writes, checked against content
  };
  const std::string none = "-";
  const Step steps[] = {
      {"add", kMemberAdd, "Readme.txt", "hello", 0, {{"README.TXT", "hello"}}, ""},
      {"add big", kMemberAdd, "DATA.BIN", big, 0, {{"README.TXT", "hello"}, {"DATA.BIN", big}}, ""},
      {"add empty",
       kMemberAdd,
       "empty",
       "",
       0,
       {{"README.TXT", "hello"}, {"DATA.BIN", big}, {"EMPTY", ""}},
       ""},
      {"update",
       kMemberUpdate,
       "Readme.txt",
       "hello again",
       0,
       {{"README.TXT", "hello again"}, {"DATA.BIN", big}, {"EMPTY", ""}},
       ""},
      {"delete",
       kMemberDelete,
       "data.bin",
       none,
       0,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       ""},
      {"delete again",
       kMemberDelete,
       "DATA.BIN",
       none,
       kErrFileNotFound,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       ""},
      {"update deleted",
       kMemberUpdate,
       "DATA.BIN",
       "x",
       kErrFileNotFound,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       ""},
      {"extract, stored name",
       kMemberExtract,
       "README.TXT",
       "hello again",
       0,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       "Readme.txt"},
      {"extract empty",
       kMemberExtract,
       "Empty",
       "",
       0,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       "empty"},
      {"extract missing",
       kMemberExtract,
       "DATA.BIN",
       none,
       kErrFileNotFound,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}},
       ""},
      {"add after delete",
       kMemberAdd,
       "data.bin",
       "back",
       0,
       {{"README.TXT", "hello again"}, {"EMPTY", ""}, {"DATA.BIN", "back"}},
       ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const bool extract = s.op == kMemberExtract;
    if (!extract && s.content != none) WriteFileBytes(Src(s.member), s.content);
    const std::string member = extract ? Out(s.member) : Src(s.member);
    EXPECT_EQ(s.code, Op(s.op, member));
    EXPECT_EQ(s.after, Sound());
    if (!s.extracted.empty()) {
      EXPECT_EQ((Members{{s.extracted, s.content}}), Folder(dir_ + "out"));
      stdfs::remove(Out(s.extracted));
    }
    EXPECT_TRUE(Folder(dir_ + "out").empty());
  }
  const Members final_members = steps[sizeof steps / sizeof steps[0] - 1].after;
  EXPECT_EQ(final_members, AfterJob(lib_, kModeRebuild, Scratch()));
  EXPECT_EQ(final_members, AfterJob(lib_, kModeReindex, Scratch()));
}

TEST_F(MemberTest, NamesThatCannotBeKeysOrFilesAreRefused) {
  Add("KEEP.TXT", "kept");
  const std::string data = ReadFileBytes(lib_);
  const struct {
    std::string name;
    int32_t code;
  } refused[] = {
      {"ABCDEFGH.TXTX", kErrFilenameTooLong},
      {"", kErrInvalidName},
      {"A ", kErrInvalidName},
      {".", kErrInvalidName},
      {"..", kErrInvalidName},
      {"A.", kErrInvalidName},
      {"A\x01", kErrInvalidName},
      {"A\x0F", kErrInvalidName},
      {"\x1F", kErrInvalidName},
      {"A:B", kErrInvalidName},
      {"A*", kErrInvalidName},
      {"A?", kErrInvalidName},
      {"A\"B", kErrInvalidName},
      {"A<B>", kErrInvalidName},
      {"A|B", kErrInvalidName},
      {"CON", kErrInvalidName},
      {"nul.txt", kErrInvalidName},
      {"Com1", kErrInvalidName},
      {"LPT9.DAT", kErrInvalidName},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(Printable(c.name));
    EXPECT_EQ(c.code, Op(kMemberAdd, Src(c.name)));
    EXPECT_EQ(c.code, Op(kMemberUpdate, Src(c.name)));
    EXPECT_EQ(c.code, Op(kMemberExtract, Out(c.name)));
    EXPECT_EQ(c.code, Op(kMemberExtract, c.name));
  }
  EXPECT_EQ(data, ReadFileBytes(lib_));
  EXPECT_TRUE(Folder(dir_ + "out").empty());

  // Names at the edge that are fine everywhere.
  const std::string accepted[] = {"A B.TXT", "12345678.123", "#1~$-_!.X", "COM10", "CONSOLE"};
  for (const auto& name : accepted) {
    SCOPED_TRACE(name);
    Add(name, "content of " + name);
    EXPECT_EQ(0, Op(kMemberExtract, Out(name)));
    EXPECT_EQ("content of " + name, ReadFileBytes(Out(name)));
  }
  EXPECT_EQ(6u, Sound().size());
}

TEST_F(MemberTest, MissingLibraryFileOrKeyAndBadTexts) {
  const std::string index = DatabaseFileName(lib_, DbFile::kIndex);
  WriteFileBytes(Src("A.TXT"), "a");
  for (int32_t op : {kMemberExtract, kMemberDelete, kMemberUpdate}) {
    EXPECT_EQ(kErrFileNotFound, Op(op, op == kMemberExtract ? Out("A.TXT") : Src("A.TXT"))) << op;
  }
  std::vector<MemberInfo> list;
  EXPECT_EQ(kErrFileNotFound, qBtMmList(lib_.c_str(), list));
  EXPECT_EQ(kErrFileNotFound, Op(kMemberAdd, Src("NOFILE.TXT")));
  EXPECT_FALSE(FileExists(lib_));
  EXPECT_FALSE(FileExists(index));

  // Naming the index file reaches the library too; add creates it.
  ASSERT_EQ(0, qBtMmLib(index.c_str(), Src("A.TXT").c_str(), kMemberAdd));
  const std::string data = ReadFileBytes(lib_);
  const struct {
    const char* what;
    int32_t op;
    std::string member;
  } missing[] = {
      {"extract unknown key", kMemberExtract, Out("B.TXT")},
      {"delete unknown key", kMemberDelete, "B.TXT"},
      {"update unknown key", kMemberUpdate, Src("NOFILE.TXT")},
      {"update without its file", kMemberUpdate, dir_ + "out" + kSep + "A.TXT"},
  };
  for (const auto& c : missing) EXPECT_EQ(kErrFileNotFound, Op(c.op, c.member)) << c.what;
  EXPECT_EQ(data, ReadFileBytes(lib_));

  const std::string long_text(256, 'A');
  EXPECT_EQ(kErrInvalidParameter, qBtMmLib(nullptr, "A.TXT", kMemberDelete));
  EXPECT_EQ(kErrInvalidParameter, qBtMmLib(lib_.c_str(), nullptr, kMemberDelete));
  EXPECT_EQ(kErrFilenameTooLong, qBtMmLib(long_text.c_str(), "A.TXT", kMemberDelete));
  EXPECT_EQ(kErrFilenameTooLong, qBtMmLib(lib_.c_str(), long_text.c_str(), kMemberDelete));
  EXPECT_EQ(kErrInvalidName, qBtMmLib("", "A.TXT", kMemberDelete));
  EXPECT_EQ(kErrInvalidParameter, Op(0, "A.TXT"));
  EXPECT_EQ(kErrInvalidParameter, Op(5, "A.TXT"));
  EXPECT_EQ(data, ReadFileBytes(lib_));
  EXPECT_EQ((Members{{"A.TXT", "a"}}), Sound());
}

TEST_F(MemberTest, ALibraryInUseElsewhereGives32) {
  Add("A.TXT", "a");
  const std::string data = ReadFileBytes(lib_);
  {
    // Another open of the data file that keeps others out.
    RawFile* other = nullptr;
    ASSERT_EQ(0, CurrentFileSystem()->Open(lib_, OpenAccess::kReadWriteExisting,
                                           OpenShare::kExclusive, &other));
    std::unique_ptr<RawFile> hold(other);
    EXPECT_EQ(kErrSharingViolation, Op(kMemberAdd, Src("A.TXT")));
  }
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.locked[lib_] = kErrSharingViolation;
  fs.locked_failures_left = -1;
  for (int32_t op : {kMemberAdd, kMemberExtract, kMemberDelete, kMemberUpdate}) {
    EXPECT_EQ(kErrSharingViolation, Op(op, op == kMemberExtract ? Out("A.TXT") : Src("A.TXT")));
  }
  fs.locked.clear();
  EXPECT_EQ(data, ReadFileBytes(lib_));
  EXPECT_TRUE(Folder(dir_ + "out").empty());
  EXPECT_EQ((Members{{"A.TXT", "a"}}), Sound());
}

TEST_F(MemberTest, AMemberReplacedTwiceLeavesTwoDeletedVersions) {
  Add("a.txt", "one");
  Add("A.TXT", "two");
  Add("a.TXT", "three");
  EXPECT_EQ((Members{{"A.TXT", "three"}}), Sound());
  std::vector<std::string> keys;
  for (const auto& r : RecordsFromEnd(ReadFileBytes(lib_))) keys.push_back(r.key);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "\x0F.TXT", "\x0F.TXT"}), keys);
  EXPECT_EQ((Members{{"A.TXT", "three"}}), AfterJob(lib_, kModeRebuild, Scratch()));
  EXPECT_EQ((Members{{"A.TXT", "three"}}), AfterJob(lib_, kModeReindex, Scratch()));
  // The rebuilt library keeps working.
  std::string rebuilt = lib_;
  ASSERT_EQ(0, RebuildJob(rebuilt, kModeRebuild, 0));
  EXPECT_EQ(1u, RecordsFromEnd(ReadFileBytes(lib_)).size());
  ASSERT_EQ(0, Op(kMemberExtract, Out("A.TXT")));
  // Under the name of the file last added as the disk spells it: on a volume
  // that ignores case, the three names reach the one file made first.
  const bool one_file = FileExists(Src("A.txt"));
  EXPECT_EQ((Members{{one_file ? "a.txt" : "a.TXT", "three"}}), Folder(dir_ + "out"));
}

TEST_F(MemberTest, ExtractReplacesAnExistingFileWholeWithTheStoredTime) {
  const std::string content(100000, 'c');
  WriteFileBytes(Src("A.TXT"), content);
  ASSERT_TRUE(SetFileTimeOf(Src("A.TXT"), kLeapDay));
  ASSERT_EQ(0, Op(kMemberAdd, Src("A.TXT")));
  WriteFileBytes(Out("A.TXT"), std::string(300000, 'o'));
  ASSERT_EQ(0, Op(kMemberExtract, Out("a.txt")));
  EXPECT_EQ((Members{{"A.TXT", content}}), Folder(dir_ + "out"));
  EXPECT_EQ(kLeapDay, FileTimeOf(Out("A.TXT")));

  std::vector<MemberInfo> list;
  ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("A.TXT", list[0].key);
  EXPECT_EQ(100000, list[0].size);
  EXPECT_EQ(kLeapDay, list[0].modified);
  EXPECT_EQ(0, list[0].code);

  // An empty folder part is the current directory.
  ASSERT_EQ(0, Op(kMemberExtract, "A.TXT"));
  EXPECT_EQ(content, ReadFileBytes(dir_ + "A.TXT"));
}

// A member named like the library's own files never takes their place, and
// the library never becomes a member of itself.
TEST_F(MemberTest, TheLibrarysOwnFilesAreNeitherReadNorWritten) {
  Add("LIB001.B01", "a member named like its library");
  Add("LIB001.I01", "and one named like the index");
  const std::string data = ReadFileBytes(lib_);
  const std::string index = ReadFileBytes(dir_ + "LIB001.I01");
  for (const std::string& member :
       {std::string("LIB001.B01"), dir_ + "lib001.b01", dir_ + "LIB001.I01"}) {
    EXPECT_EQ(kErrAccessDenied, Op(kMemberExtract, member)) << member;
  }
  EXPECT_EQ(kErrAccessDenied, Op(kMemberAdd, lib_));
  EXPECT_EQ(kErrAccessDenied, Op(kMemberUpdate, "LIB001.B01"));
  EXPECT_EQ(data, ReadFileBytes(lib_));
  EXPECT_EQ(index, ReadFileBytes(dir_ + "LIB001.I01"));
  // Elsewhere they come out as any member does.
  ASSERT_EQ(0, Op(kMemberExtract, Out("LIB001.B01")));
  EXPECT_EQ("a member named like its library", ReadFileBytes(Out("LIB001.B01")));
}

// An older copy of a member left live (its marking failed, or another
// program wrote it) must not come back when the member is deleted.
TEST_F(MemberTest, DeleteMarksOlderLiveCopiesToo) {
  Add("A.TXT", "first");
  Add("B.TXT", "other");
  Add("A.TXT", "second");
  std::string data = ReadFileBytes(lib_);
  // The first record of A.TXT ends where B.TXT's begins: give it its key back.
  const int64_t first_end = kOverhead + 5;
  ASSERT_EQ(kDeletedKeyByte, static_cast<unsigned char>(data[first_end - 18]));
  data[first_end - 18] = 'A';
  WriteFileBytes(lib_, data);
  ASSERT_EQ(0, Op(kMemberDelete, "A.TXT"));
  EXPECT_EQ((Members{{"B.TXT", "other"}}), Sound());
  EXPECT_EQ((Members{{"B.TXT", "other"}}), AfterJob(lib_, kModeRebuild, Scratch()));
}

// A key written by another program may hold small letters; naming it must
// reach that member, never the one whose key is its upper case.
TEST_F(MemberTest, AKeyWithSmallLettersNamesItsOwnMember) {
  Add("A.TXT", "foreign");
  std::string data = ReadFileBytes(lib_);
  data[data.size() - 18 + 4] = 't';  // the key becomes A.TXt
  WriteFileBytes(lib_, data);
  std::string path = lib_;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  Add("A.TXT", "ours");
  ASSERT_EQ((Members{{"A.TXT", "ours"}, {"A.TXt", "foreign"}}), Sound());

  ASSERT_EQ(0, Op(kMemberExtract, Out("A.TXt")));
  EXPECT_EQ("foreign", ReadFileBytes(Out("A.TXt")));
  WriteFileBytes(Src("A.TXt"), "foreign, updated");
  ASSERT_EQ(0, Op(kMemberUpdate, Src("A.TXt")));
  EXPECT_EQ((Members{{"A.TXT", "ours"}, {"A.TXt", "foreign, updated"}}), Sound());
  ASSERT_EQ(0, Op(kMemberDelete, "A.TXt"));
  EXPECT_EQ((Members{{"A.TXT", "ours"}}), Sound());
  // Small letters still reach an upper-case key when no key is written so.
  ASSERT_EQ(0, Op(kMemberDelete, "a.txt"));
  EXPECT_EQ(Members{}, Sound());
}

TEST_F(MemberTest, ADamagedRecordIsNeverWrittenOut) {
  const std::string content(5000, 'd');
  Add("A.TXT", content);
  Add("B.TXT", "b");
  const std::string pristine = ReadFileBytes(lib_);
  const int64_t a_end = kOverhead + 5000;
  const struct {
    const char* what;
    int64_t at;    // byte to change (from the file's start)
    int xor_with;  // 0: cut the file at "at"
    bool listed;   // qBtMmList sees it too (it does not read the content)
    bool gone;     // marked deleted: the key stands for no member
  } damage[] = {
      {"content byte", kHeader + 4999, 0x01, false, false},
      {"header magic", 0, 0x01, true, false},
      {"header version", 4, 0x02, true, false},
      {"header content length", 8, 0x01, true, false},
      {"header CRC", 44, 0x80, true, false},
      {"header name", 25, 0x20, true, false},
      {"trailer length", a_end - 22, 0x01, true, false},
      {"trailer key", a_end - 18, 0x02, true, false},
      {"deleted", a_end - 18, 'A' ^ 0x0F, true, true},
      {"end marker", a_end - 1, 0x01, true, false},
      {"file cut inside the record", a_end - 3, 0, true, false},
      {"file cut inside the content", 100, 0, true, false},
  };
  WriteFileBytes(Out("A.TXT"), "keep me");
  for (const auto& d : damage) {
    SCOPED_TRACE(d.what);
    std::string data = pristine;
    if (d.xor_with) {
      data[static_cast<size_t>(d.at)] =
          static_cast<char>(data[static_cast<size_t>(d.at)] ^ d.xor_with);
    } else {
      data.resize(static_cast<size_t>(d.at));
    }
    WriteFileBytes(lib_, data);
    EXPECT_EQ(d.gone ? kErrFileNotFound : kErrFileCorrupt, Op(kMemberExtract, Out("A.TXT")));
    EXPECT_EQ((Members{{"A.TXT", "keep me"}}), Folder(dir_ + "out"));
    std::vector<MemberInfo> list;
    ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
    if (d.gone) {
      ASSERT_EQ(1u, list.size());
      EXPECT_EQ("B.TXT", list[0].key);
      continue;
    }
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(d.listed ? kErrFileCorrupt : 0, list[0].code);
  }
  // The index pointing at another member's record.
  WriteFileBytes(lib_, pristine);
  {
    int32_t h = 0, status = 0;
    ASSERT_EQ(0, qBtOpen(DatabaseFileName(lib_, DbFile::kIndex), 12, h, status));
    const int32_t b_end = static_cast<int32_t>(pristine.size());
    ASSERT_EQ(0, qBtDelete(h, "A.TXT", status));
    ASSERT_EQ(0, qBtInsert(h, "A.TXT", b_end, status));
    ASSERT_EQ(0, qBtClose(h));
  }
  EXPECT_EQ(kErrFileCorrupt, Op(kMemberExtract, Out("A.TXT")));
  EXPECT_EQ((Members{{"A.TXT", "keep me"}}), Folder(dir_ + "out"));
  // Replacing it leaves B's record alone (it is not A's to mark).
  Add("A.TXT", "new a");
  EXPECT_EQ((Members{{"A.TXT", "new a"}, {"B.TXT", "b"}}), ReadLibrary(lib_).members);
}

TEST_F(MemberTest, AnAddThatWouldPassTheLargestDataFileIsRefused) {
  Add("A.TXT", "a");
  const int64_t room = 1000;
  const int64_t size = kMaxDataFileSize - room;
  std::error_code ec;
  stdfs::resize_file(lib_, static_cast<uintmax_t>(size), ec);
  if (ec) GTEST_SKIP() << "no room for a sparse 2 GiB file here";
  WriteFileBytes(Src("B.TXT"), std::string(static_cast<size_t>(room - kOverhead + 1), 'b'));
  EXPECT_EQ(kErrFileTooLarge, Op(kMemberAdd, Src("B.TXT")));
  EXPECT_EQ(size, static_cast<int64_t>(stdfs::file_size(lib_)));
  WriteFileBytes(Src("B.TXT"), std::string(static_cast<size_t>(room - kOverhead), 'b'));
  EXPECT_EQ(0, Op(kMemberAdd, Src("B.TXT")));
  EXPECT_EQ(kMaxDataFileSize, static_cast<int64_t>(stdfs::file_size(lib_)));
  std::remove(lib_.c_str());
}

// ---- every file call failing in turn -------------------------------------------

// What a folder holds, links not followed: each name with its kind and,
// for a file, its bytes, for a link, where it leads.
std::map<std::string, std::string> Describe(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const stdfs::file_status st = stdfs::symlink_status(e.path());
    if (stdfs::is_symlink(st)) {
      out[name] = "link to " + stdfs::read_symlink(e.path()).string();
    } else if (stdfs::is_directory(st)) {
      out[name] = "folder";
    } else {
      out[name] = "file " + ReadFileBytes(e.path().string());
    }
  }
  return out;
}

// An extract that may not replace leaves whatever has the member's name as
// it is, names it, and writes nothing; asked again with replace, it writes.
TEST_F(MemberTest, AnExtractThatMayNotReplaceLeavesWhatIsThere) {
  Add("A.TXT", "member a");
  const std::string target = Out("A.TXT");
  const std::string elsewhere = Scratch() + "ELSEWHERE";
  WriteFileBytes(elsewhere, "not to be written");
  const struct {
    const char* what;
    std::function<void()> make;
    bool replaceable;  // a second call with replace writes the member there
  } cases[] = {
      {"a file", [&] { WriteFileBytes(target, "mine"); }, true},
      {"a folder", [&] { stdfs::create_directory(target); }, false},
      {"a second name of another file",
       [&] {
         std::error_code ec;
         stdfs::create_hard_link(elsewhere, target, ec);
         if (ec) WriteFileBytes(target, "no hard links here");
       },
       true},
#ifndef _WIN32
      {"a link to another file", [&] { stdfs::create_symlink(elsewhere, target); }, true},
      {"a link that leads nowhere", [&] { stdfs::create_symlink(Scratch() + "NOTHING", target); },
       true},
#endif
  };
  const JobEnv env = InstalledJobEnv();
  MemberOptions keep;
  keep.replace = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(dir_ + "out");
    stdfs::create_directories(dir_ + "out");
    c.make();
    const auto before = Describe(dir_ + "out");
    const std::string outside = ReadFileBytes(elsewhere);
    std::string failed;
    EXPECT_EQ(kErrAlreadyExists, MemberOperation(env, lib_, target, kMemberExtract, &failed, keep));
    EXPECT_EQ(target, failed);
    EXPECT_EQ(before, Describe(dir_ + "out"));
    EXPECT_EQ(outside, ReadFileBytes(elsewhere));
    // The same through another spelling of the folder.
    EXPECT_EQ(kErrAlreadyExists,
              MemberOperation(env, lib_, dir_ + "out" + kSep + "." + kSep + "a.txt", kMemberExtract,
                              &failed, keep));
    EXPECT_EQ(before, Describe(dir_ + "out"));
    if (!c.replaceable) continue;
    // What the window does once the user has said to replace it.
    EXPECT_EQ(0, MemberOperation(env, lib_, target, kMemberExtract, &failed));
    EXPECT_EQ("", failed);
    EXPECT_EQ((Members{{"A.TXT", "member a"}}), Folder(dir_ + "out"));
  }
  stdfs::remove_all(dir_ + "out");
  stdfs::create_directories(dir_ + "out");
  EXPECT_EQ(0, MemberOperation(env, lib_, target, kMemberExtract, nullptr, keep));
  EXPECT_EQ((Members{{"A.TXT", "member a"}}), Folder(dir_ + "out"));
}

// Another program creates the member's file while the member is written:
// that file stays as it is, on a volume with links and on one without.
struct FileAppears final : WrappingFileSystem {
  FileAppears(const std::string& name, bool with_links)
      : WrappingFileSystem(PlatformFileSystem()), target(name), links(with_links) {}
  void Appear(const std::string& name) {
    if (name == target && !appeared) {
      appeared = true;
      WriteFileBytes(target, "written by another program");
    }
  }
  int32_t Link(const std::string& existing, const std::string& new_name) override {
    Appear(new_name);
    return links ? base_->Link(existing, new_name) : kErrInvalidFunction;
  }
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    if (access == OpenAccess::kCreateNew) Appear(name);
    return base_->Open(name, access, share, file);
  }
  std::string target;
  bool links;
  bool appeared = false;
};

TEST_F(MemberTest, AFileThatAppearsWhileTheMemberIsWrittenIsNotReplaced) {
  Add("A.TXT", "member a");
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "no links");
    stdfs::remove_all(dir_ + "out");
    stdfs::create_directories(dir_ + "out");
    FileAppears fs(Out("A.TXT"), links);
    JobEnv env = InstalledJobEnv();
    JobEnv mine{fs, env.display, env.prefix, env.status_text, env.low_space_batch};
    MemberOptions keep;
    keep.replace = false;
    std::string failed;
    EXPECT_EQ(kErrAlreadyExists,
              MemberOperation(mine, lib_, Out("A.TXT"), kMemberExtract, &failed, keep));
    EXPECT_TRUE(fs.appeared);
    EXPECT_EQ(Out("A.TXT"), failed);
    EXPECT_EQ((Members{{"A.TXT", "written by another program"}}), Folder(dir_ + "out"));
  }
}

// A plain database's records are not members: every library command says
// so before it changes anything. A library whose newest record is another
// program's is still a library.
TEST_F(MemberTest, ADatabaseThatIsNotALibraryIsRefusedAsOne) {
  WriteFileBytes(lib_, MakeRecord("a plain record", "REC1") +
                           MakeRecord("another plain record, longer than a header", "README.TXT"));
  std::string path = lib_;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  const std::string data = ReadFileBytes(lib_);
  const std::string index = ReadFileBytes(dir_ + "LIB001.I01");
  WriteFileBytes(Src("NEW.TXT"), "new");
  WriteFileBytes(Src("README.TXT"), "updated");
  const JobEnv env = InstalledJobEnv();
  const struct {
    int32_t operation;
    std::string member;
  } cases[] = {{kMemberAdd, Src("NEW.TXT")},
               {kMemberExtract, Out("README.TXT")},
               {kMemberDelete, "REC1"},
               {kMemberUpdate, Src("README.TXT")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    std::string failed;
    EXPECT_EQ(kErrNotLibrary, MemberOperation(env, lib_, c.member, c.operation, &failed));
    EXPECT_EQ(lib_, failed);
    EXPECT_EQ(kErrNotLibrary, Op(c.operation, c.member));
  }
  std::vector<MemberInfo> list;
  EXPECT_EQ(kErrNotLibrary, qBtMmList(lib_.c_str(), list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(kErrNotLibrary, qBtMmCheck(lib_.c_str()));
  EXPECT_EQ(data, ReadFileBytes(lib_));
  EXPECT_EQ(index, ReadFileBytes(dir_ + "LIB001.I01"));
  EXPECT_TRUE(Folder(dir_ + "out").empty());
  // Without its index it is still no library to re-index, and gets none.
  std::remove((dir_ + "LIB001.I01").c_str());
  EXPECT_EQ(kErrNotLibrary, CheckLibrary(env, lib_));
  EXPECT_FALSE(FileExists(dir_ + "LIB001.I01"));

  // A real library with another program's record after its members.
  std::remove(lib_.c_str());
  Add("A.TXT", "member a");
  WriteFileBytes(lib_, ReadFileBytes(lib_) + MakeRecord("not a member", "FOREIGN"));
  path = lib_;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("A.TXT", list[0].key);
  EXPECT_EQ(0, list[0].code);
  EXPECT_EQ("FOREIGN", list[1].key);
  EXPECT_EQ(kErrFileCorrupt, list[1].code);
  EXPECT_EQ(kErrFileCorrupt, Op(kMemberExtract, Out("FOREIGN")));
}

// A name too long is named: the member whose name passes 12 characters, or
// the text that passes 255 bytes.
TEST_F(MemberTest, ANameTooLongIsTheOneNamed) {
  Add("A.TXT", "a");
  const std::string long_name = "ABCDEFGH.TXTX";
  const std::string long_path = dir_ + std::string(300, 'p');
  const JobEnv env = InstalledJobEnv();
  const struct {
    std::string library;
    int32_t operation;
    std::string member;
    std::string named;
  } cases[] = {
      {lib_, kMemberAdd, Src(long_name), Src(long_name)},
      {lib_, kMemberExtract, Out(long_name), Out(long_name)},
      {lib_, kMemberDelete, long_name, long_name},
      {lib_, kMemberUpdate, Src(long_name), Src(long_name)},
      {lib_, kMemberExtract, long_path, long_path},
      {long_path, kMemberDelete, "A.TXT", long_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    std::string failed;
    EXPECT_EQ(kErrFilenameTooLong, MemberOperation(env, c.library, c.member, c.operation, &failed));
    EXPECT_EQ(c.named, failed);
  }
}

// A member operation out of space can tell what it needed and what the
// disk had.
TEST_F(MemberTest, AnOperationOutOfSpaceTellsTheSpaceNeeded) {
  Add("A.TXT", std::string(30000, 'a'));
  WriteFileBytes(Src("B.TXT"), std::string(20000, 'b'));
  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  fs.free_space = 5000;
  fs.FailFrom(FaultOp::kWrite, 1, kErrDiskFull);
  const JobEnv env = InstalledJobEnv();
  const struct {
    int32_t operation;
    std::string member;
    uint64_t at_least;
    std::string disk;
  } cases[] = {{kMemberAdd, Src("B.TXT"), 20000 + kOverhead, lib_},
               {kMemberExtract, Out("A.TXT"), 30000, dir_ + "out" + kSep}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(kErrDiskFull, MemberOperation(env, lib_, c.member, c.operation, nullptr));
    const MemberSpace space = MemberSpaceNeeded(env, lib_, c.member, c.operation);
    EXPECT_GE(space.needed, c.at_least);
    EXPECT_LT(space.needed, c.at_least + 10000);
    EXPECT_EQ(5000u, space.free);
    EXPECT_EQ(c.disk, space.disk);
  }
}

struct FaultKind {
  const char* name;
  FaultOp op;
  int32_t code;
};

const FaultKind kFaultKinds[] = {
    {"Open", FaultOp::kOpen, kErrAccessDenied},     {"Read", FaultOp::kRead, kErrReadFault},
    {"Write", FaultOp::kWrite, kErrDiskFull},       {"Cut", FaultOp::kCut, kErrAccessDenied},
    {"Sync", FaultOp::kSync, kErrWriteFault},       {"Rename", FaultOp::kRename, kErrAccessDenied},
    {"Remove", FaultOp::kRemove, kErrAccessDenied}, {"Time", FaultOp::kTime, kErrAccessDenied},
};

struct Scenario {
  const char* name;
  int32_t op;
  const char* file;  // in src/ (out/ for extract)
  bool empty_library;
  // The kinds of call it must make (so that failing them is no empty test).
  std::set<FaultOp> makes;
};

// An operation that changes the library also writes (renames into place)
// and removes its journal.
const std::set<FaultOp> kPutCalls = {FaultOp::kOpen, FaultOp::kRead,   FaultOp::kWrite,
                                     FaultOp::kSync, FaultOp::kRename, FaultOp::kRemove,
                                     FaultOp::kTime};
const Scenario kScenarios[] = {
    {"AddNew", kMemberAdd, "D.TXT", false, kPutCalls},
    {"AddReplacing", kMemberAdd, "B.TXT", false, kPutCalls},
    {"Update", kMemberUpdate, "C.TXT", false, kPutCalls},
    {"Delete",
     kMemberDelete,
     "A.TXT",
     false,
     {FaultOp::kOpen, FaultOp::kRead, FaultOp::kWrite, FaultOp::kSync, FaultOp::kRename,
      FaultOp::kRemove}},
    {"Extract",
     kMemberExtract,
     "B.TXT",
     false,
     {FaultOp::kOpen, FaultOp::kRead, FaultOp::kWrite, FaultOp::kSync, FaultOp::kRename,
      FaultOp::kTime}},
    {"AddFirst", kMemberAdd, "D.TXT", true, kPutCalls},
};

void PrintTo(const FaultKind& f, std::ostream* os) { *os << f.name; }
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class MemberFaults : public MemberTest,
                     public ::testing::WithParamInterface<std::tuple<Scenario, FaultKind>> {};

TEST_P(MemberFaults, EveryFailureLeavesTheOldOrTheNewMembers) {
  const Scenario sc = std::get<0>(GetParam());
  const FaultKind fault = std::get<1>(GetParam());
  // B spans two copy chunks.
  const Members old_members =
      sc.empty_library
          ? Members{}
          : Members{{"A.TXT", "a-old"}, {"B.TXT", std::string(1500000, 'b')}, {"C.TXT", "c-old"}};
  Members new_members = old_members;
  switch (sc.op) {
    case kMemberAdd:
    case kMemberUpdate:
      new_members[sc.file] = std::string("new ") + sc.file;
      break;
    case kMemberDelete:
      new_members.erase(sc.file);
      break;
    default:
      break;
  }
  const std::string stale = "stale target";
  const std::string member = sc.op == kMemberExtract  ? Out(sc.file)
                             : sc.op == kMemberDelete ? std::string(sc.file)
                                                      : Src(sc.file);

  FaultFileSystem fs;
  FileSystemGuard guard(&fs);
  // Every call of the kind fails once, also after a failure that the code
  // gets past; the run where nothing fired ends the test.
  bool ran_through = false;
  int fired = 0;
  for (int n = 1; n <= 200 && !ran_through; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    fs.Reset();
    std::remove(lib_.c_str());
    std::remove(DatabaseFileName(lib_, DbFile::kIndex).c_str());
    for (const auto& [key, content] : old_members) Add(key, content);
    WriteFileBytes(Src(sc.file), std::string("new ") + sc.file);
    WriteFileBytes(Out("B.TXT"), stale);

    fs.FailNth(fault.op, n, fault.code);
    const int32_t rc = Op(sc.op, member);
    ran_through = !fs.Fired();
    fired += fs.Fired() ? 1 : 0;
    fs.Reset();
    if (ran_through) {
      EXPECT_EQ(0, rc);
    }

    const View v = ReadLibrary(lib_);
    EXPECT_TRUE(v.faults.empty()) << (v.faults.empty() ? "" : v.faults[0]);
    const Members target = Folder(dir_ + "out");
    if (rc == 0) {
      EXPECT_EQ(0, v.index_code);
      EXPECT_EQ(new_members, v.members);
      EXPECT_EQ(0, v.live_unindexed);
      if (sc.op == kMemberExtract) {
        EXPECT_EQ((Members{{"B.TXT", old_members.at("B.TXT")}}), target);
      }
    } else {
      EXPECT_EQ(fault.code, rc);
      if (v.index_code == 0) {
        EXPECT_TRUE(v.members == old_members || v.members == new_members);
      } else {
        EXPECT_EQ(kErrFileCorrupt, v.index_code);  // half-changed: re-index it
      }
      if (sc.op == kMemberExtract) {
        EXPECT_EQ((Members{{"B.TXT", stale}}), target);
      }
    }
    if (!FileExists(lib_)) {
      EXPECT_TRUE(sc.empty_library && rc != 0);
      continue;
    }
    const Members rebuilt = AfterJob(lib_, kModeRebuild, Scratch());
    const Members reindexed = AfterJob(lib_, kModeReindex, Scratch());
    EXPECT_EQ(rebuilt, reindexed);
    EXPECT_TRUE(rebuilt == old_members || rebuilt == new_members);
    // Whatever failed, the index stands for what a rebuild keeps.
    if (v.index_code == 0) {
      EXPECT_EQ(v.members, rebuilt);
    }
  }
  EXPECT_TRUE(ran_through);
  EXPECT_EQ(sc.makes.count(fault.op) != 0, fired > 0) << fired << " calls failed";
}

INSTANTIATE_TEST_SUITE_P(AllCalls, MemberFaults,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kFaultKinds)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  std::get<1>(p.param).name;
                         });

}  // namespace
