// The names of a database's files.
#pragma once

#include <cstdint>
#include <string>

// A database's files, by the letter that starts their extension.
enum class DbFile : char {
  kData = 'B',     // the records
  kIndex = 'I',    // the B-tree index
  kJournal = 'J',  // what an unfinished job left to settle
  kSalvage = 'S',  // the bytes rebuilds stepped over
  kSpill = 'K',    // sorted runs of keys while an index is built
};

// The database's file of the given kind: the first character of the name's
// extension is replaced by that kind's letter (ABC001.B01 -> ABC001.I01). A
// name without an extension gets ".B", ".I" and so on appended; one that ends
// in a dot gets the letter alone. The extension belongs to the last part of
// the name, after the last "/", "\" or ":": a dot in a folder or drive name
// is not one.
std::string DatabaseFileName(const std::string& name, DbFile kind);

// The same by the interface's numbers: 66 ('B') the data file, 73 ('I') the
// index file; any other number gives the name unchanged.
std::string DBNAME(const std::string& name, int32_t kind);
