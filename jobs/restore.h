// Putting back the records that an unfinished low-space rebuild left in its
// temporary file.
//
// A low-space rebuild moves records from the end of the data file into the
// temporary file (last record first) and cuts the data file back behind
// them. When it is interrupted, the temporary file holds the only copy of
// the records it moved; the next rebuild goes on with it, and putting them
// back is the way back. It appends them to the data file in their first
// order, a batch at a time: the data file is forced to disk, the journal
// records where the data file's records now end and how much of the copy is
// left, and only then is the copy cut behind the batch. Every record is in
// one of the two files at every moment, the space in use never grows by
// more than one batch, and a restore interrupted anywhere (a failure, a
// kill, a power loss) is finished by the next restore or rebuild. A journal
// of an older version, which records no cut, is first brought to that
// form: the records the data file still holds are recognised by their bytes
// and not appended twice.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/dbjob.h"
#include "jobs/jobenv.h"

struct RestoreReport {
  std::string data_file;
  std::string temp_file;
  int64_t put_back = 0;         // records appended to the data file
  int64_t already_present = 0;  // records the data file still held
  int64_t bytes_put_back = 0;
  int64_t temp_damaged_bytes = 0;  // bytes of the temporary file no record covers
  // No copy waited for its records to go back (the code is then 2).
  bool nothing_waits = false;
  // After a failure for lack of space (39, 112): what a batch needs free on
  // the data file's disk, and what the disk has.
  uint64_t space_needed = 0;
  uint64_t space_free = 0;
};

// name: any name of the database's files. Takes the database's lock, and puts
// back only the copy that the database's journal names, if it is still the
// plain file the job wrote beside this very data file (9998 otherwise).
// Returns 0 when the records are back and the copy and journal are gone;
// 2 when nothing waits (or every record was back already); another code
// when something failed (both files then still hold every record). The
// records go back in batches of env.low_space_batch bytes.
int32_t RestoreLeftover(const JobEnv& env, const std::string& name, RestoreReport& report);

// Whether the copy a low-space journal names is the plain file the rebuild
// wrote beside this very data file (open as data): 0, or 9998.
int32_t CheckOwnLeftover(FileSystem& fs, BufferedFile& data, const JobJournal& journal);

// Takes up what a low-space journal records, for a restore or a rebuild
// that goes on: the data file (data) keeps its records before the
// cut, the copy (copy) those up to copy-length; what lies beyond
// either was not recorded and is cut away. A journal of an older version,
// which records no cut, is first brought to that form, the records the
// data file still holds recognised by their bytes (*already_present of
// them). 1392 when either file is shorter than the journal says.
int32_t TakeUpLeftover(FileSystem& fs, BufferedFile& data, BufferedFile& copy, JobJournal& journal,
                       int64_t* already_present);
