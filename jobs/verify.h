// The dry run of a rebuild: the same backward scan, nothing changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fs.h"
#include "datafile/datamap.h"
#include "datafile/scan.h"
#include "jobs/jobenv.h"

struct IndexMismatch {
  std::string key;          // padded, as in the index
  int32_t index_value = 0;  // what the index holds (0 when missing)
  int32_t data_value = 0;   // where the record ends in the data file (0 when none)
};

struct VerifyReport {
  std::string data_file;
  std::string index_file;
  int64_t data_length = 0;
  int64_t index_length = 0;
  int32_t scan_code = 0;  // what the rebuild's scan would end with
  int64_t kept = 0;       // live records
  int64_t deleted = 0;
  // Live records whose key a later record holds: older versions, which the
  // index never reaches and a rebuild leaves behind.
  int64_t duplicate_keys = 0;
  int64_t rebuilt_length = 0;  // length of the rebuilt data file
  std::vector<DamagedStretch> damage;
  // Free space: what a rebuild needs and finds, and what it would do.
  uint64_t space_needed = 0;
  uint64_t space_free = 0;
  bool low_space = false;
  bool space_refused = false;  // a rebuild would stop with 9999
  // The existing index against the data file; index_code is the code of
  // opening or walking it (0 when sound, 2 when there is none).
  int32_t index_code = 0;
  int64_t index_keys = 0;
  std::vector<IndexMismatch> mismatches;
  int64_t mismatch_count = 0;  // all of them; the list keeps the first ones
  // Where the live records, deleted records, older versions and damage lie
  // (kMapCells cells over the data file).
  DataMap map;
};

inline constexpr size_t kMaxListedMismatches = 1000;

// Scans the database named by name (any name of its files), reached through
// fs, without changing anything. Returns 0 when the report is complete,
// otherwise the code that kept the data file from being read (the report then
// holds what is known).
int32_t VerifyDatabase(const JobEnv& env, const std::string& name, VerifyReport& report);
