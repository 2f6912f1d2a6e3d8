// Library databases: files kept as members of a QRN database.
//
// A member is one record of the library's data file (datafile/record.h). Its
// key is the file's name in upper case; its payload holds the file's content
// and what is needed to give the file back as it was (see member.cc for the
// payload's layout). The index maps each live member's key to the end of its
// record, as a rebuild or re-index would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/jobenv.h"

// The operations of qBtMmLib.
enum : int32_t {
  kMemberAdd = 1,      // member: a file's full path
  kMemberExtract = 2,  // member: folder + key ("" folder: the current one)
  kMemberDelete = 3,   // member: key, possibly after a folder
  kMemberUpdate = 4,   // member: folder + key; the file of that name replaces
                       // the member, which must exist
};

// QRN's own code for a library whose index cannot be trusted: it is missing
// (or an empty file) while the data file holds records, or it is damaged,
// foreign, or was left half-changed. Every operation and the list refuse the
// library, and nothing makes a new empty index over its records, until a
// re-index builds the index again from the data file.
enum : int32_t { kErrLibraryIndex = 9997 };

// QRN's own code for a database that is not a library: it holds records,
// but none of the newest of them is a member (a plain database's records
// hold no member header). Every operation, the list and the check refuse
// it before anything is changed; a member record that is damaged in a real
// library gives 1392 as before.
enum : int32_t { kErrNotLibrary = 9995 };

// Codes of qBtMmLib besides those of the file system: 87 a null text or an
// unknown operation, 206 a text over 255 bytes or a file name (key) over 12
// bytes, 123 a name that cannot be a key or a file name (empty; bytes below
// 0x20; \ / : * ? " < > |; a trailing space or dot; "." or ".."; a device
// name such as CON or LPT1), 2 a missing file, library (operations 2..4) or
// key, or a data file missing while its index exists (add creates a library
// only when both files are missing), 5 a member that would be read from or
// written over one of the library's own files (its data file, index,
// journal or salvage file, by whatever name reaches them: links, "..", other
// spellings) or a file to add that is not a plain file (a folder, device,
// pipe or socket; nothing waits on it), 223 a data file that would grow past
// 2,147,483,647 bytes, 1392 a member record that is damaged (nothing is
// written), 9997 an index to re-index (above), 9995 a database that is not
// a library (above), 32 a library in use, 183 an extract that may not
// replace the file of the member's name (MemberOptions).
//
// Whatever the operation and wherever it stops (a failure, or the process
// killed), the index, qBtMmList, extract and a later rebuild or re-index
// agree on the members and on what each holds, old or new version; an index
// left half-changed gives 9997 until the library is re-indexed, which then
// gives those members. See member.cc for the order of the steps.
//
// A member's stored name is the file's own name as it is on disk (a name
// given in another case on a volume that ignores case is stored as the disk
// spells it; the key is its upper case). Modification times are kept within
// 1601-01-01 00:00:00 and 9999-12-31 23:59:59.9999999 UTC: a file time
// outside is stored as the nearer end, and so is a stored time outside when
// it is read.

// Hands over (mode 1) or gives back (mode 0) the database name prefix that
// qBtMmLib, qBtMmList and qBtMmCheck hand on as their environment's prefix.
// Returns 0.
int32_t qBtMmName(std::string& prefix, int32_t mode);

// Carries out one operation on one member of the library whose data file is
// library (either file of the database may be named). Returns 0, or a code
// for the failure report; whatever happens, the data file and the index stay
// consistent and no member is lost.
int32_t qBtMmLib(const char* library, const char* member, int32_t operation);

// How MemberOperation may treat what is on disk.
struct MemberOptions {
  // An extract may replace an existing file of the member's name (in one
  // step: the new file takes its name). When false and a file (or a link,
  // a folder, anything) has that name, however the name reaches it, the
  // extract writes nothing, leaves that file as it is and returns 183 with
  // failed_file the destination's path. The new file then takes its name
  // only where no file has it, in one step that never replaces: a file
  // that appears there while the member is written is not overwritten
  // either. A caller that asks the user first calls with false, and again
  // with true once the user has said to replace the file. qBtMmLib
  // replaces.
  bool replace = true;
};

// qBtMmLib for callers that tell the user which file a failure concerns:
// failed_file receives, after a failure, the library's name when the library
// itself failed (in use, missing, damaged) and otherwise the member's own
// file on disk (the file to add or update, the file an extract writes); ""
// on success. The files are reached through env.fs; an extract's temporary
// file is named after env.prefix.
int32_t MemberOperation(const JobEnv& env, const std::string& library, const std::string& member,
                        int32_t operation, std::string* failed_file,
                        const MemberOptions& options = MemberOptions());

// What a member operation that failed for lack of space (39, 112) needed
// free, and what the disk it wrote to has now: for an add or update the
// file's size and its record's frame, on the library's disk; for an
// extract the member's size, on its folder's disk. disk names the file or
// folder whose disk that is; needed is 0 when it cannot be told.
struct MemberSpace {
  uint64_t needed = 0;
  uint64_t free = 0;
  std::string disk;
};
MemberSpace MemberSpaceNeeded(const JobEnv& env, const std::string& library,
                              const std::string& member, int32_t operation);

// One live member as qBtMmList reports it.
struct MemberInfo {
  std::string key;       // trailing blanks removed
  int64_t size = 0;      // content bytes
  int64_t modified = 0;  // 100-ns ticks since 1601-01-01 UTC
  int32_t code = 0;      // 0, or 1392 when its record is damaged (size and
                         // time are then 0)
};

// The library's members in key order, as the index lists them. Returns 0,
// or the code that stopped the walk (2 for a missing library, 9997 for an
// index to re-index, 9995 for a database that is not a library).
int32_t qBtMmList(const char* library, std::vector<MemberInfo>& members);
// The same through env.fs (qBtMmList hands on what is installed); 206 for a
// name over 255 bytes, 123 for an empty one.
int32_t ListMembers(const JobEnv& env, const std::string& library,
                    std::vector<MemberInfo>& members);

// Whether the library can be worked on, as each operation finds it: 0; 2
// when its data file is missing; 9997 when its index must be re-indexed;
// 9995 when it is a database whose records are not members; or
// another code (32 in use, 80 records of an unfinished rebuild wait
// elsewhere). Changes nothing but what every operation does on the way in:
// an interrupted rebuild of the library is settled, and an empty data file
// without an index gets an empty index.
int32_t qBtMmCheck(const char* library);
// The same through env.fs, with the names ListMembers takes.
int32_t CheckLibrary(const JobEnv& env, const std::string& library);
