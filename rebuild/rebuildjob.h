// The rebuild and re-index job.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t {
  kModeRebuild = 0,
  kModeReindex = 1,  // any value but 0 re-indexes
};

// Rebuilds (mode 0) or re-indexes the database named by path, or with multi
// set the numbered set given by a folder and mask. path receives the data
// file name of the last database worked on. Returns 0 or the code of the step
// that failed.
int32_t RebuildJob(std::string& path, int32_t mode, uint8_t multi);

// The temporary file of a rebuild of data_file: "QRNTMP." and the last three
// characters of the data file name, in the current directory.
std::string RebuildTempName(const std::string& data_file);

// Free space below this ends a rebuild that lacks room for a full copy.
inline constexpr uint64_t kLowSpaceFloor = 100000000;
// In low-space mode the temporary file is forced to disk, and the data file
// cut back behind the records it holds, each time this much has moved
// (8 MiB; tests make it small).
int64_t& LowSpaceBatch();
