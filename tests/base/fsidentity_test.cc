// Which file a name reaches, the name a file is really known by, and files
// created with the access of another, on the platform's file system and on
// the test file systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"
#include "tests/support/daclof.h"
#include "tests/support/faultfs.h"
#include "tests/support/memfs.h"
#include "tests/support/testutil.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which sddl.h needs.
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using FileHolder = std::unique_ptr<RawFile>;

// Always the platform file system, whatever CurrentFileSystem has installed.
FileSystem* Platform() { return PlatformFileSystem(); }

// A failure is recorded as a test failure, and the unknown id is still returned.
FileId IdentityOf(const std::string& name) {
  FileId id;
  EXPECT_EQ(kErrOk, Platform()->Identity(name, &id)) << name;
  return id;
}

// Opens name again, as another opener would (flock locks are per open file,
// so a second open in this process meets the first one's lock).
int32_t OpenAgain(const std::string& name) {
  // Only the code matters; any file opened is closed at once. Deleting a null pointer does
  // nothing.
  RawFile* f = nullptr;
  int32_t rc = Platform()->Open(name, OpenAccess::kRead, OpenShare::kShared, &f);
  delete f;
  return rc;
}

// The directory order is unspecified, so callers compare only one-name lists.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Two names share an identity only when they reach the same file: a hard link does, while a copy
// or another file with the same bytes does not. The identity of "moved" is taken before the later
// rename so that the rename can be seen to carry it.
TEST(FsIdentity, NamesOfOneFileShareItsIdentityAndACopyDoesNot) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "data", "abc");
  WriteFileBytes(dir + "other", "abc");
  fs::create_hard_link(dir + "data", dir + "linked");
  const FileId data = IdentityOf(dir + "data");
  ASSERT_TRUE(data.known);

  fs::copy_file(dir + "data", dir + "copy");
  fs::rename(dir + "other", dir + "moved");
  const FileId other_before = IdentityOf(dir + "moved");
#ifndef _WIN32
  fs::create_symlink(dir + "data", dir + "symlink");
#endif
  struct {
    const char* what;
    std::string a, b;
    bool same;
  } cases[] = {
      {"a hard link", dir + "data", dir + "linked", true},
      {"a copy", dir + "data", dir + "copy", false},
      {"another file", dir + "data", dir + "moved", false},
#ifndef _WIN32
      {"a symbolic link, followed", dir + "data", dir + "symlink", true},
      {"a name through the folder's parent", dir + "data",
       dir + "../" + fs::path(dir).parent_path().filename().string() + "/data", true},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, IdentityOf(c.a) == IdentityOf(c.b)) << c.what;
  }

  // A rename carries the identity; the open file has the same one.
  fs::rename(dir + "moved", dir + "renamed");
  EXPECT_EQ(other_before, IdentityOf(dir + "renamed"));
  RawFile* raw = nullptr;
  ASSERT_EQ(kErrOk, Platform()->Open(dir + "renamed", OpenAccess::kRead, OpenShare::kShared, &raw));
  FileHolder held(raw);
  FileId open_id;
  ASSERT_EQ(kErrOk, held->Identity(&open_id));
  EXPECT_EQ(other_before, open_id);

  FileId none;
  EXPECT_EQ(kErrFileNotFound, Platform()->Identity(dir + "missing", &none));
  EXPECT_FALSE(none.known);
  // An unknown identity never equals anything, itself included, so failed lookups can never match
  // one another.
  EXPECT_NE(none, none);  // unknown identities never match
}

// Only a regular file counts as plain. A folder, a missing name and a device do not, and neither
// does a symbolic link to a plain file. On Windows a file called NUL inside a folder still reaches
// the device.
TEST(FsIdentity, PlainFilesAreNeitherFoldersNorLinksNorDevices) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "plain", "x");
  fs::create_directory(dir + "folder");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
  fs::create_symlink(dir + "plain", dir + "symlink");
#endif
  struct {
    std::string name;
    bool plain;
  } cases[] = {
      {dir + "plain", true},    {dir + "folder", false}, {dir + "missing", false},
      {device, false},          {dir + "NUL", false},
#ifndef _WIN32
      {dir + "symlink", false},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(c.plain, Platform()->IsPlainFile(c.name)) << c.name;
}

// RealName gives an absolute name. On Windows it has the folder's long form and the file name as
// spelled on disk, however the caller spelled it, and a relative name is resolved against the
// current directory, which CurrentDirGuard restores at the end of its block. Elsewhere links and
// ".." are resolved; the expected names start from fs::canonical(dir) because the temp folder
// itself may lie behind a link.
TEST(FsIdentity, RealNameIsAbsoluteWithLinksResolvedAndTheSpellingOnDisk) {
  const std::string dir = TestTempDir();
  std::string real;
#ifdef _WIN32
  WriteFileBytes(dir + "QRN001.B01", "x");
  ASSERT_EQ(kErrOk, Platform()->RealName(dir + "qrn001.b01", &real));
  const std::string tail = "\\QRN001.B01";
  ASSERT_GT(real.size(), tail.size());
  EXPECT_EQ(tail, real.substr(real.size() - tail.size())) << real;
  // The folder may have been given by its short name.
  char long_name[MAX_PATH + 1];
  ASSERT_NE(0u, GetLongPathNameA((dir + "QRN001.B01").c_str(), long_name, sizeof long_name));
  EXPECT_EQ(0, lstrcmpiA(real.c_str(), long_name)) << real;
  {
    CurrentDirGuard here(dir);
    ASSERT_EQ(kErrOk, Platform()->RealName("qrn001.B01", &real));
    EXPECT_EQ(0, lstrcmpiA(real.c_str(), long_name)) << real;
    EXPECT_EQ(tail, real.substr(real.size() - tail.size())) << real;
  }
#else
  const std::string canonical_dir = fs::canonical(dir).string();
  WriteFileBytes(dir + "target", "x");
  fs::create_directory(dir + "sub");
  fs::create_symlink(dir + "target", dir + "sub/link");
  const std::string target = canonical_dir + "/target";
  ASSERT_EQ(kErrOk, Platform()->RealName(dir + "sub/link", &real));
  EXPECT_EQ(target, real);
  ASSERT_EQ(kErrOk, Platform()->RealName(dir + "sub/../target", &real));
  EXPECT_EQ(target, real);
  {
    CurrentDirGuard here(dir + "sub");
    ASSERT_EQ(kErrOk, Platform()->RealName("link", &real));
    EXPECT_EQ(target, real);
  }
#endif
  EXPECT_EQ(kErrFileNotFound, Platform()->RealName(dir + "missing", &real));
}

// CreateLike either fails and leaves nothing, with raw still null and an existing target
// untouched, or makes an empty, writable file. That file has its own identity and is held
// exclusively until its handle is released.
TEST(FsIdentity, CreateLikeMakesANewExclusiveFileOrNothing) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "model", "model");
  WriteFileBytes(dir + "taken", "keep");
  RawFile* raw = nullptr;
  bool owner_kept = false;
  EXPECT_EQ(kErrFileNotFound,
            Platform()->CreateLike(dir + "missing", dir + "new", &raw, &owner_kept));
  EXPECT_EQ(nullptr, raw);
  EXPECT_FALSE(FileExists(dir + "new"));
  EXPECT_EQ(kErrFileExists,
            Platform()->CreateLike(dir + "model", dir + "taken", &raw, &owner_kept));
  EXPECT_EQ("keep", ReadFileBytes(dir + "taken"));

  ASSERT_EQ(kErrOk, Platform()->CreateLike(dir + "model", dir + "new", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_TRUE(owner_kept);
  int64_t size = -1;
  EXPECT_EQ(kErrOk, made->Size(&size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(kErrOk, made->WriteAt(0, "new", 3));
  EXPECT_EQ(kErrSharingViolation, OpenAgain(dir + "new"));
  EXPECT_NE(IdentityOf(dir + "model"), IdentityOf(dir + "new"));
  made.reset();
  EXPECT_EQ("new", ReadFileBytes(dir + "new"));
  EXPECT_EQ(kErrOk, OpenAgain(dir + "new"));
}

// The job's replacement of a data file it keeps locked: the copy, made like
// the data file and held as well, is renamed over it; nobody else gets in at
// any point, and the old file lives on for its holder.
TEST(FsIdentity, RenameReplacesAFileHeldExclusively) {
  const std::string dir = TestTempDir();
  const std::string data = dir + "data";
  const std::string copy = dir + "copy";
  WriteFileBytes(data, "old");
  RawFile* raw = nullptr;
  ASSERT_EQ(kErrOk,
            Platform()->Open(data, OpenAccess::kReadWriteExisting, OpenShare::kExclusive, &raw));
  FileHolder old_file(raw);
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, Platform()->CreateLike(data, copy, &raw, &owner_kept));
  FileHolder new_file(raw);
  ASSERT_EQ(kErrOk, new_file->WriteAt(0, "new", 3));
  FileId new_id;
  ASSERT_EQ(kErrOk, new_file->Identity(&new_id));
  EXPECT_EQ(kErrSharingViolation, OpenAgain(data));
  EXPECT_EQ(kErrSharingViolation, OpenAgain(copy));

  ASSERT_EQ(kErrOk, Platform()->Rename(copy, data));
  EXPECT_FALSE(Platform()->Exists(copy));
  EXPECT_EQ(new_id, IdentityOf(data));
  EXPECT_EQ(kErrSharingViolation, OpenAgain(data));
  EXPECT_EQ("old", ReadAll(old_file.get()));
  EXPECT_EQ("new", ReadAll(new_file.get()));

  old_file.reset();
  EXPECT_EQ(kErrSharingViolation, OpenAgain(data));
  new_file.reset();
  EXPECT_EQ("new", ReadFileBytes(data));
  EXPECT_EQ(std::vector<std::string>{"data"}, NamesIn(dir));  // nothing left aside
}

// The failed rename leaves the held file, its lock and the folder as they were.
TEST(FsIdentity, RenameOverAHeldFileFailsWhenTheNewFileIsMissing) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "data", "old");
  RawFile* raw = nullptr;
  ASSERT_EQ(kErrOk, Platform()->Open(dir + "data", OpenAccess::kReadWriteExisting,
                                     OpenShare::kExclusive, &raw));
  FileHolder held(raw);
  EXPECT_EQ(kErrFileNotFound, Platform()->Rename(dir + "missing", dir + "data"));
  EXPECT_EQ("old", ReadAll(held.get()));
  EXPECT_EQ(kErrSharingViolation, OpenAgain(dir + "data"));
  EXPECT_EQ(std::vector<std::string>{"data"}, NamesIn(dir));
}

#ifndef _WIN32

// The mask 07777 keeps the set-id and sticky bits as well as the permission bits.
mode_t ModeOf(const std::string& name) {
  struct stat st;
  EXPECT_EQ(0, stat(name.c_str(), &st)) << name;
  return st.st_mode & 07777;
}

// Even 0400, a read-only mode, leaves the returned handle able to write.
TEST(FsIdentity, CreateLikeTakesTheModelsPermissionBits) {
  const std::string dir = TestTempDir();
  for (mode_t mode : {0600, 0640, 0644, 0400, 0660}) {
    const std::string model = dir + "model" + std::to_string(mode);
    const std::string name = dir + "new" + std::to_string(mode);
    WriteFileBytes(model, "m");
    ASSERT_EQ(0, chmod(model.c_str(), mode));
    RawFile* raw = nullptr;
    bool owner_kept = false;
    ASSERT_EQ(kErrOk, Platform()->CreateLike(model, name, &raw, &owner_kept)) << mode;
    FileHolder made(raw);
    EXPECT_TRUE(owner_kept) << mode;
    EXPECT_EQ(mode, ModeOf(name)) << std::oct << mode;
    EXPECT_EQ(kErrOk, made->WriteAt(0, "x", 1)) << mode;  // writable whatever the bits
  }
}

// getgroups(0, nullptr) gives the count, and the extra slot leaves room should the effective group
// also be listed. The last supplementary group that differs from the effective one is chosen.
TEST(FsIdentity, CreateLikeTakesTheModelsGroup) {
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
  int n = getgroups(static_cast<int>(groups.size()), groups.data());
  ASSERT_GE(n, 0);
  gid_t other = getegid();
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] != getegid()) other = groups[static_cast<size_t>(i)];
  }
  if (other == getegid()) GTEST_SKIP() << "the process belongs to no group but its primary one";
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "model", "m");
  ASSERT_EQ(0, chown((dir + "model").c_str(), static_cast<uid_t>(-1), other));
  ASSERT_EQ(0, chmod((dir + "model").c_str(), 0640));
  RawFile* raw = nullptr;
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, Platform()->CreateLike(dir + "model", dir + "new", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_TRUE(owner_kept);
  struct stat st;
  ASSERT_EQ(0, stat((dir + "new").c_str(), &st));
  EXPECT_EQ(other, st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// The owner and group are arbitrary ids that only the superuser may assign.
TEST(FsIdentity, CreateLikeGivesTheModelsOwnerWhenAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  const std::string dir = TestTempDir();
  const uid_t uid = 54321;
  const gid_t gid = 54322;
  WriteFileBytes(dir + "model", "m");
  ASSERT_EQ(0, chown((dir + "model").c_str(), uid, gid));
  ASSERT_EQ(0, chmod((dir + "model").c_str(), 0604));
  RawFile* raw = nullptr;
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, Platform()->CreateLike(dir + "model", dir + "new", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_TRUE(owner_kept);
  struct stat st;
  ASSERT_EQ(0, stat((dir + "new").c_str(), &st));
  EXPECT_EQ(uid, st.st_uid);
  EXPECT_EQ(gid, st.st_gid);
  EXPECT_EQ(0604u, st.st_mode & 07777);
}

// owner_kept starts true, so CreateLike must itself report false. The new file stays the caller's
// own, but it still takes the model's mode bits.
TEST(FsIdentity, CreateLikeKeepsTheFileOursWhenTheOwnerCannotBeGiven) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may give a file away";
  // A file of another user that everyone may read.
  const std::string model = "/etc/passwd";
  struct stat like;
  ASSERT_EQ(0, stat(model.c_str(), &like));
  if (like.st_uid == geteuid()) GTEST_SKIP() << model << " is this user's own";
  const std::string dir = TestTempDir();
  RawFile* raw = nullptr;
  bool owner_kept = true;
  ASSERT_EQ(kErrOk, Platform()->CreateLike(model, dir + "new", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_FALSE(owner_kept);
  struct stat st;
  ASSERT_EQ(0, stat((dir + "new").c_str(), &st));
  EXPECT_EQ(geteuid(), st.st_uid);
  EXPECT_EQ(like.st_mode & 07777, st.st_mode & 07777);
}

#else  // _WIN32

// Hidden and system are copied while read-only is dropped; a normal model gives none of the
// watched bits. Attributes are reset afterwards, on the new file after its handle is released.
TEST(FsIdentity, CreateLikeTakesTheModelsAttributesButNeverReadOnly) {
  const std::string dir = TestTempDir();
  struct {
    DWORD model, expected;
  } cases[] = {
      {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_NORMAL, 0},
  };
  const DWORD watched = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  int i = 0;
  for (const auto& c : cases) {
    const std::string model = dir + "model" + std::to_string(i);
    const std::string name = dir + "new" + std::to_string(i++);
    WriteFileBytes(model, "m");
    ASSERT_TRUE(SetFileAttributesA(model.c_str(), c.model));
    RawFile* raw = nullptr;
    bool owner_kept = false;
    ASSERT_EQ(kErrOk, Platform()->CreateLike(model, name, &raw, &owner_kept)) << c.model;
    FileHolder made(raw);
    EXPECT_TRUE(owner_kept);
    EXPECT_EQ(c.expected, GetFileAttributesA(name.c_str()) & watched) << c.model;
    SetFileAttributesA(model.c_str(), FILE_ATTRIBUTE_NORMAL);
    made.reset();
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The DACL is set as protected from the SDDL string. If the file system does not read it back as
// protected, the test is skipped; otherwise the new file must carry the same DACL, protected as
// well.
TEST(FsIdentity, CreateLikeKeepsAProtectedDacl) {
  const std::string dir = TestTempDir();
  const std::string model = dir + "model";
  WriteFileBytes(model, "m");
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;AU)", SDDL_REVISION_1, &sd, nullptr));
  BOOL set = SetFileSecurityA(model.c_str(),
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  ASSERT_TRUE(set);
  std::string model_dacl;
  bool model_protected = false;
  ASSERT_TRUE(DaclOf(model, &model_dacl, &model_protected));
  if (!model_protected) {
    GTEST_SKIP() << "the file system keeps no security descriptors of its own (Wine derives them "
                    "from the Unix mode): a protected DACL does not read back, got "
                 << model_dacl;
  }
  RawFile* raw = nullptr;
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, Platform()->CreateLike(model, dir + "new", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_TRUE(owner_kept);
  std::string new_dacl;
  bool new_protected = false;
  ASSERT_TRUE(DaclOf(dir + "new", &new_dacl, &new_protected));
  EXPECT_TRUE(new_protected);
  EXPECT_EQ(model_dacl, new_dacl);
}

#endif  // _WIN32

// Memory files are numbered in order of creation, so a's number is below b's. A rename, even over
// another name, carries the identity, and the open handle sees it too. Putting new contents makes
// a new file with a new identity. CreateLike follows the platform's rules, and RealName returns
// the name unchanged.
TEST(FsIdentity, MemoryFilesHaveIdentitiesThatRenamesCarry) {
  MemoryFileSystem mem;
  mem.Put("a", "1");
  mem.Put("b", "1");
  FileId a, b, again;
  ASSERT_EQ(kErrOk, mem.Identity("a", &a));
  ASSERT_EQ(kErrOk, mem.Identity("b", &b));
  EXPECT_NE(a, b);
  EXPECT_LT(a.file, b.file);
  RawFile* raw = nullptr;
  ASSERT_EQ(kErrOk, mem.Open("a", OpenAccess::kRead, OpenShare::kShared, &raw));
  FileHolder open_a(raw);
  ASSERT_EQ(kErrOk, mem.Rename("a", "c"));
  ASSERT_EQ(kErrOk, mem.Identity("c", &again));
  EXPECT_EQ(a, again);
  ASSERT_EQ(kErrOk, open_a->Identity(&again));
  EXPECT_EQ(a, again);
  ASSERT_EQ(kErrOk, mem.Rename("c", "b"));  // over b
  ASSERT_EQ(kErrOk, mem.Identity("b", &again));
  EXPECT_EQ(a, again);
  mem.Put("b", "2");  // new contents: a new file
  ASSERT_EQ(kErrOk, mem.Identity("b", &again));
  EXPECT_NE(a, again);
  EXPECT_EQ(kErrFileNotFound, mem.Identity("a", &again));

  bool owner_kept = false;
  EXPECT_EQ(kErrFileNotFound, mem.CreateLike("a", "d", &raw, &owner_kept));
  ASSERT_EQ(kErrOk, mem.CreateLike("b", "d", &raw, &owner_kept));
  FileHolder made(raw);
  EXPECT_TRUE(owner_kept);
  EXPECT_EQ(kErrFileExists, mem.CreateLike("b", "d", &raw, &owner_kept));
  EXPECT_TRUE(mem.IsPlainFile("d"));
  std::string real;
  EXPECT_EQ(kErrOk, mem.RealName("d", &real));
  EXPECT_EQ("d", real);
}

// FailNth makes only the second open fail. CreateLike counts as an open, while Identity, RealName
// and IsPlainFile do not, which leaves the count at 2. The identities match the platform's, and
// the failed CreateLike leaves no file behind.
TEST(FsIdentity, FaultsReachCreateLikeAsAnOpenButNotIdentities) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "model", "m");
  FaultFileSystem faults;
  faults.FailNth(FaultOp::kOpen, 2, kErrAccessDenied);
  RawFile* raw = nullptr;
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, faults.CreateLike(dir + "model", dir + "first", &raw, &owner_kept));
  FileHolder first(raw);
  FileId id;
  EXPECT_EQ(kErrOk, faults.Identity(dir + "first", &id));
  EXPECT_EQ(kErrOk, first->Identity(&id));
  EXPECT_EQ(IdentityOf(dir + "first"), id);
  EXPECT_EQ(kErrAccessDenied, faults.CreateLike(dir + "model", dir + "second", &raw, &owner_kept));
  EXPECT_FALSE(FileExists(dir + "second"));
  EXPECT_EQ(2, faults.Count(FaultOp::kOpen));
  std::string real;
  EXPECT_EQ(kErrOk, faults.RealName(dir + "first", &real));
  EXPECT_TRUE(faults.IsPlainFile(dir + "first"));
}

}  // namespace
