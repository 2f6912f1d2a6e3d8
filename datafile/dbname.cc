// Names of a database's files.
#include "datafile/dbname.h"

#include <string>

std::string DatabaseFileName(const std::string& name, DbFile kind) {
  const char letter = static_cast<char>(kind);
  // Only the part after the last separator is searched for an extension, so "a.b/file" gets ".B"
  // appended, its dot lying before start.
  const size_t part = name.find_last_of("/\\:");
  const size_t start = part == std::string::npos ? 0 : part + 1;
  const size_t dot = name.rfind('.');
  std::string result = name;
  if (dot == std::string::npos || dot < start) {
    result += '.';
    result += letter;
  } else if (dot + 1 == name.size()) {
    result += letter;
  } else {
    // Only the extension's first character changes: DATA.X01 becomes DATA.B01.
    result[dot + 1] = letter;
  }
  return result;
}

std::string DBNAME(const std::string& name, int32_t kind) {
  switch (kind) {
    case 66:
      return DatabaseFileName(name, DbFile::kData);
    case 73:
      return DatabaseFileName(name, DbFile::kIndex);
    default:
      return name;
  }
}
