// Helpers shared by the tests: scratch folders, whole-file reads and writes,
// record fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RawFile;

// A new empty folder for the running test, ending with its separator.
std::string TestTempDir();

// The folder the test program is in, ending with its separator: the build
// tree's top, where the resource and skin files are copied.
std::string TestProgramFolder();

void WriteFileBytes(const std::string& path, const std::string& bytes);
// Creates (or empties) name through the installed file system and sets its
// length, sparse where the system allows: 0 or the failing call's code.
int32_t WriteSizedFile(const std::string& name, int64_t length);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Creates a folder (its parent must exist); an existing one is fine.
void MakeDir(const std::string& path);

// One record: payload followed by its trailer. length_field 0 means the true
// length (payload + 22); key is padded with spaces to 12 bytes unless given
// in full.
std::string MakeRecord(const std::string& payload, const std::string& key,
                       int32_t length_field = 0);

// The records of a data file as a rebuild sees them, from its end: each
// record's key (padding removed) and bytes.
struct FixtureRecord {
  std::string key;
  std::string bytes;
};
std::vector<FixtureRecord> RecordsFromEnd(const std::string& data);

// Every record of a data file from its end, stepping over bytes that no
// record covers, as a rebuild does.
struct WalkedRecord {
  int64_t end = 0;
  std::string key;  // padding removed
  bool deleted = false;
  std::string bytes;
};
std::vector<WalkedRecord> WalkRecords(const std::string& data);

// A file's modification time through the installed file system, in 100-ns
// ticks since 1601-01-01 UTC; -1 when it cannot be read.
int64_t FileTimeOf(const std::string& path);
// Sets it; false when that fails.
bool SetFileTimeOf(const std::string& path, int64_t ticks);

// Changes the current directory for the guard's lifetime.
struct CurrentDirGuard {
  explicit CurrentDirGuard(const std::string& dir);
  ~CurrentDirGuard();
  std::string old;
};

// n bytes of every value, the same on every call: a file that is no text.
std::string JunkBytes(size_t n);

// The whole of an open file, read from its start (failures are test failures).
std::string ReadAll(RawFile* f);
