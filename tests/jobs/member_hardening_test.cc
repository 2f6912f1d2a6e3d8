// Library members tried the way an adversary would: names that lead to the
// library's own files, an index that is missing or damaged, files that are
// not plain files, times at and past the ends of what a member keeps, names
// given in another case, and the command line killed at every step of add,
// update and delete.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/errtext.h"
#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "tests/support/faultfs.h"
#include "tests/support/jobfixture.h"
#include "tests/support/process.h"
#include "tests/support/testutil.h"
#include "tests/support/wrapfs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace stdfs = std::filesystem;

using Members = std::map<std::string, std::string>;  // name -> content

const char kSep = static_cast<char>(stdfs::path::preferred_separator);
const std::string kS(1, kSep);
constexpr int64_t kHeader = 48;  // the member header (jobs/member.cc)
// The ends of the times a member keeps: 1601-01-01 00:00:00 and
// 9999-12-31 23:59:59.9999999 UTC.
constexpr int64_t kEarliest = 0;
constexpr int64_t kLatest = 2650467743999999999;
// 2020-02-29 12:34:56.1234567 UTC.
constexpr int64_t kLeapDay = 132274532961234567;

// The plain files of a folder, name -> content.
Members Folder(const std::string& dir) {
  Members out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = ReadFileBytes(e.path().string());
  }
  return out;
}

// Names in a folder that an extract's temporary file would have.
std::string Temporaries(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (AsciiUpper(name).find(".TMP") != std::string::npos) out += name + " ";
  }
  return out;
}

// A member record made by hand: header (modified as given), content,
// trailer.
std::string HandMadeMember(const std::string& name, const std::string& content, int64_t modified) {
  unsigned char h[kHeader] = {};
  const unsigned char magic[4] = {0x51, 0x4D, 0x42, 0x1A};
  std::memcpy(h, magic, 4);
  PutLe(h + 4, 1, 2);
  PutLe(h + 6, kHeader, 2);
  PutLe(h + 8, content.size(), 4);
  PutLe(h + 12, static_cast<uint64_t>(modified), 8);
  PutLe(h + 20, Crc32(0, reinterpret_cast<const unsigned char*>(content.data()), content.size()),
        4);
  h[24] = static_cast<unsigned char>(name.size());
  std::memcpy(h + 25, name.data(), name.size());
  PutLe(h + 44, Crc32(0, h, 44), 4);
  return MakeRecord(std::string(reinterpret_cast<char*>(h), kHeader) + content, AsciiUpper(name));
}

// ---- file systems that show one thing differently ------------------------------

// Passes every call on to the platform's file system.
struct ForwardingFileSystem : WrappingFileSystem {
  ForwardingFileSystem() : WrappingFileSystem(PlatformFileSystem()) {}
};

// Every file opened tells the modification time given.
struct FileTimeFileSystem final : ForwardingFileSystem {
  struct TimedFile final : RawFile {
    TimedFile(RawFile* f, int64_t t) : file(f), time(t) {}
    int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
      return file->ReadAt(offset, buf, n, got);
    }
    int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
      return file->WriteAt(offset, buf, n);
    }
    int32_t Size(int64_t* size) override { return file->Size(size); }
    int32_t Truncate(int64_t size) override { return file->Truncate(size); }
    int32_t Sync() override { return file->Sync(); }
    int32_t ModifiedTime(int64_t* t) override {
      *t = time;
      return kErrOk;
    }
    int32_t SetModifiedTime(int64_t t) override { return file->SetModifiedTime(t); }
    int32_t Identity(FileId* id) override { return file->Identity(id); }
    std::unique_ptr<RawFile> file;
    int64_t time;
  };
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    int32_t rc = base_->Open(name, access, share, file);
    if (rc == kErrOk) *file = new TimedFile(*file, time);
    return rc;
  }
  int64_t time = 0;
};

// A volume that ignores case: the real name of a file is spelt as the
// folder spells it, whatever case the name was given in.
struct CaseBlindFileSystem final : ForwardingFileSystem {
  int32_t RealName(const std::string& name, std::string* real) override {
    const size_t cut = name.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string(".") : name.substr(0, cut);
    const std::string last = name.substr(cut == std::string::npos ? 0 : cut + 1);
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) {
      const std::string entry = e.path().filename().string();
      if (AsciiUpper(entry) == AsciiUpper(last)) {
        return base_->RealName(folder + kS + entry, real);
      }
    }
    return base_->RealName(name, real);
  }
};

// ---- the fixture -----------------------------------------------------------------

class MemberHardening : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
    for (const char* sub : {"src", "out", "sub", "scratch"}) MakeDir(dir_ + sub);
    lib_ = dir_ + "LIB001.B01";
    index_ = dir_ + "LIB001.I01";
    SetJobDisplay(&display_);
    InstalledJobSettings().lock_retry_pause_ms = 0;
  }
  void TearDown() override {
    InstalledJobSettings().lock_retry_pause_ms = 300;
    SetJobDisplay(nullptr);
    cwd_.reset();
  }
  std::string Src(const std::string& name) const { return dir_ + "src" + kS + name; }
  std::string Out(const std::string& name) const { return dir_ + "out" + kS + name; }
  int32_t Op(int32_t op, const std::string& member) const {
    return qBtMmLib(lib_.c_str(), member.c_str(), op);
  }
  void Add(const std::string& name, const std::string& content) {
    WriteFileBytes(Src(name), content);
    ASSERT_EQ(0, Op(kMemberAdd, Src(name))) << name;
  }
  // The members as qBtMmList lists them and extract writes them out (under
  // their stored names), into a scratch folder emptied first.
  Members Listed(int32_t* code = nullptr) {
    std::vector<MemberInfo> list;
    const int32_t rc = qBtMmList(lib_.c_str(), list);
    if (code) *code = rc;
    const std::string scratch = dir_ + "scratch" + kS;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(scratch, ec)) stdfs::remove(e.path(), ec);
    for (const MemberInfo& m : list) {
      EXPECT_EQ(0, m.code) << m.key;
      EXPECT_EQ(0, Op(kMemberExtract, scratch + m.key)) << m.key;
    }
    Members out = Folder(scratch);
    EXPECT_EQ(list.size(), out.size());
    return out;
  }
  int RunCli(const std::vector<std::string>& args, std::string* out, std::string* err) {
    CliRunner cli;
    const int rc = cli.Run(args);
    *out = cli.out_.str();
    *err = cli.err_.str();
    return rc;
  }

  std::string dir_, lib_, index_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  JobTexts texts_;
  RecordingDisplay display_;
};

// ---- the library's own files -----------------------------------------------------

// Whatever name reaches the library's data file or index (or the journal or
// salvage file beside them), an extract does not write there and an add or
// update does not read from there: code 5, and both files stay as they were.
TEST_F(MemberHardening, NoNameLeadsToTheLibrarysOwnFiles) {
  for (const char* name :
       {"LIB001.B01", "LIB001.I01", "LIB001.J01", "LIB001.S01", "A.TXT", "LINKED.TXT"}) {
    Add(name, std::string("the member ") + name);
  }
  FileSystem* fs = CurrentFileSystem();

  // Names an extract would write: the folder and the member's stored name.
  std::vector<std::string> written = {
      "LIB001.B01",
      "." + kS + "LIB001.B01",
      "sub" + kS + ".." + kS + "LIB001.B01",
      dir_ + kS + "LIB001.B01",
      dir_ + "." + kS + "LIB001.B01",
      dir_ + "sub" + kS + ".." + kS + "LIB001.B01",
      "lib001.b01",
      "." + kS + "LIB001.I01",
      "sub" + kS + ".." + kS + "LIB001.I01",
      dir_ + kS + kS + "LIB001.I01",
      "LIB001.J01",  // the journal and salvage file, which do not exist yet
      "sub" + kS + ".." + kS + "LIB001.S01",
  };
  // Names an add or update would read.
  std::vector<std::string> read = {
      "." + kS + "LIB001.B01",
      "sub" + kS + ".." + kS + "LIB001.B01",
      dir_ + kS + "LIB001.B01",
      "." + kS + "LIB001.I01",
      dir_ + "sub" + kS + ".." + kS + "LIB001.I01",
  };
#ifdef _WIN32
  written.push_back(dir_ + "sub/../LIB001.B01");
  read.push_back("./lib001.b01");
#endif
  // A second name of the data file itself.
  const int32_t linked = fs->Link(lib_, Out("A.TXT"));
  if (linked == kErrOk) {
    written.push_back(Out("A.TXT"));
    read.push_back(Out("A.TXT"));
  } else {
    EXPECT_EQ(kErrInvalidFunction, linked);
  }
#ifndef _WIN32
  // Links: a folder that leads to the library's, files that lead to its two.
  ASSERT_EQ(0, symlink(dir_.c_str(), (dir_ + "link").c_str()));
  ASSERT_EQ(0, symlink(lib_.c_str(), Out("L.TXT").c_str()));
  ASSERT_EQ(0, symlink(index_.c_str(), Src("I.TXT").c_str()));
  ASSERT_EQ(0, symlink(lib_.c_str(), Out("LINKED.TXT").c_str()));
  written.insert(written.end(), {"link/LIB001.B01", "link/LIB001.I01", dir_ + "link//LIB001.B01",
                                 Out("LINKED.TXT")});
  read.insert(read.end(), {"link/LIB001.B01", "link/./LIB001.I01", Out("L.TXT"), Src("I.TXT")});
#endif
  const std::string after_links = ReadFileBytes(lib_), index_after_links = ReadFileBytes(index_);
  for (const std::string& name : written) {
    SCOPED_TRACE("extract " + name);
    EXPECT_EQ(kErrAccessDenied, Op(kMemberExtract, name));
    EXPECT_TRUE(after_links == ReadFileBytes(lib_)) << "the data file changed";
    EXPECT_TRUE(index_after_links == ReadFileBytes(index_)) << "the index changed";
    EXPECT_EQ("", Temporaries(dir_) + Temporaries(dir_ + "out"));
  }
  for (const std::string& name : read) {
    SCOPED_TRACE("add and update " + name);
    EXPECT_EQ(kErrAccessDenied, Op(kMemberAdd, name));
    EXPECT_EQ(kErrAccessDenied, Op(kMemberUpdate, name));
    EXPECT_TRUE(after_links == ReadFileBytes(lib_)) << "the data file changed";
    EXPECT_TRUE(index_after_links == ReadFileBytes(index_)) << "the index changed";
  }
  // Elsewhere the members come out as any member does.
  for (const char* name : {"LIB001.B01", "LIB001.I01", "LIB001.J01", "LIB001.S01"}) {
    EXPECT_EQ(0, Op(kMemberExtract, dir_ + "sub" + kS + name)) << name;
    EXPECT_EQ(std::string("the member ") + name, ReadFileBytes(dir_ + "sub" + kS + name));
  }
}

// ---- an index to re-index -----------------------------------------------------------

// An index that is missing, empty or damaged while the data file holds
// members: every operation and the list give 9997 and change nothing, the
// command line says to re-index, and a re-index gives the members back.
TEST_F(MemberHardening, AMissingOrDamagedIndexIsReindexedFirst) {
  Add("A.TXT", "alpha");
  Add("B.TXT", "beta");
  const std::string data = ReadFileBytes(lib_), good = ReadFileBytes(index_);
  const Members members = {{"A.TXT", "alpha"}, {"B.TXT", "beta"}};
  std::string foreign;
  {
    const std::string other = dir_ + "scratch" + kS + "OTHER.I01";
    int32_t h = 0, status = 0;
    ASSERT_EQ(0, qBtOpen(other, 8, h, status));
    const int32_t value = 70;
    ASSERT_EQ(0, qBtInsert(h, "A.TXT", value, status));
    ASSERT_EQ(0, qBtClose(h));
    foreign = ReadFileBytes(other);
    std::remove(other.c_str());
  }
  const struct {
    const char* what;
    bool exists;
    std::string bytes;
  } states[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"garbage", true, std::string(4096, 'x')},
      {"cut short", true, good.substr(0, good.size() / 2)},
      {"of another key length", true, foreign},
  };
  WriteFileBytes(Src("A.TXT"), "new alpha");
  WriteFileBytes(Src("C.TXT"), "gamma");
  for (const auto& st : states) {
    SCOPED_TRACE(st.what);
    WriteFileBytes(lib_, data);
    std::remove(index_.c_str());
    if (st.exists) WriteFileBytes(index_, st.bytes);
    const struct {
      int32_t op;
      std::string member;
    } ops[] = {{kMemberAdd, Src("C.TXT")},    {kMemberAdd, Src("A.TXT")},
               {kMemberUpdate, Src("A.TXT")}, {kMemberExtract, Out("A.TXT")},
               {kMemberDelete, "A.TXT"},      {kMemberDelete, "C.TXT"}};
    for (const auto& o : ops) {
      EXPECT_EQ(kErrLibraryIndex, Op(o.op, o.member)) << o.op << " " << o.member;
    }
    std::vector<MemberInfo> list;
    EXPECT_EQ(kErrLibraryIndex, qBtMmList(lib_.c_str(), list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(kErrLibraryIndex, qBtMmCheck(lib_.c_str()));
    std::string out, err;
    EXPECT_EQ(1, RunCli({"list", lib_}, &out, &err));
    EXPECT_EQ("", out);
    EXPECT_NE(std::string::npos, err.find("code 9997")) << err;
    EXPECT_NE(std::string::npos, err.find("reindex " + lib_)) << err;
    EXPECT_EQ(1, RunCli({"add", lib_, Src("C.TXT")}, &out, &err));
    EXPECT_NE(std::string::npos, err.find("re-index the library")) << err;
    // Nothing changed, and no empty index took the missing one's place.
    EXPECT_TRUE(data == ReadFileBytes(lib_)) << "the data file changed";
    EXPECT_EQ(st.exists, FileExists(index_));
    if (st.exists) {
      EXPECT_TRUE(st.bytes == ReadFileBytes(index_)) << "the index changed";
    }
    EXPECT_TRUE(Folder(dir_ + "out").empty());

    std::string path = lib_;
    ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
    EXPECT_EQ(members, Listed());
  }
  EXPECT_NE(std::string::npos, QrnCodeText(kErrLibraryIndex).find("re-index the library"));
}

// A library is made only where neither of its files is; an empty data file
// without an index is an empty library.
TEST_F(MemberHardening, ANewLibraryOnlyWhereNeitherFileIs) {
  WriteFileBytes(Src("A.TXT"), "alpha");
  // An index whose data file is missing may name the records of a data file
  // that was moved away: it stays, and no data file is made.
  {
    int32_t h = 0, status = 0;
    ASSERT_EQ(0, qBtOpen(index_, 12, h, status));
    const int32_t value = 70;
    ASSERT_EQ(0, qBtInsert(h, "Z.TXT", value, status));
    ASSERT_EQ(0, qBtClose(h));
  }
  const std::string index = ReadFileBytes(index_);
  EXPECT_EQ(kErrFileNotFound, Op(kMemberAdd, Src("A.TXT")));
  EXPECT_FALSE(FileExists(lib_));
  EXPECT_EQ(index, ReadFileBytes(index_));
  std::vector<MemberInfo> list;
  EXPECT_EQ(kErrFileNotFound, qBtMmList(lib_.c_str(), list));
  EXPECT_EQ(kErrFileNotFound, qBtMmCheck(lib_.c_str()));

  // An empty data file without an index: an empty library.
  std::remove(index_.c_str());
  WriteFileBytes(lib_, "");
  EXPECT_EQ(Members{}, Listed());
  ASSERT_EQ(0, Op(kMemberAdd, Src("A.TXT")));
  EXPECT_EQ((Members{{"A.TXT", "alpha"}}), Listed());

  // Neither file: add makes both.
  std::remove(lib_.c_str());
  std::remove(index_.c_str());
  ASSERT_EQ(0, Op(kMemberAdd, Src("A.TXT")));
  EXPECT_EQ((Members{{"A.TXT", "alpha"}}), Listed());
}

// ---- only plain files ---------------------------------------------------------------

TEST_F(MemberHardening, OnlyPlainFilesBecomeMembers) {
  Add("KEEP.TXT", "kept");
  const std::string data = ReadFileBytes(lib_);
  MakeDir(Src("FOLDER.X"));
  std::vector<std::string> refused = {Src("FOLDER.X")};
#ifndef _WIN32
  ASSERT_EQ(0, mkfifo(Src("PIPE").c_str(), 0600));
  ASSERT_EQ(0, symlink(Src("PIPE").c_str(), Src("TOPIPE").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", Src("DEVICE").c_str()));
  refused.insert(refused.end(), {Src("PIPE"), Src("TOPIPE"), Src("DEVICE"), "/dev/null"});
  const std::string socket_name = Src("SOCKET");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (socket_name.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    refused.push_back(socket_name);
  }
#endif
  for (const std::string& name : refused) {
    for (int32_t op : {kMemberAdd, kMemberUpdate}) {
      SCOPED_TRACE(name + (op == kMemberAdd ? " add" : " update"));
      // Nothing may wait on the file: a pipe without a writer would.
      auto done = std::async(std::launch::async, [&] { return Op(op, name); });
      if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
#ifndef _WIN32
        const int writer = open(Src("PIPE").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
#endif
        ADD_FAILURE() << "the operation waits on the file";
      }
      EXPECT_EQ(kErrAccessDenied, done.get());
      EXPECT_TRUE(data == ReadFileBytes(lib_)) << "the data file changed";
    }
  }
#ifndef _WIN32
  close(sock);
  // A link to a plain file is followed; the member keeps the link's name.
  WriteFileBytes(Src("target.dat"), "through a link");
  ASSERT_EQ(0, symlink(Src("target.dat").c_str(), Src("Link.TXT").c_str()));
  ASSERT_EQ(0, Op(kMemberAdd, Src("Link.TXT")));
  EXPECT_EQ((Members{{"KEEP.TXT", "kept"}, {"Link.TXT", "through a link"}}), Listed());
#endif
}

// ---- times ----------------------------------------------------------------------------

// A file time outside what a member keeps is stored as the nearer end, and
// listed and given back so.
TEST_F(MemberHardening, FileTimesAreKeptWithinTheMembersRange) {
  const struct {
    int64_t file, kept;
  } cases[] = {{INT64_MIN, kEarliest}, {-1, kEarliest},      {kEarliest, kEarliest},
               {kLeapDay, kLeapDay},   {kLatest, kLatest},   {kLatest + 1, kLatest},
               {INT64_MAX, kLatest},   {-kLatest, kEarliest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFileBytes(Src("T.TXT"), "timed");
    {
      FileTimeFileSystem fs;
      fs.time = c.file;
      FileSystemGuard guard(&fs);
      ASSERT_EQ(0, Op(kMemberAdd, Src("T.TXT")));
    }
    std::vector<MemberInfo> list;
    ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(c.kept, list[0].modified);
    ASSERT_EQ(0, Op(kMemberExtract, Out("T.TXT")));
    EXPECT_EQ("timed", ReadFileBytes(Out("T.TXT")));
    if (c.kept == kLeapDay) {
      EXPECT_EQ(kLeapDay, FileTimeOf(Out("T.TXT")));
    }
    EXPECT_EQ("", Temporaries(dir_ + "out"));
  }
}

// Records another program wrote with any time at all: listed at the nearer
// end of the range, written out without a failure or a temporary file left.
TEST_F(MemberHardening, StoredTimesOutsideTheRangeAreReadAtItsEnds) {
  const struct {
    const char* name;
    int64_t stored, kept;
    const char* shown;
  } cases[] = {
      {"MIN.TXT", INT64_MIN, kEarliest, "1601-01-01 00:00:00"},
      {"NEG.TXT", -1, kEarliest, "1601-01-01 00:00:00"},
      {"PAST.TXT", kLatest + 1, kLatest, "9999-12-31 23:59:59"},
      {"MAX.TXT", INT64_MAX, kLatest, "9999-12-31 23:59:59"},
      {"LEAP.TXT", kLeapDay, kLeapDay, "2020-02-29 12:34:56"},
  };
  std::string data;
  for (const auto& c : cases) data += HandMadeMember(c.name, c.name, c.stored);
  WriteFileBytes(lib_, data);
  std::string path = lib_;
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  std::vector<MemberInfo> list;
  ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
  std::map<std::string, int64_t> times;
  for (const MemberInfo& m : list) times[m.key] = m.modified;
  std::string out, err;
  ASSERT_EQ(0, RunCli({"list", lib_}, &out, &err)) << err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kept, times[c.name]);
    EXPECT_NE(std::string::npos, out.find(std::string(c.name) + "\t" +
                                          std::to_string(std::strlen(c.name)) + "\t" + c.shown))
        << out;
    EXPECT_EQ(0, Op(kMemberExtract, Out(c.name)));
    EXPECT_EQ(c.name, ReadFileBytes(Out(c.name)));
    EXPECT_EQ("", Temporaries(dir_ + "out"));
  }
}

#ifndef _WIN32
// A file whose time lies 10^12 seconds before or after 1970 (a volume that
// keeps 64-bit times holds such a file) is added with the nearer end of the
// range. The command line runs in a process of its own, so that a fault in
// it fails this test alone.
TEST_F(MemberHardening, FileTimesFarOutsideTheRangeAreAddedAtItsEnds) {
  const std::string shm = "/dev/shm/";
  if (!stdfs::is_directory(shm)) GTEST_SKIP() << "no volume here keeps such times";
  const std::string folder = shm + "qrn-times-" + std::to_string(getpid()) + "/";
  MakeDir(folder.substr(0, folder.size() - 1));
  struct Gone {
    std::string folder;
    ~Gone() {
      std::error_code ec;
      stdfs::remove_all(folder, ec);
    }
  } gone{folder};
  const std::string hold = ProgramBeside("qrnhold");
  ASSERT_TRUE(FileExists(hold)) << hold;
  const struct {
    const char* name;
    int64_t seconds, kept;
  } cases[] = {{"LATE.TXT", 1000000000000, kLatest}, {"EARLY.TXT", -1000000000000, kEarliest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + c.name;
    WriteFileBytes(file, c.name);
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(c.seconds);
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    struct stat st = {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    if (st.st_mtim.tv_sec != c.seconds) {
      std::remove(file.c_str());
      GTEST_SKIP() << "this volume does not keep such times";
    }
    ChildProcess child;
    ASSERT_TRUE(
        child.Start(hold, {"none", "0", dir_ + "scratch", "add", lib_, file}, dir_ + "child.txt"));
    EXPECT_EQ(0, child.Wait(60000)) << ReadFileBytes(dir_ + "child.txt");
    std::remove(file.c_str());
    std::vector<MemberInfo> list;
    ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
    bool found = false;
    for (const MemberInfo& m : list) {
      if (m.key != c.name) continue;
      found = true;
      EXPECT_EQ(c.kept, m.modified);
    }
    EXPECT_TRUE(found);
  }
}
#endif

// ---- names as the disk spells them --------------------------------------------------

// On a volume that ignores case, a file found by a name in another case (the
// picker hands names back in small letters) is stored under its own name.
TEST_F(MemberHardening, TheStoredNameIsTheFilesOwnName) {
  WriteFileBytes(Src("ReadMe.TXT"), "read me");
  {
    CaseBlindFileSystem fs;
    FileSystemGuard guard(&fs);
    ASSERT_EQ(0, Op(kMemberAdd, Src("readme.txt")));
  }
  EXPECT_EQ((Members{{"ReadMe.TXT", "read me"}}), Listed());
  std::vector<MemberInfo> list;
  ASSERT_EQ(0, qBtMmList(lib_.c_str(), list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("README.TXT", list[0].key);
  // An update finds the file the same way.
  WriteFileBytes(Out("ReadMe.Txt"), "read me again");
  {
    CaseBlindFileSystem fs;
    FileSystemGuard guard(&fs);
    ASSERT_EQ(0, Op(kMemberUpdate, Out("README.TXT")));
  }
  EXPECT_EQ((Members{{"ReadMe.Txt", "read me again"}}), Listed());

  // And on this platform's own volume, when it ignores case.
  if (!FileExists(Src("README.TXT"))) return;
  WriteFileBytes(Src("MixedCase.Md"), "mixed");
  ASSERT_EQ(0, Op(kMemberAdd, Src("mixedcase.md")));
  ASSERT_EQ(0, Op(kMemberExtract, Out("MIXEDCASE.MD")));
  Members out = Folder(dir_ + "out");
  EXPECT_EQ(1u, out.count("MixedCase.Md"));
  EXPECT_EQ(0u, out.count("mixedcase.md"));
  EXPECT_EQ(0u, out.count("MIXEDCASE.MD"));
}

// ---- killed at every step -------------------------------------------------------------

struct Step {
  std::string kind;
  int n = 0;
  std::string name;
};

std::vector<Step> ReadSteps(const std::string& list_file) {
  std::vector<Step> out;
  std::istringstream in(ReadFileBytes(list_file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    Step s;
    s.kind = line.substr(0, a);
    s.n = std::atoi(line.substr(a + 1, b - a - 1).c_str());
    s.name = line.substr(b + 1);
    out.push_back(s);
  }
  return out;
}

// The members of a data file as a rebuild finds them: each key's last live
// record, its content after the member header.
Members DataView(const std::string& data) {
  Members out;
  std::set<std::string> seen;
  for (const WalkedRecord& r : WalkRecords(data)) {
    if (IsDeletedKey(r.key) || !seen.insert(r.key).second) continue;
    if (r.bytes.size() < static_cast<size_t>(kHeader + kTrailerSize)) continue;
    out[r.key] = r.bytes.substr(kHeader, r.bytes.size() - kHeader - kTrailerSize);
  }
  return out;
}

class MemberKill : public MemberHardening {
 protected:
  void SetUp() override {
    MemberHardening::SetUp();
    hold_ = ProgramBeside("qrnhold");
    ASSERT_TRUE(FileExists(hold_)) << hold_;
    sig_ = dir_ + "sig";
    MakeDir(sig_);
  }

  // The library every run starts from: A, B, C, and an older live copy of D
  // before its newest.
  void MakeLibrary() {
    Add("A.TXT", "alpha");
    Add("B.TXT", std::string(300000, 'b'));
    Add("C.TXT", "gamma");
    Add("D.TXT", "delta, first");
    Add("D.TXT", "delta");
    std::string data = ReadFileBytes(lib_);
    // D's first record ends where the second D begins: give it its key back.
    const std::vector<FixtureRecord> recs = RecordsFromEnd(data);
    const size_t first_d_end = data.size() - recs[0].bytes.size();
    ASSERT_EQ(kDeletedKeyByte, static_cast<unsigned char>(data[first_d_end - 18]));
    data[first_d_end - 18] = 'D';
    WriteFileBytes(lib_, data);
    data_ = data;
    index_bytes_ = ReadFileBytes(index_);
  }
  void Reset() {
    WriteFileBytes(lib_, data_);
    WriteFileBytes(index_, index_bytes_);
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(sig_, ec)) stdfs::remove(e.path(), ec);
    for (const auto& e : stdfs::directory_iterator(dir_, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name != "LIB001.B01" && name != "LIB001.I01") {
        stdfs::remove(e.path(), ec);
      }
    }
  }

  // The members every view agrees on; "" in *why when they do.
  Members Agreed(std::string* why) {
    std::ostringstream wrong;
    // The next command of the library, whatever it is, finishes or takes
    // back what the killed one left (an index left half-changed included).
    {
      std::vector<MemberInfo> list;
      const int32_t rc = qBtMmList(lib_.c_str(), list);
      if (rc != 0) wrong << "the list after it gave " << rc << "; ";
    }
    int32_t code = 0;
    ReadIndex(index_, &code);
    if (code != 0) wrong << "the index is left half-changed; ";
    if (FileExists(JournalName(lib_))) wrong << "the journal is left; ";
    const Members data = DataView(ReadFileBytes(lib_));
    int32_t list_code = 0;
    const Members listed = Listed(&list_code);
    if (list_code != 0) wrong << "list code " << list_code << "; ";
    Members keyed;
    for (const auto& [name, content] : listed) keyed[AsciiUpper(name)] = content;
    if (keyed != data) wrong << "the index and the data file differ; ";
    for (int32_t mode : {kModeRebuild, kModeReindex}) {
      const std::string copy = dir_ + "scratch" + kS + "COPY.B01";
      WriteFileBytes(copy, ReadFileBytes(lib_));
      std::remove(DatabaseFileName(copy, DbFile::kIndex).c_str());
      std::string path = copy;
      if (RebuildJob(path, mode, 0) != 0) wrong << "job " << mode << " failed; ";
      std::vector<MemberInfo> list;
      qBtMmList(copy.c_str(), list);
      std::set<std::string> keys, want;
      for (const MemberInfo& m : list) keys.insert(m.key);
      for (const auto& [key, content] : data) want.insert(key);
      if (keys != want) wrong << "job " << mode << " keeps other members; ";
      std::remove(copy.c_str());
      std::remove(DatabaseFileName(copy, DbFile::kIndex).c_str());
    }
    *why = wrong.str();
    return keyed;
  }

  // Kills the command line before each of its file calls in turn; each time
  // the views agree on the old members or the new ones, and the same
  // command run again gives the new ones.
  void KillAtEachStep(const std::vector<std::string>& command, const Members& before,
                      const Members& after) {
    Reset();
    const std::string list = dir_ + "scratch" + kS + "steps.txt";
    {
      std::vector<std::string> args = {"list", list};
      args.insert(args.end(), command.begin(), command.end());
      ChildProcess child;
      ASSERT_TRUE(child.Start(hold_, args, dir_ + "scratch" + kS + "child.txt"));
      ASSERT_EQ(0, child.Wait(60000));
    }
    const std::vector<Step> steps = ReadSteps(list);
    ASSERT_GE(steps.size(), 8u);
    std::string why;
    ASSERT_EQ(after, Agreed(&why));
    ASSERT_EQ("", why);
    for (const Step& step : steps) {
      SCOPED_TRACE("killed before " + step.kind + " " + std::to_string(step.n) + " " + step.name);
      Reset();
      ChildProcess child;
      std::vector<std::string> args = {step.kind, std::to_string(step.n), sig_};
      args.insert(args.end(), command.begin(), command.end());
      ASSERT_TRUE(child.Start(hold_, args, dir_ + "scratch" + kS + "child.txt"));
      bool held = false;
      for (int waited = 0; waited < 60000 && !child.Ended(); waited += 2) {
        if ((held = FileExists(sig_ + kS + "held"))) break;
        SleepMs(2);
      }
      ASSERT_TRUE(held) << "the command ended first: " << child.Wait();
      child.Kill();
      const Members now = Agreed(&why);
      EXPECT_EQ("", why);
      EXPECT_TRUE(now == before || now == after) << now.size() << " members";
      // Run again, the command finishes what was left (a delete also takes
      // out a key it left dangling).
      std::string out, err;
      const int rc = RunCli(command, &out, &err);
      if (now == before) {
        EXPECT_EQ(0, rc) << err;
      }
      EXPECT_EQ(after, Agreed(&why));
      EXPECT_EQ("", why);
      int32_t code = 0;
      EXPECT_EQ(after.size(), ReadIndex(index_, &code).size()) << "keys left dangling";
    }
  }

  std::string hold_, sig_, data_, index_bytes_;
};

const Members kBefore = {{"A.TXT", "alpha"},
                         {"B.TXT", std::string(300000, 'b')},
                         {"C.TXT", "gamma"},
                         {"D.TXT", "delta"}};

Members With(Members m, const std::string& key, const std::string& content) {
  if (content.empty()) {
    m.erase(key);
  } else {
    m[key] = content;
  }
  return m;
}

TEST_F(MemberKill, AddOfANewMember) {
  MakeLibrary();
  WriteFileBytes(Src("E.TXT"), "epsilon");
  KillAtEachStep({"add", lib_, Src("E.TXT")}, kBefore, With(kBefore, "E.TXT", "epsilon"));
}

TEST_F(MemberKill, AddReplacingAMember) {
  MakeLibrary();
  WriteFileBytes(Src("B.TXT"), "beta, short now");
  KillAtEachStep({"add", lib_, Src("B.TXT")}, kBefore, With(kBefore, "B.TXT", "beta, short now"));
}

TEST_F(MemberKill, Update) {
  MakeLibrary();
  WriteFileBytes(Src("C.TXT"), std::string(200000, 'c'));
  KillAtEachStep({"update", lib_, Src("C.TXT")}, kBefore,
                 With(kBefore, "C.TXT", std::string(200000, 'c')));
}

TEST_F(MemberKill, DeleteOfAMemberWithAnOlderLiveCopy) {
  MakeLibrary();
  KillAtEachStep({"delete", lib_, "D.TXT"}, kBefore, With(kBefore, "D.TXT", ""));
}

TEST_F(MemberKill, Delete) {
  MakeLibrary();
  KillAtEachStep({"delete", lib_, "A.TXT"}, kBefore, With(kBefore, "A.TXT", ""));
}

}  // namespace

namespace {

// The window names the file a member's failure concerns: the library when it
// failed itself, otherwise the member's own file.
TEST_F(MemberHardening, AFailureNamesTheFileItConcerns) {
  Add("NOTES.TXT", "notes");
  std::string failed = "left over";
  ASSERT_EQ(0, MemberOperation(InstalledJobEnv(), lib_, Out("NOTES.TXT"), kMemberExtract, &failed));
  EXPECT_EQ("", failed) << "nothing failed";

  // The library held by another program: the library is named, not the file
  // the extract would have written.
  {
    BufferedFile held;
    ASSERT_EQ(0, LockDataFile(*CurrentFileSystem(), lib_, held));
    for (int32_t op : {kMemberExtract, kMemberAdd, kMemberDelete}) {
      SCOPED_TRACE(op);
      const std::string member = op == kMemberAdd ? Src("NOTES.TXT") : Out("NOTES.TXT");
      EXPECT_NE(0, MemberOperation(InstalledJobEnv(), lib_, member, op, &failed));
      EXPECT_EQ(lib_, failed);
    }
  }
  // A file to add that is not there, and an extract whose target is a folder.
  EXPECT_EQ(kErrFileNotFound,
            MemberOperation(InstalledJobEnv(), lib_, Src("NONE.TXT"), kMemberAdd, &failed));
  EXPECT_EQ(Src("NONE.TXT"), failed);
  ASSERT_EQ(0, std::remove(Out("NOTES.TXT").c_str()));
  MakeDir(Out("NOTES.TXT"));
  EXPECT_NE(0, MemberOperation(InstalledJobEnv(), lib_, Out("NOTES.TXT"), kMemberExtract, &failed));
  EXPECT_EQ(Out("NOTES.TXT"), failed);
}

}  // namespace
