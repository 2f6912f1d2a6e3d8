// The file system seen by the engine's file services and the B-tree library.
//
// One interface, two back ends (fs_posix.cc, fs_win32.cc) and any number of
// wrappers (the fault-injecting one in tests/). Every call returns a Win32
// error number (0 = success) on every back end, so that the codes a user sees
// are the same wherever QRN runs.
//
// The interface is deliberately small and positional: buffering, handles and
// the VT* calls are built above it in vtfile.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Win32 error numbers used by QRN's own code.
enum : int32_t {
  kErrOk = 0,
  kErrInvalidFunction = 1,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteFault = 29,
  kErrReadFault = 30,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrHandleEof = 38,
  kErrHandleDiskFull = 39,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrNegativeSeek = 131,
  kErrInvalidName = 123,  // a file name the system would not take
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
  kErrFileTooLarge = 223,
  kErrFileCorrupt = 1392,
  kErrJobStopped = 9996,      // QRN's own: the user stopped the job before it changed anything
  kErrNotEnoughSpace = 9999,  // QRN's own: too little free space for a rebuild
};

// How a file is opened.
enum class OpenAccess : int32_t {
  kRead = 0,               // existing file, reading only
  kWriteTruncate = 1,      // create or truncate, writing only
  kReadWrite = 2,          // open or create, reading and writing
  kReadWriteExisting = 3,  // existing file only, reading and writing
  kCreateNew = 4,          // a new file only (never through an existing name or
                           // link), reading and writing
};

enum class OpenShare : int32_t {
  kShared = 0,     // others may read and write
  kExclusive = 3,  // others are locked out while the file is open; the holder
                   // may still rename another file over its name (or rename
                   // it), so that a job can replace a file it keeps locked
};

// Which file a name or a handle reaches, whatever the name: device and inode
// (POSIX), volume serial number and file index (Windows). Two names reach the
// same file exactly when their identities are equal.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool known = false;
  bool operator==(const FileId& o) const {
    return known && o.known && volume == o.volume && file == o.file;
  }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};

// An open file. Reads and writes are positional; the file has no cursor.
struct RawFile {
  virtual ~RawFile() = default;
  // Reads up to n bytes at offset; *got receives the number read (less than n
  // only at the end of the file).
  virtual int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset, growing the file when needed.
  virtual int32_t WriteAt(int64_t offset, const void* buf, size_t n) = 0;
  virtual int32_t Size(int64_t* size) = 0;
  virtual int32_t Truncate(int64_t size) = 0;
  // Forces written data to the disk.
  virtual int32_t Sync() = 0;
  // Hints, which a back end may ignore: start writing a range out now (so a
  // later Sync has less left to wait for), and read a range in ahead of use.
  virtual void StartWriteBack(int64_t /*offset*/, int64_t /*length*/) {}
  virtual void ReadAhead(int64_t /*offset*/, int64_t /*length*/) {}
  // The file's last modification time, as a count of 100-ns intervals since
  // 1601-01-01 00:00 UTC on every back end. A back end without times gives
  // kErrInvalidFunction.
  virtual int32_t ModifiedTime(int64_t* time) {
    *time = 0;
    return kErrInvalidFunction;
  }
  // Sets it (same count). Later writes through this file may move it again.
  virtual int32_t SetModifiedTime(int64_t /*time*/) { return kErrInvalidFunction; }
  // The identity of the open file. A back end without identities gives
  // kErrInvalidFunction.
  virtual int32_t Identity(FileId* id) {
    *id = FileId();
    return kErrInvalidFunction;
  }
};

struct FileSystem {
  virtual ~FileSystem() = default;
  virtual int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
                       RawFile** file) = 0;
  virtual bool Exists(const std::string& name) = 0;  // files and folders
  virtual bool IsFolder(const std::string& name) = 0;
  virtual int32_t FileSize(const std::string& name, int64_t* size) = 0;
  // Free bytes for this user on the volume that holds name (a file or a
  // folder; a file that does not exist yet is looked up by its folder).
  virtual int32_t DiskFree(const std::string& name, uint64_t* bytes) = 0;
  virtual int32_t Remove(const std::string& name) = 0;
  // Forces the names in the folder that holds name (a file or a folder's own
  // name with its separator) to the disk: files created or removed there
  // since are then known after a power loss as they are now. Rename and Link
  // force the folder of their new name themselves. A back end that cannot
  // does nothing.
  virtual int32_t SyncFolder(const std::string& name) {
    (void)name;
    return kErrOk;
  }
  // Renames old_name to new_name, replacing new_name in one step when it
  // exists; the new name is on disk when it returns. Across volumes it fails with
  // kErrNotSameDevice; the caller decides how to copy. Where the system cannot replace an open file
  // in one step, the file at new_name is moved to RenameAsideName(new_name) first and removed
  // after: a process ended in between leaves it there.
  virtual int32_t Rename(const std::string& old_name, const std::string& new_name) = 0;
  // Gives the file existing another name, new_name, on the same volume (a
  // hard link): both names reach the same file. Never replaces new_name.
  // kErrInvalidFunction where the volume has no such links.
  virtual int32_t Link(const std::string& existing, const std::string& new_name) {
    (void)existing;
    (void)new_name;
    return kErrInvalidFunction;
  }
  // Number of plain files (no folders) whose names match a mask of "*" and
  // "?" wildcards, case-insensitively; the mask may hold a folder.
  virtual int32_t CountFiles(const std::string& mask, int32_t* count) = 0;
  // The identity of the file name reaches, links followed.
  virtual int32_t Identity(const std::string& name, FileId* id) {
    *id = FileId();
    return Exists(name) ? kErrInvalidFunction : kErrFileNotFound;
  }
  // True when name itself is a plain file: not a link, folder, device or pipe.
  virtual bool IsPlainFile(const std::string& name) { return Exists(name) && !IsFolder(name); }
  // The name by which an existing file is really known: links followed to
  // the file itself, the folder made absolute, the last part spelt as it is
  // on disk (a case-insensitive volume may be given it in another case).
  // Fails with the system's code when name reaches nothing.
  virtual int32_t RealName(const std::string& name, std::string* real) {
    *real = name;
    return Exists(name) ? kErrOk : kErrFileNotFound;
  }
  // name as the user would see it on disk: each part spelt as its folder
  // lists it (case, long names for short ones), links not followed. A part
  // that cannot be looked up keeps its spelling; on a volume that keeps case
  // apart, name is already so spelt.
  virtual std::string Spelling(const std::string& name) { return name; }
  // Creates name as a new file, like Open(name, kCreateNew, kExclusive), that
  // no more users can reach than can reach model, from its first byte on. It
  // gets model's access: owner, group and permission bits (POSIX), security
  // descriptor and attributes (Windows). *owner_kept turns false when the
  // process may not give it model's owner (it then belongs to the process's
  // user, still with model's permissions).
  virtual int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                             bool* owner_kept) {
    (void)model;
    *owner_kept = true;
    return Open(name, OpenAccess::kCreateNew, OpenShare::kExclusive, file);
  }
  virtual std::string TempPath() = 0;    // ends with its separator
  virtual std::string ExeName() = 0;     // the running program's full name
  virtual std::string CurrentDir() = 0;  // ends with its separator
};

// Where a rename that replaces an open file moves that file for a moment:
// new_name + ".qrn-aside". Whoever finishes an interrupted replacement of
// new_name removes what is left there once new_name exists again.
std::string RenameAsideName(const std::string& new_name);

// The process-wide file system: the platform's back end unless a test or a
// tool has installed another. Installing nullptr restores the back end.
FileSystem* CurrentFileSystem();
void InstallFileSystem(FileSystem* fs);
FileSystem* PlatformFileSystem();

// Case-insensitive match of "*" and "?" wildcards (ASCII letters only fold).
bool WildcardMatch(const char* mask, const char* name);

// Waits ms milliseconds (platform back end).
void SleepMs(int32_t ms);

// True when the process's standard error is a terminal (platform back end).
bool StderrIsTerminal();
