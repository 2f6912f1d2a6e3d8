// The rules behind choosing a database or library members in the picker:
// which files make up a numbered set and how the picker is told about them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The extensions the database picker hides: "*.B*" would show them too.
inline constexpr char kHiddenDatabaseExtensions[] = ".BAS|.BAK|.BAT";

// The last three characters of a name (the whole name when shorter).
std::string LastThree(const std::string& name);

// The mask of a database's numbered set: its folder + prefix + "*." + the
// last three characters of its name.
std::string SetListMask(const std::string& path, const std::string& prefix);

// Whether a directory entry belongs to the set: a name not starting with
// "." whose attributes are exactly 0 or exactly "archive" (0x20).
bool TakeSetEntry(const std::string& name, uint32_t attributes);

// The picker's filter list for the set: the names in upper case, sorted by
// byte, each one both description and pattern, joined by "|".
std::string SetFilterList(std::vector<std::string> names);

// The picker mask for a library's members: prefix + "." + the last three
// characters of path in upper case.
std::string MemberMask(const std::string& path, const std::string& prefix);

// Whether name (without a folder) can be a new database's data file: the
// prefix, then a dot and an extension of "B" and two more characters (not
// one of the hidden extensions), with no other dot and no character a file
// name cannot hold. The case does not matter.
bool IsDatabaseName(const std::string& name, const std::string& prefix);
