// The names of a database's files, by the interface's kind numbers.
#include "datafile/dbname.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One case: a file name, a kind number, and the name DBNAME must give back.
struct NameCase {
  const char* name;
  int32_t kind;
  const char* expected;
};

// Kind 66 puts 'B' and 73 puts 'I' in place of the extension's first letter, keeping the rest:
// "ABC001.B01" with 73 gives "ABC001.I01". Only a dot after the last '/', '\\' or ':' counts;
// without one, "." and the letter are added. Kinds 65, 0 and -1 return the name unchanged.
const NameCase kNameCases[] = {
    {"ABC001.B01", 66, "ABC001.B01"},
    {"ABC001.B01", 73, "ABC001.I01"},
    {"ABC001.I01", 66, "ABC001.B01"},
    {"C:\\DATA\\ABC001.I01", 66, "C:\\DATA\\ABC001.B01"},
    {"dir.x/abc.b01", 73, "dir.x/abc.I01"},
    {"dir.x/abc", 73, "dir.x/abc.I"},
    {"C:\\D.IR\\abc", 66, "C:\\D.IR\\abc.B"},
    {"A:x.y", 73, "A:x.I"},
    {"A.B:xyz", 73, "A.B:xyz.I"},
    {"ABC", 66, "ABC.B"},
    {"ABC", 73, "ABC.I"},
    {"ABC.", 66, "ABC.B"},
    {"a.b.c01", 73, "a.b.I01"},
    {".b01", 73, ".I01"},
    {"", 73, ".I"},
    {"ABC.B01", 65, "ABC.B01"},
    {"ABC.B01", 0, "ABC.B01"},
    {"ABC", -1, "ABC"},
};

TEST(DbName, ReplacesTheFirstLetterOfTheExtension) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(DBNAME(c.name, c.kind), c.expected) << c.name << " kind " << c.kind;
  }
}

}  // namespace
