// Win32 back end of the file system: system error numbers pass through.
#include <windows.h>

#include <string>

#include "engine/fs.h"

namespace {

// A failed call that left the thread's last error at 0 is reported as kErrInvalidFunction rather
// than passing that 0 through.
int32_t LastError() {
  DWORD e = GetLastError();
  return e == 0 ? kErrInvalidFunction : static_cast<int32_t>(e);
}

// Owns the handle it is built with: the destructor closes it, so each handle must belong to
// exactly one Win32File.
class Win32File final : public RawFile {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override { CloseHandle(h_); }

  // Reads at an explicit offset given in the OVERLAPPED, looping until n bytes arrive or the file
  // ends. A short read at the end still returns kErrOk, and *got tells how many bytes came. Each
  // request is capped at 0x40000000 bytes so its count fits a DWORD: n of 3 GiB takes three
  // requests.
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset < 0) return kErrNegativeSeek;
    char* p = static_cast<char*>(buf);
    while (*got < n) {
      OVERLAPPED ov = {};
      // The 64-bit position is split into halves: at = 0x100000010 gives Offset 0x10 and
      // OffsetHigh 1.
      uint64_t at = static_cast<uint64_t>(offset) + *got;
      ov.Offset = static_cast<DWORD>(at);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(n - *got > 0x40000000u ? 0x40000000u : n - *got);
      DWORD read = 0;
      if (!ReadFile(h_, p + *got, want, &read, &ov)) {
        DWORD e = GetLastError();
        // Reading past the end is the end of the data, not a failure; *got keeps what was read
        // before.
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
    while (done < n) {
      OVERLAPPED ov = {};
      uint64_t at = static_cast<uint64_t>(offset) + done;
      ov.Offset = static_cast<DWORD>(at);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(n - done > 0x40000000u ? 0x40000000u : n - done);
      DWORD wrote = 0;
      if (!WriteFile(h_, p + done, want, &wrote, &ov)) return LastError();
      // A write that reports 0 bytes would loop forever, so it ends the call as kErrWriteFault.
      if (wrote == 0) return kErrWriteFault;
      done += wrote;
    }
    return kErrOk;
  }

  int32_t Size(int64_t* size) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return LastError();
    *size = li.QuadPart;
    return kErrOk;
  }

  // SetEndOfFile cuts at the file pointer, so the pointer must be moved first. ReadAt and WriteAt
  // pass their own offsets, so the pointer left at size does not move them.
  int32_t Truncate(int64_t size) override {
    if (size < 0) return kErrNegativeSeek;
    LARGE_INTEGER li;
    li.QuadPart = size;
    if (!SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) return LastError();
    if (!SetEndOfFile(h_)) return LastError();
    return kErrOk;
  }

  int32_t Sync() override { return FlushFileBuffers(h_) ? kErrOk : LastError(); }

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
    // The value is split as unsigned into the two FILETIME halves, so a negative one is refused
    // first.
    if (time < 0) return kErrInvalidParameter;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(time));
    written.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
    return SetFileTime(h_, nullptr, nullptr, &written) ? kErrOk : LastError();
  }

 private:
  HANDLE h_;
};

// Keeps everything up to and including the last '\', '/' or drive ':'. For example,
// "C:\data\x.dat" gives "C:\data\", "C:x" gives "C:", and "x.dat" gives an empty string.
std::string FolderOf(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  if (cut == std::string::npos) return std::string();
  return name.substr(0, cut + 1);
}

class Win32FileSystem final : public FileSystem {
 public:
  // On failure *file stays null. On success it receives a newly allocated Win32File that owns the
  // handle.
  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override {
    *file = nullptr;
    if (name.empty()) return kErrFileNotFound;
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
    // kExclusive shares nothing. Every other share mode lets others read, write and delete the
    // file while it is open.
    DWORD sharing =
        share == OpenShare::kExclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // With this flag a reparse point at the name is opened itself, not followed to its target.
    if (access == OpenAccess::kCreateNew) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileA(name.c_str(), rights, sharing, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *file = new Win32File(h);
    return kErrOk;
  }

  bool Exists(const std::string& name) override {
    return !name.empty() && GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool IsFolder(const std::string& name) override {
    DWORD a = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  int32_t FileSize(const std::string& name, int64_t* size) override {
    *size = 0;
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (name.empty()) return kErrFileNotFound;
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &d)) return LastError();
    *size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    return kErrOk;
  }

  int32_t DiskFree(const std::string& name, uint64_t* bytes) override {
    *bytes = 0;
    // A folder is asked about directly, a file by its folder. A bare name gives an empty folder,
    // and passing null asks about the current directory's disk.
    std::string folder = IsFolder(name) ? name : FolderOf(name);
    ULARGE_INTEGER avail;
    if (!GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &avail, nullptr, nullptr))
      return LastError();
    *bytes = avail.QuadPart;
    return kErrOk;
  }

  int32_t Remove(const std::string& name) override {
    if (name.empty()) return kErrFileNotFound;
    return DeleteFileA(name.c_str()) ? kErrOk : LastError();
  }

  int32_t Rename(const std::string& old_name, const std::string& new_name) override {
    if (old_name.empty() || new_name.empty()) return kErrFileNotFound;
    // No copy across volumes here: a copy is not one step, the caller does it.
    if (!MoveFileExA(old_name.c_str(), new_name.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return LastError();
    return kErrOk;
  }

  int32_t CountFiles(const std::string& mask, int32_t* count) override {
    *count = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(mask.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      // A mask that matches nothing is a count of 0 and success, not an error.
      return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? kErrOk
                                                                   : static_cast<int32_t>(e);
    }
    do {
      // Folders matching the mask are not counted.
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++*count;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return kErrOk;
  }

  std::string TempPath() override {
    char buf[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buf, buf);
    // GetTempPathA returns the size it needs when the buffer is too small, so n > MAX_PATH means
    // the path did not fit. The result always ends with a separator.
    if (n == 0 || n > MAX_PATH) return ".\\";
    std::string p(buf, n);
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    return p;
  }

  std::string ExeName() override {
    char buf[32768];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // n equal to the buffer size means the name was cut short, which gives an empty string, as
    // does a failure.
    if (n == 0 || n >= sizeof buf) return std::string();
    return std::string(buf, n);
  }

  std::string CurrentDir() override {
    char buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    if (n == 0 || n > MAX_PATH) return ".\\";
    std::string p(buf, n);
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    return p;
  }
};

}  // namespace

FileSystem* PlatformFileSystem() {
  // Created on the first call and never deleted, so the pointer stays valid until the process
  // ends.
  static Win32FileSystem* fs = new Win32FileSystem();  // lives for the process
  return fs;
}

void SleepMs(int32_t ms) {
  // Zero or a negative count returns at once without sleeping.
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails when standard error is redirected to a file or pipe, so the result is
  // false there.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
