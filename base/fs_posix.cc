// POSIX back end of the file system: errno is mapped to Win32 error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fs.h"

namespace {

// File times are counted from 1601-01-01 UTC in 100-ns ticks on every back
// end; the system counts from 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11644473600;
// A second is 10,000,000 ticks of 100 ns, so 1970-01-01 lies 11644473600 × 10,000,000 =
// 116444736000000000 ticks after the start of the count.
constexpr int64_t kTicksPerSecond = 10000000;

// Several errno values fold into one Win32 number. EISDIR and ELOOP give access denied, and ELOOP
// is what O_NOFOLLOW reports for a link. EWOULDBLOCK from a non-blocking flock gives a sharing
// violation. EIO always reads as a read fault, even on a write. Any errno not listed gives
// kErrInvalidFunction.
int32_t MapErrno(int e) {
  switch (e) {
    case 0:
      return kErrOk;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return kErrNotEnoughMemory;
    case EXDEV:
      return kErrNotSameDevice;
    case EWOULDBLOCK:
      return kErrSharingViolation;
    case ENOSPC:
    case EDQUOT:
      return kErrDiskFull;
    case EEXIST:
      return kErrFileExists;
    case EINVAL:
      return kErrInvalidParameter;
    case ENAMETOOLONG:
      return kErrFilenameTooLong;
    case EFBIG:
    case EOVERFLOW:
      return kErrFileTooLarge;
    case ENOTEMPTY:
      return 145;  // ERROR_DIR_NOT_EMPTY
    case EIO:
      return kErrReadFault;
    default:
      return kErrInvalidFunction;
  }
}

// Owns one descriptor and closes it when destroyed. Every read and write goes through pread and
// pwrite, so no shared file offset is used or moved.
class PosixFile final : public RawFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close(fd_); }

  // pread may return fewer bytes than asked, so it loops until n bytes are read, retrying EINTR. A
  // failure partway returns the code, and *got still counts the bytes read before it.
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    char* p = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = pread(fd_, p + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno);
      }
      // Zero bytes means the end of the file, so *got is left short of n and the call still
      // succeeds.
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return kErrOk;
  }

  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (offset < 0) return kErrNegativeSeek;
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      ssize_t r = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno);
      }
      // A write that makes no progress would loop forever, so it is reported as a write fault.
      if (r == 0) return kErrWriteFault;
      done += static_cast<size_t>(r);
    }
    return kErrOk;
  }

  int32_t Size(int64_t* size) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return MapErrno(errno);
    *size = st.st_size;
    return kErrOk;
  }

  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? kErrOk : MapErrno(errno);
  }

  int32_t Sync() override { return fsync(fd_) == 0 ? kErrOk : MapErrno(errno); }

  // Only on Linux does this start writeback; elsewhere it does nothing. Being a hint, any failure
  // is dropped.
  void StartWriteBack(int64_t offset, int64_t length) override {
#if defined(__linux__)
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  // POSIX reads a length of 0 here as running to the end of the file.
  void ReadAhead(int64_t offset, int64_t length) override {
    posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  }

  int32_t ModifiedTime(int64_t* time) override {
    *time = 0;
    struct stat st;
    if (fstat(fd_, &st) != 0) return MapErrno(errno);
    // A time too far from 1601 for the count is held at its ends.
    const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    // kMost is the largest second count whose sum with the epoch, times the tick rate, still fits
    // in int64; the -1 leaves room for the added nanosecond part. kLeast is the matching bound at
    // the low end. For example, tv_sec 0 gives 116444736000000000.
    constexpr int64_t kMost = INT64_MAX / kTicksPerSecond - kUnixEpochSeconds - 1;
    constexpr int64_t kLeast = INT64_MIN / kTicksPerSecond - kUnixEpochSeconds + 1;
    if (seconds > kMost) {
      *time = INT64_MAX;
    } else if (seconds < kLeast) {
      *time = INT64_MIN;
    } else {
      *time = (seconds + kUnixEpochSeconds) * kTicksPerSecond + st.st_mtim.tv_nsec / 100;
    }
    return kErrOk;
  }

  // This is the inverse of ModifiedTime. A time of 0, the start of 1601, gives ticks of
  // -116444736000000000, which is -11644473600 seconds with a rest of 0.
  int32_t SetModifiedTime(int64_t time) override {
    // Floor division: times before 1970 have a negative second count and a
    // nanosecond part that is still 0..999,999,999.
    int64_t ticks = time - kUnixEpochSeconds * kTicksPerSecond;
    int64_t seconds = ticks / kTicksPerSecond;
    int64_t rest = ticks % kTicksPerSecond;
    // C++ division truncates toward zero. One tick before 1970 gives seconds 0 and rest -1, and
    // this step turns that into seconds -1 and rest 9,999,999.
    if (rest < 0) {
      rest += kTicksPerSecond;
      --seconds;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    // The rest is in 100-ns ticks, so the nanoseconds are at most 999,999,900.
    times[1].tv_nsec = static_cast<long>(rest * 100);
    return futimens(fd_, times) == 0 ? kErrOk : MapErrno(errno);
  }

  int32_t Identity(FileId* id) override {
    *id = FileId();
    struct stat st;
    if (fstat(fd_, &st) != 0) return MapErrno(errno);
    *id = IdentityOf(st);
    return kErrOk;
  }

  // Both the handle-based and the name-based Identity build their ids here, so an open file and a
  // name that reaches it compare equal.
  static FileId IdentityOf(const struct stat& st) {
    FileId id;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    id.known = true;
    return id;
  }

 private:
  int fd_;
};

// The folder part of a name. For example, "a/b" gives "a", "/x" gives "/", a bare "x" gives ".",
// and "a/b/" gives "a/b".
std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// Closes a descriptor on every way out unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // After release the destructor sees -1 and closes nothing, so ownership passes to the caller.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Takes the advisory lock that stands for a share mode: an exclusive holder
// keeps every other opener out, shared openers only keep out an exclusive one.
int32_t LockForShare(int fd, OpenShare share) {
  // LOCK_NB makes a conflicting holder fail the call at once instead of waiting. The lock is
  // advisory: it binds only openers that also take flock.
  int lock = (share == OpenShare::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(fd, lock) == 0) return kErrOk;
  return errno == EWOULDBLOCK ? kErrSharingViolation : MapErrno(errno);
}

class PosixFileSystem final : public FileSystem {
 public:
  // The steps run in order: access is mapped to flags, the file is opened, folders are refused,
  // the lock is taken, and finally a truncating open empties the file once more while the lock is
  // held. Each failing step closes the descriptor before it returns.
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    *file = nullptr;
    if (name.empty()) return kErrFileNotFound;
    if (name.size() >= PATH_MAX) return kErrFilenameTooLong;
    int flags = O_CLOEXEC;
    switch (access) {
      case OpenAccess::kRead:
        flags |= O_RDONLY;
        break;
      case OpenAccess::kWriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenAccess::kReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
      case OpenAccess::kReadWriteExisting:
        flags |= O_RDWR;
        break;
      case OpenAccess::kCreateNew:
        // With O_EXCL an existing name fails with EEXIST (kErrFileExists), and O_NOFOLLOW keeps a
        // link at the name from being followed.
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
      default:
        return kErrInvalidParameter;
    }
    int fd;
    do {
      // The umask narrows the 0644 mode, which matters only when the file is created.
      fd = open(name.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return MapErrno(errno);
    struct stat st;
    // open can succeed on a folder opened for reading, so folders are refused here. A failed fstat
    // is also reported as access denied.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      return kErrAccessDenied;
    }
    if (int32_t rc = LockForShare(fd, share)) {
      close(fd);
      return rc;
    }
    // Bytes another opener wrote between open and the lock are dropped, so the holder always
    // starts with an empty file.
    if (access == OpenAccess::kWriteTruncate && ftruncate(fd, 0) != 0) {
      int e = errno;
      close(fd);
      return MapErrno(e);
    }
    *file = new PosixFile(fd);
    return kErrOk;
  }

  bool Exists(const std::string& name) override {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0;
  }

  bool IsFolder(const std::string& name) override {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  int32_t FileSize(const std::string& name, int64_t* size) override {
    struct stat st;
    *size = 0;
    if (name.empty()) return kErrFileNotFound;
    if (stat(name.c_str(), &st) != 0) return MapErrno(errno);
    *size = st.st_size;
    return kErrOk;
  }

  // A name that does not exist yet fails the first statvfs, so its folder is asked instead.
  // f_bavail counts the blocks free to an unprivileged user, in units of f_frsize.
  int32_t DiskFree(const std::string& name, uint64_t* bytes) override {
    *bytes = 0;
    struct statvfs sv;
    std::string where = name.empty() ? "." : name;
    if (statvfs(where.c_str(), &sv) != 0) {
      if (statvfs(FolderOf(where).c_str(), &sv) != 0) return MapErrno(errno);
    }
    *bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    return kErrOk;
  }

  int32_t Remove(const std::string& name) override {
    if (name.empty()) return kErrFileNotFound;
    return unlink(name.c_str()) == 0 ? kErrOk : MapErrno(errno);
  }

  // fsync on the folder itself makes its entries durable. Passing a folder with its trailing
  // separator syncs that folder, because FolderOf strips only the last part.
  int32_t SyncFolder(const std::string& name) override {
    if (name.empty()) return kErrFileNotFound;
    const int dfd = open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return MapErrno(errno);
    const int32_t rc = fsync(dfd) == 0 ? kErrOk : MapErrno(errno);
    close(dfd);
    return rc;
  }

  // rename replaces new_name in one step, and across volumes EXDEV becomes kErrNotSameDevice. The
  // outcome of the folder sync is not returned, since the rename has already taken effect.
  int32_t Rename(const std::string& old_name, const std::string& new_name) override {
    if (old_name.empty() || new_name.empty()) return kErrFileNotFound;
    if (rename(old_name.c_str(), new_name.c_str()) != 0) return MapErrno(errno);
    // Make the new name itself durable.
    SyncFolder(new_name);
    return kErrOk;
  }

  // stat follows links, so this is the identity of the target.
  int32_t Identity(const std::string& name, FileId* id) override {
    *id = FileId();
    if (name.empty()) return kErrFileNotFound;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return MapErrno(errno);
    *id = PosixFile::IdentityOf(st);
    return kErrOk;
  }

  // lstat does not follow links, so a link to a plain file gives false.
  bool IsPlainFile(const std::string& name) override {
    struct stat st;
    return !name.empty() && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  // realpath follows every link and makes the name absolute. The result is allocated with malloc,
  // hence the free.
  int32_t RealName(const std::string& name, std::string* real) override {
    real->clear();
    if (name.empty()) return kErrFileNotFound;
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved) return MapErrno(errno);
    *real = resolved;
    free(resolved);
    return kErrOk;
  }

  // The file is created owner-only and exclusive, locked, and then given the model's owner, group
  // and bits. A failure in any step after creation removes the new name. FdGuard closes the
  // descriptor on every early return.
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override {
    *file = nullptr;
    *owner_kept = true;
    if (model.empty() || name.empty()) return kErrFileNotFound;
    if (name.size() >= PATH_MAX) return kErrFilenameTooLong;
    struct stat like;
    if (stat(model.c_str(), &like) != 0) return MapErrno(errno);
    // Owner-only from the start: this user can read the model already, and
    // the owner, group and bits below only ever narrow or match that.
    int fd;
    do {
      fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return MapErrno(errno);
    FdGuard guard(fd);
    int32_t rc = LockForShare(fd, OpenShare::kExclusive);
    if (rc == kErrOk) rc = TakeAccessOf(fd, like, owner_kept);
    if (rc != kErrOk) {
      unlink(name.c_str());
      return rc;
    }
    *file = new PosixFile(guard.release());
    return kErrOk;
  }

  // EPERM and ENOTSUP are mapped to kErrInvalidFunction, the interface's sign that the volume has
  // no hard links.
  int32_t Link(const std::string& existing, const std::string& new_name) override {
    if (existing.empty() || new_name.empty()) return kErrFileNotFound;
    if (link(existing.c_str(), new_name.c_str()) != 0) {
      const int e = errno;
      return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP ? kErrInvalidFunction : MapErrno(e);
    }
    SyncFolder(new_name);
    return kErrOk;
  }

  int32_t CountFiles(const std::string& mask, int32_t* count) override {
    *count = 0;
    size_t slash = mask.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return MapErrno(errno);
    while (struct dirent* e = readdir(dir)) {
      if (!WildcardMatch(pattern.c_str(), e->d_name)) continue;
      struct stat st;
      std::string full = (slash == std::string::npos ? std::string() : folder) + e->d_name;
      if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++*count;
    }
    closedir(dir);
    return kErrOk;
  }

  // TMPDIR is used unless it is unset or empty, and the result always ends with "/".
  std::string TempPath() override {
    const char* t = getenv("TMPDIR");
    std::string p = (t && *t) ? t : "/tmp";
    if (p.back() != '/') p += '/';
    return p;
  }

  std::string ExeName() override {
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string is built from the count it returns. A failure
    // gives "".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
  }

  std::string CurrentDir() override {
    char buf[PATH_MAX];
    // If the current folder cannot be read, "./" still ends with the separator the interface
    // promises.
    if (!getcwd(buf, sizeof buf)) return "./";
    std::string p = buf;
    if (p.back() != '/') p += '/';
    return p;
  }

 private:
  // Gives the new file behind fd the owner, group and permission bits of
  // like. An owner this process may not give (not root, or an owner unknown
  // here) leaves the file ours with the model's group and bits; a group it
  // may not give either leaves ours too. Both only clear *owner_kept.
  static int32_t TakeAccessOf(int fd, const struct stat& like, bool* owner_kept) {
    // First it tries owner and group together. If that is not permitted, the owner is lost only
    // when it differs from ours, and the group alone is tried. Only errors other than EPERM and
    // EINVAL fail the call.
    if (fchown(fd, like.st_uid, like.st_gid) != 0) {
      if (errno != EPERM && errno != EINVAL) return MapErrno(errno);
      if (like.st_uid != geteuid()) *owner_kept = false;
      if (fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) return MapErrno(errno);
        *owner_kept = false;
      }
    }
    // The bits are set after chown, because chown by a non-root user may clear the setuid and
    // setgid bits. The mask 07777 keeps those bits and the sticky bit.
    if (fchmod(fd, like.st_mode & 07777) != 0) return MapErrno(errno);
    return kErrOk;
  }
};

}  // namespace

FileSystem* PlatformFileSystem() {
  // Never deleted, so the pointer stays valid even while static objects are being destroyed.
  static PosixFileSystem* fs = new PosixFileSystem();  // lives for the process
  return fs;
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // On EINTR nanosleep writes the time still left into ts, so the loop sleeps only the remainder
  // rather than starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Descriptor 2 is standard error.
bool StderrIsTerminal() { return isatty(2) == 1; }
