// What a job works with, handed in by whoever starts it: the file system it
// reaches the database through, where it shows itself, and the few settings
// the front end decides. Nothing below the front ends looks for these
// anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/fs.h"
#include "jobs/jobdisplay.h"

// In low-space mode the temporary file is forced to disk, and the data file
// cut back behind the records it holds, each time this much has moved; a
// low-space leftover is put back in batches of the same size.
inline constexpr int64_t kDefaultLowSpaceBatch = 8 * 1024 * 1024;
// The pause between two attempts to lock a data file another holds.
inline constexpr int32_t kDefaultLockRetryPauseMs = 300;
// The memory the sort of a database's keys may hold before it spills to a
// temporary file.
inline constexpr size_t kDefaultSortBudget = size_t{16} << 20;

struct JobEnv {
  FileSystem& fs;
  JobDisplay& display;
  // The database name prefix: a numbered set's databases are prefix + "001"
  // and on, and a member's temporary file is prefix + "~n.TMP" ("QRN" when
  // the prefix cannot start a file name).
  std::string prefix;
  // The rebuild's status line, before " [1]" (a full copy) or " [2]" (low
  // space).
  std::string status_text;
  int64_t low_space_batch = kDefaultLowSpaceBatch;
  int32_t lock_retry_pause_ms = kDefaultLockRetryPauseMs;
  size_t sort_budget = kDefaultSortBudget;
};

// The settings a front end's jobs get: the defaults, unless a tool or a test
// changes them before it starts its jobs.
struct JobSettings {
  int64_t low_space_batch = kDefaultLowSpaceBatch;
  int32_t lock_retry_pause_ms = kDefaultLockRetryPauseMs;
  size_t sort_budget = kDefaultSortBudget;
  // The database name prefix the library calls of the interface
  // (qBtMmLib, qBtMmList, qBtMmCheck) hand on, as qBtMmName last set it.
  std::string library_prefix;
};
JobSettings& InstalledJobSettings();

// The record of what a front end installed: CurrentFileSystem(), the display
// given (else CurrentJobDisplay()), the texts TextId::kSetPrefix and
// TextId::kRebuildingStatus, InstalledJobSettings(). A job reads nothing of
// these but what its JobEnv hands it.
JobEnv InstalledJobEnv(JobDisplay* display = nullptr);

// Whether a code says the disk ran out of space (39, 112). A job that fails
// so tells the space it needed and what the disk had, where it can.
inline bool IsSpaceFailure(int32_t code) { return code == 39 || code == 112; }
