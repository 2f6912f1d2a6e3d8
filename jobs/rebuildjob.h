// The rebuild and re-index job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datamap.h"
#include "datafile/scan.h"
#include "jobs/jobenv.h"

enum : int32_t {
  kModeRebuild = 0,
  kModeReindex = 1,  // any value but 0 re-indexes
};

// What one database's job did, true of what is on disk when it returns.
struct RebuildReport {
  std::string data_file;  // its real name: links followed, spelt as on disk
  std::string index_file;
  int32_t mode = 0;
  int32_t code = 0;
  int64_t data_length = 0;  // before the job
  int64_t new_length = 0;   // the data file after it
  int64_t kept = 0;         // live records, copied (rebuild) or indexed
  int64_t deleted = 0;      // deleted records dropped (rebuild) or passed over
  int64_t older = 0;        // older versions of a key a later record holds
  std::vector<DamagedStretch> damage;
  int64_t damaged_bytes = 0;
  // The salvage file the dropped stretches were written to ("" when none).
  std::string salvage_file;
  bool low_space = false;
  // The job went on with a low-space rebuild that had been interrupted: the
  // records its copy already held (resumed_records of them) were not walked
  // again, and the counts of deleted records, older versions and damage
  // are those of the part walked now.
  bool resumed = false;
  int64_t resumed_records = 0;
  // The new files could not be given the old ones' owner (they belong to the
  // user who ran the job, with the old permissions).
  bool owner_changed = false;
  // A low-space copy that holds records the data file no longer holds (code
  // 80, or a job that failed after cutting the data file).
  std::string leftover;
  // The data file was replaced but the new index has not yet taken the
  // index's name: it does so at the next job of this database.
  std::string pending_index;
  // After a failure: the file the failing step worked on, when one is known
  // ("" otherwise), for telling the user which file is in use or refused.
  std::string failed_file;
  // Code 9999, 39 or 112: the free space the job needs beside the data
  // file, and what the volume had (0 needed: not known).
  uint64_t space_needed = 0;
  uint64_t space_free = 0;
  // The data file as the job found it: where its live records, deleted
  // records, older versions and damage lay (kMapCells cells over
  // data_length). A rebuild knows the older versions as it walks; a re-index
  // learns of them only when sorting its keys and maps them as live. A
  // resumed job maps the part it walked.
  DataMap map;
};

// Rebuilds (mode 0) or re-indexes the database named by path, or with multi
// set the numbered set given by a folder and mask. Returns 0 or the code of
// the step that failed. reports, when given, receives one report per
// database worked on, which names its data file. The numbered set's
// databases are env.prefix + "001" and on.
//
// A job is a transaction: it locks the data file from its first read to its
// last rename, writes a new data file (rebuild) and a new index beside the
// old ones, and lets them take the old names only when they are complete and
// on disk; until then the old files are as they were. Only low-space mode
// cuts the old data file early, and the records cut away are then in the
// copy, which the database's journal names (see jobs/dbjob.h).
int32_t RebuildJob(const JobEnv& env, const std::string& path, int32_t mode, uint8_t multi,
                   std::vector<RebuildReport>* reports = nullptr);
// The same with the installed environment (InstalledJobEnv).
int32_t RebuildJob(const std::string& path, int32_t mode, uint8_t multi,
                   std::vector<RebuildReport>* reports = nullptr);

// The usual name of a rebuild's copy of data_file: "QRNTMP." and the last
// three characters of the data file name, in the data file's folder. When
// another database's leftover holds that name, the copy takes the first free
// one of "QRNTMP1.", "QRNTMP2.", ... instead.
std::string RebuildTempName(const std::string& data_file);

// Free space below this ends a rebuild that lacks room for a full copy.
inline constexpr uint64_t kLowSpaceFloor = 100000000;

// What a rebuild of a data file needs beside it, and what it then does: a
// full copy when the copy, the new index, the key sort's spill file and the
// salvage file of the damage fit in the free space; low-space mode when they
// do not but the floor is free; otherwise nothing (9999). The rebuild and its
// dry run both decide by this.
struct SpacePlan {
  uint64_t needed = 0;  // for a full copy
  uint64_t free = 0;
  bool low_space = false;
  bool refused = false;
  // What a refusal names as needed: the full copy, or the floor.
  uint64_t refused_needed = 0;
};
SpacePlan PlanRebuildSpace(int64_t data_length, int64_t index_length, int64_t damaged_bytes,
                           int64_t damaged_stretches, uint64_t free,
                           size_t sort_budget = kDefaultSortBudget);
