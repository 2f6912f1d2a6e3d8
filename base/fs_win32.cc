// Win32 back end of the file system: system error numbers pass through.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/widetext.h"

namespace {

int32_t LastError() {
  DWORD e = GetLastError();
  return e == 0 ? kErrInvalidFunction : static_cast<int32_t>(e);
}

// Closes a handle on every way out unless released.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE h) : h_(h) {}
  ~HandleGuard() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

class FindGuard {
 public:
  explicit FindGuard(HANDLE h) : h_(h) {}
  ~FindGuard() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  FindGuard(const FindGuard&) = delete;
  FindGuard& operator=(const FindGuard&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// A UTF-8 name in the form the system's wide calls take (the long-path
// prefix added where the name needs it). A name that is not UTF-8 reaches
// no file: rc() tells why.
class SysName {
 public:
  explicit SysName(const std::string& name) : rc_(SystemPath(name, &wide_)) {}
  bool ok() const { return rc_ == kErrOk; }
  int32_t rc() const { return rc_; }
  const wchar_t* get() const { return wide_.c_str(); }
  const std::wstring& wide() const { return wide_; }

 private:
  std::wstring wide_;
  int32_t rc_;
};

DWORD AttributesOf(const std::string& name) {
  SysName n(name);
  return n.ok() ? GetFileAttributesW(n.get()) : INVALID_FILE_ATTRIBUTES;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// An exclusive opener keeps out every other reader and writer, but lets a
// name be renamed over the file (or the file renamed): the holder replaces
// files it keeps locked.
constexpr DWORD kShareExclusive = FILE_SHARE_DELETE;

int32_t IdentityOfHandle(HANDLE h, FileId* id) {
  *id = FileId();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  id->volume = info.dwVolumeSerialNumber;
  id->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id->known = true;
  return kErrOk;
}

// Opens what name reaches (links followed, folders too) without any right to
// its contents, so that no share mode keeps it out.
HANDLE OpenForQuery(const std::string& name) {
  SysName n(name);
  if (!n.ok()) {
    SetLastError(static_cast<DWORD>(n.rc()));
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(n.get(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The absolute, normalised form of a name (without the long-path prefix);
// empty when the system cannot make one.
std::string FullPathOf(const std::string& name) {
  SysName n(name);
  if (!n.ok()) {
    SetLastError(static_cast<DWORD>(n.rc()));
    return std::string();
  }
  std::wstring buf(MAX_PATH + 1, L'\0');
  DWORD got = GetFullPathNameW(n.get(), static_cast<DWORD>(buf.size()), &buf[0], nullptr);
  if (got >= buf.size()) {
    buf.assign(got + 1, L'\0');
    got = GetFullPathNameW(n.get(), static_cast<DWORD>(buf.size()), &buf[0], nullptr);
  }
  if (got == 0 || got >= buf.size()) return std::string();
  buf.resize(got);
  return PathFromSystem(buf);
}

// Writes a file's data out in the background while its writer goes on, the
// way a lazy writer would: under Wine nothing is written before the system's
// limits of unwritten data are reached, and a final flush then waits for all
// of it at once. A failed flush is kept for the final one to report.
class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  ~BackgroundFlush() { Stop(); }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for a flush of file soon, starting the flusher the first time.
  void Kick(HANDLE file) {
    if (!thread_ && (unavailable_ || !Start(file))) {
      unavailable_ = true;
      return;
    }
    SetEvent(wake_);
  }

  // Waits for a flush under way and ends the flusher.
  void Stop() {
    if (thread_) {
      InterlockedExchange(&stop_, 1);
      SetEvent(wake_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    if (wake_) CloseHandle(wake_);
    if (file_) CloseHandle(file_);
    wake_ = nullptr;
    file_ = nullptr;
  }

  // The code of the first flush that failed, or 0.
  int32_t Failure() const {
    return static_cast<int32_t>(InterlockedCompareExchange(&failure_, 0, 0));
  }

 private:
  bool Start(HANDLE file) {
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, file, self, &file_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      file_ = nullptr;
      return false;
    }
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wake_) {
      thread_ =
          CreateThread(nullptr, kStack, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    }
    if (thread_) return true;
    Stop();
    return false;
  }

  static DWORD WINAPI Run(void* param) {
    auto* self = static_cast<BackgroundFlush*>(param);
    for (;;) {
      WaitForSingleObject(self->wake_, INFINITE);
      if (InterlockedCompareExchange(&self->stop_, 0, 0)) return 0;
      if (!FlushFileBuffers(self->file_)) {
        InterlockedCompareExchange(&self->failure_, static_cast<LONG>(LastError()), 0);
      }
    }
  }

  static constexpr SIZE_T kStack = 64 * 1024;
  HANDLE file_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE thread_ = nullptr;
  mutable volatile LONG failure_ = 0;
  volatile LONG stop_ = 0;
  bool unavailable_ = false;
};

class Win32File final : public RawFile {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override {
    flush_.Stop();
    CloseHandle(h_);
  }

  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    char* p = static_cast<char*>(buf);
    // The position is set first rather than given in an OVERLAPPED: with one
    // there, every call also asks whether a completion is to be queued,
    // which under Wine is a round trip to its server.
    int32_t rc = Seek(offset);
    if (rc != kErrOk) return rc;
    while (*got < n) {
      DWORD want = static_cast<DWORD>(n - *got > 0x40000000u ? 0x40000000u : n - *got);
      DWORD read = 0;
      if (!ReadFile(h_, p + *got, want, &read, nullptr)) {
        DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) break;
        return static_cast<int32_t>(e);
      }
      if (read == 0) break;
      *got += read;
    }
    return kErrOk;
  }

  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override {
    if (offset < 0) return kErrNegativeSeek;
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    int32_t rc = Seek(offset);
    if (rc != kErrOk) return rc;
    while (done < n) {
      DWORD want = static_cast<DWORD>(n - done > 0x40000000u ? 0x40000000u : n - done);
      DWORD wrote = 0;
      if (!WriteFile(h_, p + done, want, &wrote, nullptr)) return LastError();
      if (wrote == 0) return kErrWriteFault;
      done += wrote;
    }
    return kErrOk;
  }

  int32_t Seek(int64_t offset) {
    LARGE_INTEGER li;
    li.QuadPart = offset;
    return SetFilePointerEx(h_, li, nullptr, FILE_BEGIN) ? kErrOk : LastError();
  }

  int32_t Size(int64_t* size) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return LastError();
    *size = li.QuadPart;
    return kErrOk;
  }

  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    LARGE_INTEGER li;
    li.QuadPart = size;
    if (!SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) return LastError();
    if (!SetEndOfFile(h_)) return LastError();
    return kErrOk;
  }

  int32_t Sync() override {
    if (!FlushFileBuffers(h_)) return LastError();
    return flush_.Failure();
  }

  void StartWriteBack(int64_t /*offset*/, int64_t /*length*/) override { flush_.Kick(h_); }

  // The system's FILETIME already counts 100-ns ticks from 1601-01-01 UTC.
  int32_t ModifiedTime(int64_t* time) override {
    *time = 0;
    FILETIME written;
    if (!GetFileTime(h_, nullptr, nullptr, &written)) return LastError();
    *time = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                 written.dwLowDateTime);
    return kErrOk;
  }

  int32_t SetModifiedTime(int64_t time) override {
    if (time < 0) return kErrInvalidParameter;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(time));
    written.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
    return SetFileTime(h_, nullptr, nullptr, &written) ? kErrOk : LastError();
  }

  int32_t Identity(FileId* id) override { return IdentityOfHandle(h_, id); }

 private:
  HANDLE h_;
  BackgroundFlush flush_;
};

std::string FolderOf(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  if (cut == std::string::npos) return std::string();
  return name.substr(0, cut + 1);
}

// Where the part of a full name after its root starts: "C:\", "\\server\share\"
// and their "\\?\" forms are roots; 0 when the form is none of these.
size_t RootLength(const std::string& full) {
  size_t at = 0;
  bool unc = false;
  if (full.compare(0, 4, "\\\\?\\") == 0) {
    at = 4;
    if (full.compare(4, 4, "UNC\\") == 0) {
      at = 8;
      unc = true;
    }
  } else if (full.compare(0, 2, "\\\\") == 0) {
    if (full.compare(0, 4, "\\\\.\\") == 0) return 0;  // a device
    at = 2;
    unc = true;
  }
  if (!unc) {
    if (full.size() < at + 3 || full[at + 1] != ':' || full[at + 2] != '\\') return 0;
    return at + 3;
  }
  size_t server_end = full.find('\\', at);
  if (server_end == std::string::npos) return 0;
  size_t share_end = full.find('\\', server_end + 1);
  return share_end == std::string::npos ? 0 : share_end + 1;
}

// Respells every part of a full name after its root as the folder lists it
// (case, long names for short ones). A part that cannot be looked up keeps
// its spelling. *linked turns true when a part is a link or a mount point.
std::string OnDiskSpelling(const std::string& full, bool* linked) {
  *linked = false;
  size_t root = RootLength(full);
  if (root == 0) return full;
  std::string out = full.substr(0, root);
  size_t at = root;
  while (at < full.size()) {
    size_t end = full.find('\\', at);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(at, end - at);
    SysName look(out + part);
    std::wstring wide_part;
    if (!part.empty() && look.ok() && Utf8ToWide(part, &wide_part) == kErrOk) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW(look.get(), &fd);
      FindGuard guard(h);
      if (guard.ok() && (lstrcmpiW(fd.cFileName, wide_part.c_str()) == 0 ||
                         lstrcmpiW(fd.cAlternateFileName, wide_part.c_str()) == 0)) {
        part = WideToUtf8Shown(fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) *linked = true;
      }
    }
    out += part;
    if (end < full.size()) out += '\\';
    at = end + 1;
  }
  return out;
}

// The name the system gives the file behind h, links resolved; empty when
// it has none with a drive letter or share.
std::string FinalNameOf(HANDLE h) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buf.size()) return std::string();
  return PathFromSystem(std::wstring(buf.data(), n));
}

// The security descriptor of the file behind h (owner, group, DACL);
// empty when its volume keeps none.
int32_t ReadSecurity(HANDLE h, std::vector<char>* sd) {
  sd->clear();
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD need = 256;
  for (int tries = 0; tries < 4; ++tries) {
    sd->resize(need);
    if (GetKernelObjectSecurity(h, what, sd->data(), need, &need)) return kErrOk;
    DWORD e = GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER) {
      sd->clear();
      if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION ||
          e == ERROR_CALL_NOT_IMPLEMENTED)
        return kErrOk;
      return static_cast<int32_t>(e);
    }
  }
  sd->clear();
  return kErrNotEnoughMemory;
}

// An absolute copy of a descriptor without its owner (and, unless keep_group,
// without its group): the DACL, and whether it is protected, stay. It points
// into the descriptor it was made from.
bool WithoutOwner(PSECURITY_DESCRIPTOR from, bool keep_group, SECURITY_DESCRIPTOR* to) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID group = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!InitializeSecurityDescriptor(to, SECURITY_DESCRIPTOR_REVISION) ||
      !GetSecurityDescriptorDacl(from, &present, &dacl, &defaulted) ||
      !SetSecurityDescriptorDacl(to, present, dacl, defaulted) ||
      !GetSecurityDescriptorControl(from, &control, &revision))
    return false;
  if (keep_group) {
    if (!GetSecurityDescriptorGroup(from, &group, &defaulted) ||
        !SetSecurityDescriptorGroup(to, group, defaulted))
      return false;
  }
  const SECURITY_DESCRIPTOR_CONTROL kept =
      SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
  return SetSecurityDescriptorControl(to, kept, control & kept) != 0;
}

// FileRenameInfoEx and its flags (Windows 10 1709 and later): a rename that
// replaces a target still open elsewhere, as POSIX systems do.
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// The native form of a full name, for the rename calls made by handle.
std::wstring NativeName(const std::string& full) {
  std::string native;
  if (full.compare(0, 4, "\\\\?\\") == 0) {
    native = "\\??\\" + full.substr(4);
  } else if (full.compare(0, 4, "\\\\.\\") == 0) {
    return std::wstring();
  } else if (full.compare(0, 2, "\\\\") == 0) {
    native = "\\??\\UNC\\" + full.substr(2);
  } else {
    native = "\\??\\" + full;
  }
  std::wstring wide;
  return Utf8ToWide(native, &wide) == kErrOk ? wide : std::wstring();
}

// Renames old_name over new_name in one step even while new_name is open
// (its openers all sharing delete); false where the system cannot.
bool RenameOverOpenFile(const std::string& old_name, const std::string& new_name) {
  std::wstring target = NativeName(FullPathOf(new_name));
  if (target.empty()) return false;
  SysName from(old_name);
  if (!from.ok()) return false;
  HandleGuard src(CreateFileW(from.get(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!src.ok()) return false;
  const size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
  const size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<char> buf(name_at + bytes + sizeof(wchar_t), 0);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // The flags word overlays ReplaceIfExists in the extended call.
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) >= sizeof(DWORD), "flags word");
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buf.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(buf.data() + name_at, target.data(), bytes);
  return SetFileInformationByHandle(src.get(),
                                    static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                                    static_cast<DWORD>(buf.size())) != 0;
}

// Where the system refuses to replace an open file: the file at new_name is
// moved aside to a name of its own in its folder, old_name takes its place,
// and the moved file is deleted (it goes when its last opener closes it).
// Gives kErrOk, or the code to report (failed, when the first step cannot
// be taken; new_name then is as it was).
int32_t RenameMovingAside(const std::string& old_name, const std::string& new_name,
                          int32_t failed) {
  SysName to(new_name), from(old_name);
  if (!to.ok() || !from.ok()) return failed;
  DWORD attrs = GetFileAttributesW(to.get());
  if (attrs == INVALID_FILE_ATTRIBUTES ||
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return failed;
  if (GetFileAttributesW(from.get()) == INVALID_FILE_ATTRIBUTES) return failed;
  // Delete access first, so that a file moved aside can go again; held on
  // so that it stays granted.
  HandleGuard held(CreateFileW(to.get(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.ok()) return failed;
  // The usual name, which the finishing of an interrupted job looks for; a
  // name of its own when another such file holds that one.
  SysName usual(RenameAsideName(new_name));
  if (!usual.ok()) return failed;
  std::wstring aside = usual.wide();
  if (!MoveFileExW(to.get(), aside.c_str(), 0)) {
    DWORD e = GetLastError();
    if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) return failed;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int tries = 0;; ++tries) {
      if (tries == 16) return failed;
      wchar_t suffix[16];
      wsprintfW(suffix, L".~%08lx", static_cast<unsigned long>(seed + static_cast<DWORD>(tries)));
      aside = to.wide() + suffix;
      if (MoveFileExW(to.get(), aside.c_str(), 0)) break;
      e = GetLastError();
      if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) return failed;
    }
  }
  if (!MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    int32_t rc = LastError();
    MoveFileExW(aside.c_str(), to.get(), 0);
    return rc;
  }
  // By its new name: Wine accepts a delete mark set through a handle opened
  // before the move, but the file then stays.
  DeleteFileW(aside.c_str());
  return kErrOk;
}

class Win32FileSystem final : public FileSystem {
 public:
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    *file = nullptr;
    if (name.empty()) return kErrFileNotFound;
    SysName n(name);
    if (!n.ok()) return n.rc();
    DWORD rights = 0, disposition = 0;
    switch (access) {
      case OpenAccess::kRead:
        rights = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
      case OpenAccess::kWriteTruncate:
        rights = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
      case OpenAccess::kReadWrite:
        rights = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
      case OpenAccess::kReadWriteExisting:
        rights = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_EXISTING;
        break;
      case OpenAccess::kCreateNew:
        rights = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
      default:
        return kErrInvalidParameter;
    }
    // Windows opens no file with the read-only attribute for writing, whatever
    // the user's rights; Wine run by the Unix superuser would. A job that
    // went on would replace such a file and then fail to remove it.
    if (rights & GENERIC_WRITE) {
      DWORD a = GetFileAttributesW(n.get());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
          !(a & FILE_ATTRIBUTE_DIRECTORY))
        return kErrAccessDenied;
    }
    DWORD sharing = share == OpenShare::kExclusive ? kShareExclusive : kShareAll;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (access == OpenAccess::kCreateNew) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileW(n.get(), rights, sharing, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *file = new Win32File(h);
    return kErrOk;
  }

  bool Exists(const std::string& name) override {
    return !name.empty() && AttributesOf(name) != INVALID_FILE_ATTRIBUTES;
  }

  bool IsFolder(const std::string& name) override {
    DWORD a = name.empty() ? INVALID_FILE_ATTRIBUTES : AttributesOf(name);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  int32_t FileSize(const std::string& name, int64_t* size) override {
    *size = 0;
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (name.empty()) return kErrFileNotFound;
    SysName n(name);
    if (!n.ok()) return n.rc();
    if (!GetFileAttributesExW(n.get(), GetFileExInfoStandard, &d)) return LastError();
    *size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    return kErrOk;
  }

  int32_t DiskFree(const std::string& name, uint64_t* bytes) override {
    *bytes = 0;
    std::string folder = IsFolder(name) ? name : FolderOf(name);
    ULARGE_INTEGER avail;
    SysName n(folder);
    if (!n.ok()) return n.rc();
    if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : n.get(), &avail, nullptr, nullptr))
      return LastError();
    *bytes = avail.QuadPart;
    return kErrOk;
  }

  int32_t Remove(const std::string& name) override {
    if (name.empty()) return kErrFileNotFound;
    SysName n(name);
    if (!n.ok()) return n.rc();
    return DeleteFileW(n.get()) ? kErrOk : LastError();
  }

  // NTFS logs its names itself and the moves here write through; a folder's
  // buffers are flushed where the system lets a folder be opened for it (a
  // folder refused so is left to the volume's own log).
  int32_t SyncFolder(const std::string& name) override {
    if (name.empty()) return kErrFileNotFound;
    std::string folder = FolderOf(name);
    if (folder.empty()) folder = ".";
    SysName n(folder);
    if (!n.ok()) return n.rc();
    HandleGuard h(CreateFileW(n.get(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return kErrOk;
    FlushFileBuffers(h.get());
    return kErrOk;
  }

  int32_t Rename(const std::string& old_name, const std::string& new_name) override {
    if (old_name.empty() || new_name.empty()) return kErrFileNotFound;
    // No copy across volumes here: a copy is not one step, the caller does it.
    SysName from(old_name), to(new_name);
    if (!from.ok()) return from.rc();
    if (!to.ok()) return to.rc();
    if (MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return kErrOk;
    int32_t rc = LastError();
    if (rc != ERROR_ACCESS_DENIED) return rc;
    // A plain rename will not replace a file that is still open, even when
    // every opener shares delete (as this process's exclusive opens do): it
    // fails with 5. Windows 10 can still do it in one step; elsewhere (older
    // systems, Wine) the open file is moved aside first, and for a moment
    // new_name does not exist.
    if (RenameOverOpenFile(old_name, new_name)) return kErrOk;
    return RenameMovingAside(old_name, new_name, rc);
  }

  int32_t Link(const std::string& existing, const std::string& new_name) override {
    if (existing.empty() || new_name.empty()) return kErrFileNotFound;
    SysName from(existing), to(new_name);
    if (!from.ok()) return from.rc();
    if (!to.ok()) return to.rc();
    if (CreateHardLinkW(to.get(), from.get(), nullptr)) return kErrOk;
    const int32_t rc = LastError();
    return rc == ERROR_NOT_SUPPORTED || rc == ERROR_INVALID_FUNCTION ? kErrInvalidFunction : rc;
  }

  int32_t Identity(const std::string& name, FileId* id) override {
    *id = FileId();
    if (name.empty()) return kErrFileNotFound;
    HandleGuard h(OpenForQuery(name));
    if (!h.ok()) return LastError();
    return IdentityOfHandle(h.get(), id);
  }

  bool IsPlainFile(const std::string& name) override {
    if (name.empty()) return false;
    DWORD a = AttributesOf(name);
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      return false;
    // Reserved names (NUL, CON, COM1...) reach devices in every folder.
    return FullPathOf(name).compare(0, 4, "\\\\.\\") != 0;
  }

  int32_t RealName(const std::string& name, std::string* real) override {
    real->clear();
    if (name.empty()) return kErrFileNotFound;
    HandleGuard h(OpenForQuery(name));
    if (!h.ok()) return LastError();
    std::string full = FullPathOf(name);
    if (full.empty()) return LastError();
    bool linked = false;
    *real = OnDiskSpelling(full, &linked);
    // Through a link or a mount point the system's own name for the file is
    // the real one; otherwise the name keeps the drive or share it was given
    // by (a substituted or mapped drive stays as it is).
    if (linked) {
      std::string final_name = FinalNameOf(h.get());
      if (!final_name.empty()) *real = final_name;
    }
    return kErrOk;
  }

  std::string Spelling(const std::string& name) override {
    if (name.empty()) return name;
    const std::string full = FullPathOf(name);
    if (full.empty()) return name;
    bool linked = false;
    return OnDiskSpelling(full, &linked);
  }

  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override {
    *file = nullptr;
    *owner_kept = true;
    if (model.empty() || name.empty()) return kErrFileNotFound;
    SysName from(model), to(name);
    if (!from.ok()) return from.rc();
    if (!to.ok()) return to.rc();
    BY_HANDLE_FILE_INFORMATION info;
    std::vector<char> sd;
    {
      HandleGuard like(CreateFileW(from.get(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!like.ok()) return LastError();
      if (!GetFileInformationByHandle(like.get(), &info)) return LastError();
      if (int32_t rc = ReadSecurity(like.get(), &sd)) return rc;
    }
    DWORD attrs = info.dwFileAttributes &
                  (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.empty() ? nullptr : sd.data(), FALSE};
    auto create = [&]() {
      return CreateFileW(to.get(), GENERIC_READ | GENERIC_WRITE, kShareExclusive, &sa, CREATE_NEW,
                         attrs | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE created = create();
    // An owner other than this user needs a privilege the process may lack:
    // the file is then this user's, with the model's group and DACL (and
    // without the group too, should that be refused as well).
    SECURITY_DESCRIPTOR trimmed;
    for (int keep_group = 1; created == INVALID_HANDLE_VALUE && !sd.empty() && keep_group >= 0;
         --keep_group) {
      DWORD e = GetLastError();
      if (e != ERROR_INVALID_OWNER && e != ERROR_INVALID_PRIMARY_GROUP) break;
      if (!WithoutOwner(sd.data(), keep_group != 0, &trimmed)) return LastError();
      sa.lpSecurityDescriptor = &trimmed;
      *owner_kept = false;
      created = create();
    }
    if (created == INVALID_HANDLE_VALUE) return LastError();
    HandleGuard h(created);
    // Not-content-indexed is not taken at creation, and a system that keeps
    // permissions as mode bits (Wine) may derive read-only from a read-only
    // model's descriptor: both are set right after, where the volume allows.
    BY_HANDLE_FILE_INFORMATION now;
    if (GetFileInformationByHandle(h.get(), &now)) {
      DWORD want = now.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      want |= info.dwFileAttributes & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if (want != now.dwFileAttributes) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = want == 0 ? FILE_ATTRIBUTE_NORMAL : want;
        SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
      }
    }
    *file = new Win32File(h.release());
    return kErrOk;
  }

  int32_t CountFiles(const std::string& mask, int32_t* count) override {
    *count = 0;
    SysName n(mask);
    if (!n.ok()) return n.rc();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(n.get(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? kErrOk
                                                                   : static_cast<int32_t>(e);
    }
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++*count;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return kErrOk;
  }

  std::string TempPath() override {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return ".\\";
    std::string p = PathFromSystem(std::wstring(buf, n));
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    return p;
  }

  std::string ExeName() override {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return std::string();
    return PathFromSystem(std::wstring(buf.data(), n));
  }

  std::string CurrentDir() override {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n >= buf.size()) {
      buf.resize(n + 1);
      n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n >= buf.size()) return ".\\";
    std::string p = PathFromSystem(std::wstring(buf.data(), n));
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    return p;
  }
};

}  // namespace

FileSystem* PlatformFileSystem() {
  static Win32FileSystem* fs = new Win32FileSystem();  // lives for the process
  return fs;
}

void SleepMs(int32_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
