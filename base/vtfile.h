// The engine's file and folder services.
//
// Files are known by 32-bit handles (0 = none). Reads and writes are buffered
// per handle, so that many small reads near each other, or a run of appends,
// cost one system call per buffer, not one per call. Every call that can fail
// returns a Win32 error number, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/fs.h"

// Opens name through fs and gives it a handle (see VTFADOPT); handle is 0
// unless the open succeeds.
int32_t VtfOpen(FileSystem& fs, const std::string& name, OpenAccess access, OpenShare share,
                int32_t& handle);

// The same through the installed file system, with access and share as
// numbers (OpenAccess's values; 87 for another access). Pairs in use: (0, 0)
// read, shared; (1, 1) create or truncate for writing; (2, 3) read and
// write, created when missing, others locked out; (3, 3) the same on an
// existing file only; (4, 3) a new file only, never through an existing name
// or link. Share 3 locks others out, any other share value lets them in.
int32_t VTFOPEN(const std::string& name, int32_t access, int32_t share, int32_t& handle);
// Gives a file opened through the file system a handle, which owns it from
// then on (and closes it with VTFCLOSE).
int32_t VTFADOPT(RawFile* file, int32_t& handle);
// The identity of the open file (see FileId); kErrInvalidFunction on a file
// system without identities.
int32_t VTFIDENTITY(int32_t handle, FileId& id);
// Writes out what is buffered and closes; harmless on handle 0. Returns the
// code of a buffered write that failed.
int32_t VTFCLOSE(int32_t& handle);
// Length of the open file in bytes, buffered writes included; -1 when the
// handle is not open or the length cannot be read.
int64_t VTFLOF(int32_t handle);
int32_t VTFSEEK(int32_t& handle, int64_t offset);
// Reads exactly n bytes at the file position and moves past them; a file
// that ends first gives 38 (end of file).
int32_t VTFGET(int32_t handle, void* buf, size_t n);
// Reads exactly n bytes at offset; the file position ends after them.
int32_t VTFGETAT(int32_t handle, int64_t offset, void* buf, size_t n);
// Writes n bytes at the file position and moves past them.
int32_t VTFPUT(int32_t handle, const void* buf, size_t n);
// Copies n bytes from the position of from to the position of to (two
// different handles) and moves both on.
int32_t VTFCOPY(int32_t from, int32_t to, int64_t n);
// Writes out what is buffered and forces it to the disk.
int32_t VTFFLUSH(int32_t handle);
// Cuts (or extends) the file to offset bytes.
int32_t VTSETEOFAT(int32_t handle, int64_t offset);

// Size of the named file; 0 when it does not exist.
int64_t VtFileSize(FileSystem& fs, const std::string& name);
int64_t VTFILESIZE(const std::string& name);
// Free bytes on the volume that holds name; 0 when that cannot be read.
uint64_t VtDiskFree(FileSystem& fs, const std::string& name);
uint64_t VTDISKFREE(const std::string& name);
// Deletes the file if it exists.
void VTKILLFILE(const std::string& name);
// -1 when the file (or folder) exists, 0 otherwise.
int32_t VTEXIST(const std::string& name);
// Renames, replacing new_name in one step when it exists. When the two names
// are on different volumes the file is first copied beside new_name and
// forced to disk, then takes its name in one step, and only then is
// old_name deleted: at every moment one complete file holds the data.
int32_t VTRENAME(const std::string& old_name, const std::string& new_name);
// Number of plain files matching mask. attributes 33 (read-only | archive)
// is the only value in use: every plain file counts.
int32_t VTDIRCOUNT(const std::string& mask, int32_t attributes);
// The temporary folder, ending with its separator.
std::string VTGETTEMPPATH();
// The running program's full file name.
std::string VTEXENAME();
// The whole content of a file; status 0 on success, else a code and "". An
// empty name only releases what the previous call held (nothing here).
std::string VTBUFIN(const std::string& name, int32_t& status);
