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

// The operations of qBtMmLib.
enum : int32_t {
  kMemberAdd = 1,      // member: a file's full path
  kMemberExtract = 2,  // member: folder + key ("" folder: the current one)
  kMemberDelete = 3,   // member: key, possibly after a folder
  kMemberUpdate = 4,   // member: folder + key; the file of that name replaces it
};

// Hands over (mode 1) or gives back (mode 0) the database name prefix.
// Returns 0.
int32_t qBtMmName(std::string& prefix, int32_t mode);

// Carries out one operation on one member of the library whose data file is
// library (either file of the database may be named). Returns 0, or a code
// for the failure report; whatever happens, the data file and the index stay
// consistent and no member is lost.
int32_t qBtMmLib(const char* library, const char* member, int32_t operation);
