// Library databases: files kept as members of a QRN database.
//
// A member is one record of the library's data file (rebuild/record.h). Its
// key is the file's name in upper case; its payload holds the file's content
// and what is needed to give the file back as it was (see member.cc for the
// payload's layout). The index maps each live member's key to the end of its
// record, as a rebuild or re-index would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The operations of qBtMmLib.
enum : int32_t {
  kMemberAdd = 1,      // member: a file's full path
  kMemberExtract = 2,  // member: folder + key ("" folder: the current one)
  kMemberDelete = 3,   // member: key, possibly after a folder
  kMemberUpdate = 4,   // member: folder + key; the file of that name replaces
                       // the member, which must exist
};

// Codes of qBtMmLib besides those of the file system: 87 a null text or an
// unknown operation, 206 a text over 255 bytes or a file name (key) over 12
// bytes, 123 a name that cannot be a key or a file name (empty; bytes below
// 0x20; \ / : * ? " < > |; a trailing space or dot; "." or ".."; a device
// name such as CON or LPT1), 2 a missing file, library (operations 2..4) or
// key, 5 a member that would be read from or written over the library's own
// two files, 223 a data file that would grow past 2,147,483,647 bytes, 1392 a
// member record that is damaged (nothing is written), 32 a library in use.
//
// A failure part way leaves the index pointing only at live records of
// their own key, every member present before still readable (old or new
// version), and the data file such that a rebuild or re-index keeps the
// same members. An index whose own writing failed half way gives 1392 until
// the library is re-indexed. The one case where index and data differ: a
// delete whose index change was committed but whose record could not be
// marked deleted reports the failure, and a rebuild would bring that member
// back.

// Hands over (mode 1) or gives back (mode 0) the database name prefix.
// Returns 0.
int32_t qBtMmName(std::string& prefix, int32_t mode);

// Carries out one operation on one member of the library whose data file is
// library (either file of the database may be named). Returns 0, or a code
// for the failure report; whatever happens, the data file and the index stay
// consistent and no member is lost.
int32_t qBtMmLib(const char* library, const char* member, int32_t operation);

// One live member as qBtMmList reports it.
struct MemberInfo {
  std::string key;       // trailing blanks removed
  int64_t size = 0;      // content bytes
  int64_t modified = 0;  // 100-ns ticks since 1601-01-01 UTC
  int32_t code = 0;      // 0, or 1392 when its record is damaged (size and
                         // time are then 0)
};

// The library's members in key order, as the index lists them. Returns 0,
// or the code that stopped the walk (2 for a missing library).
int32_t qBtMmList(const char* library, std::vector<MemberInfo>& members);
