// The salvage file of a database: the bytes a rebuild stepped over.
//
// A rebuild drops the damaged stretches of a data file (bytes no record
// covers). Before the data file is replaced, or cut back behind them, each
// stretch is copied here with where it lay and why it was dropped, and the
// file is forced to disk. Later rebuilds append to the same file; nothing in
// it is ever overwritten.
//
// The file starts with a 16-byte header; numbers are little-endian:
//
//   | bytes    | field       | meaning                                       |
//   |----------|-------------|-----------------------------------------------|
//   | 0 .. 7   | magic       | 51 52 4E 53 41 4C 56 1A ("QRNSALV", 1A)       |
//   | 8 .. 9   | version     | 1                                             |
//   | 10 .. 11 | header size | 16: where the first entry starts              |
//   | 12 .. 15 | reserved    | zero                                          |
//
// Then the entries, back to back, each a 48-byte header, the stretch's bytes
// and their CRC. Offsets from the entry's start:
//
//   | bytes          | field      | meaning                                    |
//   |----------------|------------|--------------------------------------------|
//   | 0 .. 3         | magic      | 51 53 45 1A ("QSE", 1A)                    |
//   | 4 .. 5         | size       | 48: where the bytes start                  |
//   | 6 .. 7         | reason     | 1 no end marker, 2 unusable length         |
//   | 8 .. 15        | offset     | signed 64-bit: where the stretch lay in    |
//   |                |            | the data file                              |
//   | 16 .. 23       | length     | signed 64-bit L, 1 .. 2,147,483,647; the   |
//   |                |            | stretch ends at most at 2,147,483,647      |
//   | 24 .. 31       | saved at   | signed 64-bit: when the rebuild saved it,  |
//   |                |            | 100-ns ticks since 1601-01-01 00:00 UTC    |
//   |                |            | (0 unknown)                                |
//   | 32 .. 43       | reserved   | zero                                       |
//   | 44 .. 47       | header CRC | CRC-32 (the polynomial of zip) of 0 .. 43  |
//   | 48 .. 48+L-1   | bytes      | the stretch, unchanged                     |
//   | 48+L .. 48+L+3 | bytes CRC  | CRC-32 of the bytes                        |
//
// An entry is appended in one run of writes at the end of the file, so a
// crash while appending leaves at most one incomplete entry, at the end. A
// reader takes an entry only when both CRCs hold and it lies wholly in the
// file; anything else is stepped over by looking for the next complete entry
// after it. A later writer appends after such leftovers without touching
// them (they are copies of bytes the data file still held: the data file is
// only changed once the salvage file is on disk). A file shorter than the
// header whose bytes begin the header (a crash right after creating it) is
// completed by the next writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bufferedfile.h"
#include "base/fs.h"
#include "datafile/scan.h"

// The salvage file of a data file: the data file name with the first letter of
// its extension replaced by S ("DATA/QRN001.B01" -> "DATA/QRN001.S01"; no
// extension -> name + ".S").
std::string SalvageName(const std::string& data_file);

// What the salvage file takes: its header once, and each entry's header and
// CRC besides the stretch's own bytes.
inline constexpr uint64_t kSalvageHeaderBytes = 16;
inline constexpr uint64_t kSalvageEntryBytes = 48 + 4;

struct SalvagedStretch {
  int64_t offset = 0;  // where the stretch lay in the data file
  int64_t length = 0;
  DamageKind kind = DamageKind::kNoMarker;
  int64_t saved_at = 0;     // when the rebuild saved it, 100-ns ticks since 1601 UTC (0 unknown)
  int64_t file_offset = 0;  // where its bytes lie in the salvage file (the reader fills it)
};

// Appends stretches to a database's salvage file. Nothing is created until the
// first Add. From then on the file is held open for this process only until
// the writer is destroyed or abandons what it added.
class SalvageWriter {
 public:
  // data_file: the (real) data file name, reached through fs. A new salvage
  // file gets the data file's access (FileSystem::CreateLike), so that it is
  // no more readable than the database.
  SalvageWriter(FileSystem& fs, std::string data_file);
  ~SalvageWriter();  // closes; never removes anything
  SalvageWriter(const SalvageWriter&) = delete;
  SalvageWriter& operator=(const SalvageWriter&) = delete;

  // Copies [offset, offset + length) of the data file open as data (its
  // position moves) into the salvage file. A length of 0
  // does nothing. Returns 87 for a stretch outside 0 .. 2,147,483,647, 183 when
  // the name is taken by a file that is not a salvage file (nothing is written
  // to it), or the code of the failed call; a failed Add leaves no part of its
  // entry behind as far as the file system lets it. After a failure every
  // later Add and Sync gives the same code until Abandon.
  int32_t Add(BufferedFile& data, int64_t offset, int64_t length, DamageKind kind);
  // Everything added is on disk.
  int32_t Sync();
  // Takes back what this writer added (the job failed and the data file keeps
  // those bytes): the file goes back to its length before the first Add, and
  // is removed if this writer created it. The writer can then be used again.
  int32_t Abandon();

  // Entries are stamped with the time of the first Add; from now on with
  // ticks instead.
  void set_saved_at(int64_t ticks) { fixed_time_ = ticks; }

  const std::string& name() const { return name_; }
  int64_t stretches() const { return stretches_; }  // added since the start or Abandon
  int64_t bytes() const { return bytes_; }

 private:
  int32_t Start();
  int32_t Append(BufferedFile& data, int64_t offset, int64_t length, DamageKind kind);
  void CutBack(int64_t length);

  FileSystem& fs_;
  std::string data_file_;
  std::string name_;
  BufferedFile file_;
  bool started_ = false;        // the first Add opened or created the file
  bool created_ = false;        // ... and created it
  bool header_needed_ = false;  // the file header is not written yet
  int64_t base_ = 0;            // the file's length before the first Add
  int64_t end_ = 0;             // where the next entry goes
  int32_t failed_ = 0;
  int64_t fixed_time_ = 0;
  int64_t started_at_ = 0;  // the time of the first Add: every entry of one rebuild has it
  int64_t stretches_ = 0;
  int64_t bytes_ = 0;
};

// Reads every complete entry of a salvage file, in file order. torn_bytes
// (when given) receives the number of bytes no complete entry covers: a torn
// last entry after a crash while appending, or damage. Returns 0, 2 when the
// file is missing, 1392 when it is not a salvage file, or the file system's
// code.
int32_t ReadSalvage(FileSystem& fs, const std::string& salvage_file,
                    std::vector<SalvagedStretch>& out, int64_t* torn_bytes);

// Writes the bytes of a stretch ReadSalvage found to out_file, a new file
// (80 when it exists) with the salvage file's access, forced to disk. Bytes
// that no longer match their CRC give 1392. The new file is removed again on
// any failure.
int32_t ExtractStretch(FileSystem& fs, const std::string& salvage_file, const SalvagedStretch& s,
                       const std::string& out_file);
