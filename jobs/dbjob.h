// What keeps a database whole while a job changes it: the lock on its data
// file, and the journal that tells the next job what an interrupted one left.
//
// A job (rebuild, re-index) builds its new files beside the old ones and lets
// them take the old names at the end. Two renames are not one step, so before
// the first one the job writes its journal, and the next job of the database
// (any front end, with the lock taken) finishes them. The journal also says
// which data file a low-space copy holds records of: that copy may be the
// only home of those records.
//
// The journal is the data file's name with J as the first letter of its
// extension (QRN001.B01 -> QRN001.J01): a text file of lines "field value",
// written whole under its name + ".qrn-new", forced to disk and renamed into
// place, so that it is always complete or absent.
//
//   | field     | value                                                      |
//   |-----------|------------------------------------------------------------|
//   | qrn-job   | 1, the format                                              |
//   | state     | building: files are being written, the old ones are whole  |
//   |           | lowspace: the data file has been cut; the records cut away |
//   |           |   are in the copy                                          |
//   |           | commit: the new files are complete and on disk; they take  |
//   |           |   the old names: the old index and data file step aside    |
//   |           |   (name + ".qrn-old"), the copy takes the data file's   |
//   |           |   name, the new index the index's, and what stepped aside  |
//   |           |   is removed                                               |
//   | data      | the data file's full name                                  |
//   | data-id   | its identity: volume and file number, decimal              |
//   | index     | the index file's full name                                 |
//   | copy      | the new data file (empty for a re-index)                   |
//   | copy-id   | its identity                                               |
//   | new-index | the new index file                                         |
//   | cut       | lowspace: the length the data file is cut to; every record |
//   |           |   it held beyond is in the copy or was dropped (-1 none)   |
//   | copy-length | lowspace: the copy's bytes that hold those records; a    |
//   |           |   rebuild that goes on, or a restore, starts from the two |
//   |           |   (a restore records each batch it put back: cut grows,  |
//   |           |   copy-length shrinks, before the copy is cut)           |
//   | member    | member: the library operation under way: "put" (add or  |
//   |           |   update) or "delete", and the key in hexadecimal          |
//   | member-end | member: put: where the new record ends                    |
//   | member-old | member: put: where the record it replaces ends (0 none)   |
//   | end       | nothing: the last line                                     |
//
// A library operation (state "member") writes its journal before it
// changes the data file; "cut" is then the data file's length before. The
// next command of the library finishes it or takes it back (member.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/bufferedfile.h"
#include "base/fs.h"
#include "jobs/jobenv.h"

enum class JobState : int32_t { kBuilding = 1, kLowSpace = 2, kCommit = 3, kMember = 4 };

enum class MemberStep : int32_t { kNone = 0, kPut = 1, kDelete = 2 };

struct JobJournal {
  JobState state = JobState::kBuilding;
  std::string data;
  FileId data_id;
  std::string index;
  std::string copy;
  FileId copy_id;
  std::string new_index;
  int64_t cut = -1;
  int64_t copy_length = -1;
  MemberStep member = MemberStep::kNone;
  std::string member_key;  // the key as the index holds it, padding removed
  int64_t member_end = 0;
  int64_t member_old = 0;
};

// Codes of QRN's own.
enum : int32_t {
  // A leftover copy that is not this database's, or not a plain file.
  kErrForeignLeftover = 9998,
};

std::string JournalName(const std::string& data_file);
// Where an old file steps aside while a job's new files take their names:
// name + ".qrn-old" (a name of QRN's own, so that a user's "X.old" backup is
// never taken for it).
std::string AsideName(const std::string& name);
// Where a job builds the new index: the index's name + ".qrn-new".
std::string NewIndexName(const std::string& index_file);
// 0, 2 when there is none, 1392 when it is not a complete journal.
int32_t ReadJournal(FileSystem& fs, const std::string& data_file, JobJournal& journal);
// Writes journal.data's journal in one step and forces it to disk.
int32_t WriteJournal(FileSystem& fs, const JobJournal& journal);
int32_t RemoveJournal(FileSystem& fs, const std::string& data_file);

// Opens the existing data file for reading and writing, locked against every
// other job and every program that opens it with the documented share modes,
// and checks that the name still reaches the locked file: a job that
// replaced the file meanwhile leaves the name on another one, which is then
// opened and checked in turn. 32 while another holds it. With writing
// false (a job that changes only the index) the data file is opened for
// reading only, so that a read-only data file can be locked; it is opened
// for writing all the same while a journal of the database waits to be
// settled, which may write to it.
int32_t LockDataFile(FileSystem& fs, const std::string& data_file, BufferedFile& file,
                     bool writing = true);
// The same, waiting while another holds the file: up to 6 attempts, with a
// pause of env.lock_retry_pause_ms (shown on env.display) after each failed
// one but the last. A missing file is not waited for.
int32_t LockDataFileWaiting(const JobEnv& env, const std::string& data_file, BufferedFile& file,
                            bool writing = true);

// With the database locked (data: the locked data file): settles what an
// interrupted job of it left. A job stopped while building is undone (its
// new files removed); one stopped while committing is finished; a library
// operation is finished or taken back. Returns 0 with *settled telling what
// is left, or the code of a step that failed (the journal then stays).
enum class Settled {
  kWhole,      // the database is whole
  kCopyWaits,  // a low-space job left records in its copy (*leftover: its journal)
};
int32_t SettleJournal(FileSystem& fs, const std::string& data_file, BufferedFile& data,
                      Settled* settled, JobJournal* leftover = nullptr);
// A copy that waits, told as a failure by the commands that cannot work on
// a database lying in two files.
inline constexpr int32_t kErrCopyWaits = kErrFileExists;
// The library operation a journal names, settled (member.cc).
int32_t SettleMemberJournal(FileSystem& fs, BufferedFile& data, const JobJournal& journal);

// The name a database's files are known by: links followed, the folder made
// absolute, spelt as on disk. A name that reaches nothing stays as given.
std::string RealFileName(FileSystem& fs, const std::string& name);

// The data file and index of the database named by name (either file's
// name): the index is the one named after the name the user gave, and each
// name is followed to its own file, so that a data file known by a link
// keeps the index every program opens beside that link, and each file is
// replaced where its own name leads.
struct DatabaseNames {
  std::string data;
  std::string index;
};
DatabaseNames FindDatabaseNames(FileSystem& fs, const std::string& name);
