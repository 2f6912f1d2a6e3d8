// Names of a database's files.
#include <string>

#include "btree/qbt.h"

std::string DBNAME(const std::string& name, int32_t kind) {
  char letter;
  switch (kind) {
    case 66:
      letter = 'B';
      break;
    case 73:
      letter = 'I';
      break;
    default:
      return name;
  }
  // The extension belongs to the last part of the name: a dot in a folder
  // name or a drive is not one.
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
    result[dot + 1] = letter;
  }
  return result;
}
