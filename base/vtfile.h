// The engine's file and folder services by name, over the process-wide file
// system, for the window program's start-up, its skin and its texts; and two
// of them through a file system handed in, for the jobs. An open file is a
// BufferedFile (base/bufferedfile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/fs.h"

// Size of the named file; 0 when it does not exist.
int64_t FileLength(FileSystem& fs, const std::string& name);
int64_t VTFILESIZE(const std::string& name);
// Free bytes on the volume that holds name; 0 when that cannot be read.
uint64_t FreeBytes(FileSystem& fs, const std::string& name);
uint64_t VTDISKFREE(const std::string& name);
// Deletes the file if it exists.
void VTKILLFILE(const std::string& name);
// The temporary folder, ending with its separator.
std::string VTGETTEMPPATH();
// The running program's full file name.
std::string VTEXENAME();
// The whole content of a file; status 0 on success, else a code and "". An
// empty name only releases what the previous call held (nothing here).
std::string VTBUFIN(const std::string& name, int32_t& status);
