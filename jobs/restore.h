// Putting back the records that an unfinished low-space rebuild left in its
// temporary file.
//
// A low-space rebuild moves records from the end of the data file into the
// temporary file (last record first) and cuts the data file back behind
// them. When it fails, the temporary file holds the only copy of the records
// it moved, and the next rebuild refuses to start while it is there. Putting
// them back appends them to the data file in their first order, cutting the
// temporary file back behind each batch once the data file holds it on disk,
// so that every record is in one of the two files at every moment and the
// space in use never grows by more than one batch. Records that the data file
// still holds (the rebuild stopped before cutting them away) are recognised
// by their bytes and not appended twice.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/jobenv.h"

struct RestoreReport {
  std::string data_file;
  std::string temp_file;
  int64_t put_back = 0;         // records appended to the data file
  int64_t already_present = 0;  // records the data file still held
  int64_t bytes_put_back = 0;
  int64_t temp_damaged_bytes = 0;  // bytes of the temporary file no record covers
};

// name: any name of the database's files. Takes the database's lock, and puts
// back only the copy that the database's journal names, if it is still the
// plain file the job wrote beside this very data file (9998 otherwise).
// Returns 0 when the records are back and the copy and journal are gone; 2
// when nothing waits; another code when something failed (both files then
// still hold every record). The records go back in batches of
// env.low_space_batch bytes.
int32_t RestoreLeftover(const JobEnv& env, const std::string& name, RestoreReport& report);
