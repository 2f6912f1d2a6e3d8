/*
 * Turns an error code into the sentence a user is shown. Most named Win32 numbers from base/fs.h
 * get the system's usual wording, while several, including 18, 80, 206, 223 and the codes from
 * 9995 up, get QRN's own text about its databases, libraries and rebuilds. A code the switch does
 * not list gives an empty string, which tells the caller to look further.
 */
#include "base/errtext.h"

#include "base/fs.h"

std::string QrnCodeText(int32_t code) {
  switch (code) {
    case kErrOk:
      return "The operation completed successfully.";
    case kErrInvalidFunction:
      return "Incorrect function.";
    case kErrFileNotFound:
      return "The system cannot find the file specified.";
    case kErrPathNotFound:
      return "The system cannot find the path specified.";
    case kErrAccessDenied:
      return "Access is denied.";
    case kErrInvalidHandle:
      return "The handle is invalid.";
    case kErrNotEnoughMemory:
      return "Not enough memory is available to complete the operation.";
    case kErrNotSameDevice:
      return "The system cannot move the file to a different disk drive.";
    // This number carries QRN's own meaning, a data file with no record found, rather than the
    // system's wording.
    case kErrNoMoreFiles:
      return "No record was found in the data file: it is not a database data file, it is "
             "damaged throughout, or a read failed while searching it.";
    case kErrWriteFault:
      return "The system cannot write to the specified device.";
    case kErrReadFault:
      return "The system cannot read from the specified device.";
    case kErrSharingViolation:
      return "The file is in use by another program. Close that program and try again.";
    case kErrLockViolation:
      return "Another program has locked a portion of the file. Close that program and try "
             "again.";
    case kErrHandleEof:
      return "The file ended before the data that was expected.";
    // Both disk-full numbers give the same sentence, so the user sees one text whichever number a
    // back end reports.
    case kErrHandleDiskFull:
    case kErrDiskFull:
      return "There is not enough space on the disk.";
    // The text speaks of an interrupted rebuild and of records held only in the copy beside the
    // data file; the generic wording for this number does not appear here.
    case kErrFileExists:
      return "A rebuild that ran short of disk space left records of this database in its copy "
             "beside the data file, and they are nowhere else. Go on with the rebuild, or put "
             "them back (restore); until then the database is not changed.";
    case kErrInvalidParameter:
      return "The parameter is incorrect.";
    case kErrNegativeSeek:
      return "An attempt was made to move the file pointer before the "
             "beginning of the file.";
    case kErrInvalidName:
      return "The file name, directory name, or volume label syntax is incorrect.";
    case kErrAlreadyExists:
      return "A file of that name exists already; it was left as it is.";
    case kErrFilenameTooLong:
      return "The name is too long: a member's name (its file name) is at most 12 characters, "
             "and a library's or member's path at most 255 bytes.";
    case kErrFileTooLarge:
      return "The data file is larger than 2,147,483,647 bytes, the most a database can hold, "
             "or would become larger. Nothing was changed.";
    case kErrFileCorrupt:
      return "The file or directory is corrupted and unreadable.";
    // These numbers have no named constant, yet each still gets a full sentence of its own.
    case 9995:
      return "This database is not a library: its records are not files. Library commands "
             "work only on a library; use Rebuild or Re-index on this database. Nothing was "
             "changed.";
    case 9997:
      return "The library's index is missing or damaged (or was left half-changed): "
             "re-index the library (Re-index in the Database menu, or the reindex command), then "
             "try again. Nothing was changed.";
    case 9998:
      return "The leftover copy named by the database's journal does not belong to this data "
             "file, or is not a plain file. Nothing was put back.";
    case kErrJobStopped:
      return "The job was stopped before it finished. Nothing was changed.";
    case kErrNotEnoughSpace:
      return "There is not enough free disk space for the rebuild.";
    // An empty string, not a generic text, so the caller can tell an unknown code from a known
    // one.
    default:
      return std::string();
  }
}
