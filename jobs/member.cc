// Library members: files kept as records of a library database.
//
// Payload of a member record, followed by the record's trailer
// (datafile/record.h). Offsets from the record's start; numbers are
// little-endian:
//
//   | bytes    | field          | meaning                                       |
//   |----------|----------------|-----------------------------------------------|
//   | 0 .. 3   | magic          | 51 4D 42 1A                                   |
//   | 4 .. 5   | version        | 1                                             |
//   | 6 .. 7   | header size    | 48: where the content starts                  |
//   | 8 .. 11  | content length | unsigned 32-bit C; the record's length L is   |
//   |          |                | 48 + C + 22                                   |
//   | 12 .. 19 | modified       | signed 64-bit: the file's modification time,  |
//   |          |                | 100-ns ticks since 1601-01-01 00:00 UTC,      |
//   |          |                | 0 .. 2,650,467,743,999,999,999 (the end of    |
//   |          |                | 9999); a value outside is read as the nearer  |
//   |          |                | end                                           |
//   | 20 .. 23 | content CRC    | CRC-32 (the polynomial of zip) of the content |
//   | 24       | name length    | 1 .. 12                                       |
//   | 25 .. 36 | name           | the file's name as it was added, 00-padded;   |
//   |          |                | in ASCII upper case it is the record's key    |
//   | 37 .. 40 | replaces       | unsigned 32-bit: the end of the record of the |
//   |          |                | same key this one replaces, 0 for none        |
//   | 41 .. 43 | reserved       | zero                                          |
//   | 44 .. 47 | header CRC     | CRC-32 of bytes 0 .. 43                       |
//   | 48 ..    | content        | the file's bytes                              |
//
// A library has two views of its members that must always agree: the
// index's, and the data file's (what a rebuild or re-index keeps: each key's
// last live record). The index's view of a key is the record its entry
// names when that record is live; when that record is this key's but marked
// deleted, the record it replaces if that one is live; else none (a key left
// dangling). Each step below changes one of the two files at a time, and
// every point in between (a failure, or the process killed) leaves the views
// equal; an index killed half-changed is refused (9997) until a re-index
// makes it from the data file.
//
// - add/update: the new record R is appended already marked deleted (so the
//   data file's view is still the old member O, or none) and forced to disk.
//   The index entry then names R and is committed (closed): R is marked, so
//   the index's view is R's "replaces", O, or none. Then R's mark is cleared
//   and forced: both views are R from that one byte on. Last, O is marked
//   deleted and forced (R, after it, already shadows O). A failed append or
//   index change cuts R off again.
// - delete: every live record of the key is found (older copies too) and
//   marked deleted, the newest last, each group forced to disk: both views
//   lose the member at that last mark. Then the key leaves the index. A key
//   left dangling by a stopped delete is removed by the next delete of it
//   (which then succeeds) or replaced by the next add.
// - extract: the content goes to a new temporary file beside the target,
//   which is forced to disk, given the stored time and renamed over the
//   target in one step; it is removed on any failure. An extract that may
//   not replace gives it the target's name only where no file has it, in a
//   step that fails when one does (PlaceWithoutReplacing).
//
// The data file is open for this process only during an operation, and the
// index too (qbt::Open); both are closed on every way out.
#include "jobs/member.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/fs.h"
#include "base/vtfile.h"
#include "btree/btfile.h"
#include "btree/extsort.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "datafile/scan.h"
#include "jobs/dbjob.h"
#include "jobs/jobenv.h"
#include "jobs/salvage.h"

namespace {

constexpr unsigned char kMagic[4] = {0x51, 0x4D, 0x42, 0x1A};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 48;
constexpr size_t kHeaderCrcAt = 44;
constexpr size_t kNameAt = 25;
constexpr size_t kReplacesAt = 37;
constexpr int64_t kMinRecord = static_cast<int64_t>(kHeaderSize) + kTrailerSize;
constexpr int64_t kKeyInTrailer = 18;  // the key starts this far before the end
constexpr size_t kMaxText = 255;
// A copy goes in pieces of this size, through one buffer: few calls per
// byte, and a piece that stays in the processor's cache from its read
// through its write to its CRC (twice this measured slower).
constexpr size_t kChunk = 2 * 1024 * 1024;
// Written runs of this length are handed to the disk while a copy goes on.
constexpr int64_t kWriteBackRun = 8 * 1024 * 1024;
constexpr int kTempAttempts = 1000;
// What an add may need beyond its record: a new page of the index.
constexpr uint64_t kIndexPageSlack = 4096;
// The times a member keeps: 1601-01-01 00:00:00 to 9999-12-31 23:59:59.9999999
// UTC, in 100-ns ticks.
constexpr int64_t kEarliestTime = 0;
constexpr int64_t kLatestTime = 2650467743999999999;

// ---- bytes -------------------------------------------------------------------

int64_t ClampTime(int64_t t) {
  return t < kEarliestTime ? kEarliestTime : t > kLatestTime ? kLatestTime : t;
}

struct MemberHeader {
  uint32_t content_length = 0;
  int64_t modified = 0;
  uint32_t content_crc = 0;
  std::string name;
  int64_t replaces = 0;  // 0, or the end of the record this one replaces
};

void EncodeHeader(const MemberHeader& h, unsigned char* out) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  PutLe(out + 4, kVersion, 2);
  PutLe(out + 6, kHeaderSize, 2);
  PutLe(out + 8, h.content_length, 4);
  PutLe(out + 12, static_cast<uint64_t>(ClampTime(h.modified)), 8);
  PutLe(out + 20, h.content_crc, 4);
  out[24] = static_cast<unsigned char>(h.name.size());
  std::memcpy(out + kNameAt, h.name.data(), h.name.size());
  PutLe(out + kReplacesAt, static_cast<uint64_t>(h.replaces), 4);
  PutLe(out + kHeaderCrcAt, Crc32(0, out, kHeaderCrcAt), 4);
}

// False when the bytes are not a header this code wrote.
bool DecodeHeader(const unsigned char* in, MemberHeader& h) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
  if (GetLe(in + 4, 2) != kVersion || GetLe(in + 6, 2) != kHeaderSize) return false;
  if (GetLe(in + kHeaderCrcAt, 4) != Crc32(0, in, kHeaderCrcAt)) return false;
  const size_t name_length = in[24];
  if (name_length < 1 || name_length > kKeySize) return false;
  h.content_length = static_cast<uint32_t>(GetLe(in + 8, 4));
  // Read as two's complement whatever was stored, then kept in range.
  const uint64_t ticks = GetLe(in + 12, 8);
  h.modified = ticks >> 63 ? kEarliestTime : ClampTime(static_cast<int64_t>(ticks));
  h.content_crc = static_cast<uint32_t>(GetLe(in + 20, 4));
  h.name.assign(reinterpret_cast<const char*>(in + kNameAt), name_length);
  h.replaces = static_cast<int64_t>(GetLe(in + kReplacesAt, 4));
  return true;
}

// ---- names -------------------------------------------------------------------

// Where the name part of a path starts: after its last "\" or "/".
size_t NameStart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Names the system takes for a device, whatever their extension.
bool IsDeviceName(const std::string& name) {
  std::string base = AsciiUpper(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// A file name that can be a key and that every back end writes as it is,
// inside its folder: 0, 206 or 123.
int32_t CheckName(const std::string& name) {
  if (name.empty()) return kErrInvalidName;
  if (name.size() > kKeySize) return kErrFilenameTooLong;
  if (name == "." || name == "..") return kErrInvalidName;
  if (name.back() == ' ' || name.back() == '.') return kErrInvalidName;
  for (unsigned char c : name) {
    if (c < 0x20 || c == kDeletedKeyByte || std::strchr("\\/:*?\"<>|", c)) return kErrInvalidName;
  }
  return IsDeviceName(name) ? kErrInvalidName : kErrOk;
}

// The operation's texts: null gives 87, over 255 bytes 206.
int32_t TakeText(const char* text, std::string& out) {
  if (!text) return kErrInvalidParameter;
  size_t n = 0;
  while (n <= kMaxText && text[n]) ++n;
  if (n > kMaxText) return kErrFilenameTooLong;
  out.assign(text, n);
  return kErrOk;
}

// A library's name as the list and the check take it: 206 over 255 bytes,
// 123 empty or holding a null byte.
int32_t CheckLibraryName(const std::string& library) {
  if (library.size() > kMaxText) return kErrFilenameTooLong;
  if (library.empty() || library.find('\0') != std::string::npos) return kErrInvalidName;
  return kErrOk;
}

// A name made full (the current folder before a relative one) and folded
// for comparing: upper case, one kind of separator.
std::string ComparableName(FileSystem& fs, const std::string& name) {
  const bool full =
      !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'));
  std::string out = AsciiUpper(full ? name : fs.CurrentDir() + name);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// ---- files -------------------------------------------------------------------

// Reads exactly n bytes; a file that ends first gives 38.
int32_t ReadExact(RawFile& f, int64_t offset, void* buf, size_t n) {
  size_t got = 0;
  int32_t rc = f.ReadAt(offset, buf, n, &got);
  if (rc != kErrOk) return rc;
  return got == n ? kErrOk : kErrHandleEof;
}

// Gives the file back to its old length. Only records marked deleted are
// cut this way, so a cut that fails leaves nothing a rebuild would take in.
void CutBack(RawFile& data, int64_t length) {
  if (data.Truncate(length) == kErrOk) data.Sync();
}

// Writes the first byte of the key of the record ending at end (the deleted
// mark, or the key's own byte to take the mark away) and forces it to disk.
int32_t WriteKeyByte(RawFile& data, int64_t end, unsigned char byte) {
  int32_t rc = data.WriteAt(end - kKeyInTrailer, &byte, 1);
  return rc != kErrOk ? rc : data.Sync();
}

int32_t MarkDeleted(RawFile& data, int64_t end) { return WriteKeyByte(data, end, kDeletedKeyByte); }

// A new file beside the target, removed again unless it took the target's
// name.
struct TempFile {
  FileSystem& fs;
  std::string name;
  BufferedFile file;
  explicit TempFile(FileSystem& file_system) : fs(file_system) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    file.Close();
    if (!name.empty()) fs.Remove(name);
  }
};

int32_t CreateTemp(const std::string& given_prefix, const std::string& folder,
                   const std::string& target, TempFile& temp) {
  const std::string prefix = given_prefix.size() <= 8 && CheckName(given_prefix) == kErrOk
                                 ? given_prefix
                                 : std::string("QRN");
  for (int n = 1; n <= kTempAttempts; ++n) {
    const std::string name = prefix + "~" + std::to_string(n) + ".TMP";
    if (AsciiUpper(name) == AsciiUpper(target)) continue;
    int32_t rc =
        temp.file.Open(temp.fs, folder + name, OpenAccess::kCreateNew, OpenShare::kExclusive);
    if (rc == kErrOk) {
      temp.name = folder + name;
      return kErrOk;
    }
    if (rc != kErrFileExists && rc != kErrAlreadyExists) return rc;
  }
  return kErrFileExists;
}

// ---- the library's own files -----------------------------------------------

// The files no member may be read from or written over: the library's data
// file and index, and the journal and salvage file its jobs keep beside
// them. They are known by what they are, not by how they are named: a name
// reaches one of them when it leads (through links, "..", another spelling)
// to the same file, or, for those that do not exist yet, when it is the
// same name in the same folder.
struct OwnFiles {
  std::string folder;              // the data file's folder
  std::vector<std::string> names;  // in upper case
  std::vector<FileId> ids;         // of those that exist
};

FileId IdentityOf(FileSystem& fs, const std::string& name) {
  FileId id;
  if (fs.Identity(name, &id) != kErrOk) id = FileId();
  return id;
}

OwnFiles OwnFilesOf(FileSystem& fs, const std::string& data_name, const std::string& index_name) {
  OwnFiles own;
  own.folder = data_name.substr(0, NameStart(data_name));
  for (const std::string& file :
       {data_name, index_name, JournalName(data_name), SalvageName(data_name),
        DatabaseFileName(data_name, DbFile::kIndex)}) {
    own.names.push_back(AsciiUpper(file.substr(NameStart(file))));
    const FileId id = IdentityOf(fs, file);
    if (id.known) own.ids.push_back(id);
  }
  return own;
}

// Whether two folders are one: by identity, else by their real names.
bool SameFolder(FileSystem& fs, const std::string& a, const std::string& b) {
  const std::string first = a.empty() ? fs.CurrentDir() : a;
  const std::string second = b.empty() ? fs.CurrentDir() : b;
  const FileId ia = IdentityOf(fs, first), ib = IdentityOf(fs, second);
  if (ia.known && ib.known) return ia == ib;
  auto real = [&fs](const std::string& folder) {
    std::string r;
    if (folder.empty() || fs.RealName(folder, &r) != kErrOk) r = folder;
    while (r.size() > 1 && (r.back() == '/' || r.back() == '\\')) r.pop_back();
    return ComparableName(fs, r);
  };
  return real(first) == real(second);
}

bool IsOwnFile(FileSystem& fs, const OwnFiles& own, const std::string& name) {
  const FileId id = IdentityOf(fs, name);
  if (id.known && std::find(own.ids.begin(), own.ids.end(), id) != own.ids.end()) return true;
  const size_t at = NameStart(name);
  const std::string upper = AsciiUpper(name.substr(at));
  if (std::find(own.names.begin(), own.names.end(), upper) == own.names.end()) return false;
  return SameFolder(fs, name.substr(0, at), own.folder);
}

// ---- the index ---------------------------------------------------------------

struct IndexHandle {
  int32_t h = 0;
  IndexHandle() = default;
  IndexHandle(const IndexHandle&) = delete;
  IndexHandle& operator=(const IndexHandle&) = delete;
  ~IndexHandle() { qBtClose(h); }
};

// One code from a B-tree call's result and status; -1 stays -1. Damage the
// B-tree finds in the index (1392) is the index to re-index.
int32_t BtCode(int32_t rc, int32_t status) {
  const int32_t code = rc > 0 ? rc : status > 0 ? status : rc;
  return code == kErrFileCorrupt ? kErrLibraryIndex : code;
}

int32_t OpenIndex(FileSystem& fs, const std::string& name, int32_t& handle) {
  int32_t status = 0;
  return BtCode(qbt::Open(fs, name, static_cast<int32_t>(kKeySize), handle, status), status);
}

// 0 with end set, -1 when the key is not there, or a code.
int32_t FindKey(int32_t handle, const std::string& key, int64_t& end) {
  int32_t value = 0, status = 0;
  int32_t rc = BtCode(qBtFind(handle, PadKey(key), value, status), status);
  if (rc == kErrOk) end = value;
  return rc;
}

// The index key a member text names: the text as it is when the index holds
// it so (keys written by other programs may hold small letters, and such a
// key must not stand for another member), else the text in upper case, as
// files are keyed. 0 found, -1 not there, or a code.
int32_t ResolveKey(int32_t handle, const std::string& name, std::string& key, int64_t& end) {
  int32_t rc = FindKey(handle, name, end);
  if (rc == kErrOk) {
    key = name;
    return rc;
  }
  if (rc > 0) return rc;
  key = AsciiUpper(name);
  return FindKey(handle, key, end);
}

// ---- the library -------------------------------------------------------------

// A library open for one operation. The index is closed before the data
// file, on every way out.
struct Library {
  explicit Library(const JobEnv& job_env) : env(job_env), fs(job_env.fs) {}
  const JobEnv& env;
  FileSystem& fs;
  std::string data_name;
  std::string index_name;
  BufferedFile data;  // locked
  int64_t length = 0;
  IndexHandle index;
};

enum class Use { kWork, kCreate };

// Whether the data file holds no complete record at all: bytes of an add
// that never finished, or of another program, which a rebuild would keep
// as damage.
bool HoldsNoRecord(BufferedFile& data, int64_t length);

// Whether the data file's records are not members: it holds live records,
// and none of the newest of them starts as a member record does.
bool HoldsOtherRecords(BufferedFile& data, int64_t length);

int32_t OpenLibrary(const std::string& name, Use use, Library& lib) {
  FileSystem& fs = lib.fs;
  // The library's files by what they are: the lock and journal of every job
  // of the database go by the data file's real name, the index by the name
  // the library was given.
  const DatabaseNames names = FindDatabaseNames(fs, name);
  lib.data_name = names.data;
  lib.index_name = names.index;
  int32_t rc = LockDataFileWaiting(lib.env, lib.data_name, lib.data);
  // What an interrupted job or operation left is settled first; records
  // that wait in a rebuild's copy keep the library as it is until the
  // rebuild goes on or they are put back.
  Settled settled = Settled::kWhole;
  if (rc == kErrOk) rc = SettleJournal(fs, lib.data_name, lib.data, &settled);
  if (rc == kErrOk && settled == Settled::kCopyWaits) rc = kErrCopyWaits;
  // A new library only where neither file is: an index without its data
  // file may name the records of a data file that was moved away.
  bool created = false;
  if (rc == kErrFileNotFound && use == Use::kCreate && !fs.Exists(lib.index_name)) {
    rc = lib.data.Open(fs, lib.data_name, OpenAccess::kCreateNew, OpenShare::kExclusive);
    created = rc == kErrOk;
    // The data file's name is on disk before the index is made: a power
    // loss never leaves an index without its data file, which would keep
    // the library from being made again.
    if (created) rc = fs.SyncFolder(lib.data_name);
  }
  if (rc != kErrOk) return rc;
  rc = lib.data.Size(&lib.length);
  if (rc != kErrOk) return rc;
  if (lib.length > kMaxDataFileSize) return kErrFileTooLarge;
  // A plain database is no library: its records would each read as a
  // damaged member.
  if (lib.length > 0 && HoldsOtherRecords(lib.data, lib.length)) return kErrNotLibrary;
  // Opening a missing or empty index makes a new empty one, which would hide
  // every record of the data file: only a data file without records gets
  // one (its bytes, if any, stay where they are, as damage).
  int64_t index_size = 0;
  const bool no_index = !fs.Exists(lib.index_name) ||
                        (!fs.IsFolder(lib.index_name) &&
                         fs.FileSize(lib.index_name, &index_size) == kErrOk && index_size == 0);
  if (no_index && lib.length > 0 && !HoldsNoRecord(lib.data, lib.length)) {
    return kErrLibraryIndex;
  }
  rc = OpenIndex(fs, lib.index_name, lib.index.h);
  // A new library's two names are on disk before anything is written to
  // it: a power loss never leaves its data file without its index.
  if (rc == kErrOk && (created || no_index)) rc = fs.SyncFolder(lib.data_name);
  return rc;
}

// What the trailer of the record ending at end tells: its end marker, a
// length that fits, and key, as it is (live) or with its first byte marked
// deleted (*dead). 0 with *length set, 1392, or a read's code.
int32_t CheckTrailer(RawFile& data, int64_t file_length, int64_t end, const std::string& key,
                     int64_t* length, bool* dead) {
  if (end < kTrailerSize || end > file_length || key.empty()) return kErrFileCorrupt;
  unsigned char t[kTrailerSize];
  int32_t rc = ReadExact(data, end - kTrailerSize, t, sizeof t);
  if (rc == kErrHandleEof) return kErrFileCorrupt;
  if (rc != kErrOk) return rc;
  if (std::memcmp(t + 16, kRecordEndMarker, sizeof kRecordEndMarker) != 0) return kErrFileCorrupt;
  const int64_t field = static_cast<int32_t>(static_cast<uint32_t>(GetLe(t, 4)));
  const int64_t record_length = field < 0 ? -field : field;
  if (record_length < kTrailerSize || record_length > end) return kErrFileCorrupt;
  const std::string found = TrimKey(std::string(reinterpret_cast<const char*>(t + 4), kKeySize));
  std::string marked = key;
  marked[0] = static_cast<char>(kDeletedKeyByte);
  if (found == key) {
    *dead = false;
  } else if (found == marked) {
    *dead = true;
  } else {
    return kErrFileCorrupt;
  }
  *length = record_length;
  return kErrOk;
}

struct MemberRecord {
  int64_t start = 0;  // the record's first byte, where the header is
  int64_t end = 0;
  bool dead = false;  // marked deleted
  MemberHeader header;
};

// Reads and checks the member record of key ending at end, live or marked
// deleted, all but its content's CRC (checked as the content is copied).
int32_t ReadRecordAt(RawFile& data, int64_t file_length, int64_t end, const std::string& key,
                     MemberRecord& r) {
  int64_t length = 0;
  int32_t rc = CheckTrailer(data, file_length, end, key, &length, &r.dead);
  if (rc != kErrOk) return rc;
  if (length < kMinRecord) return kErrFileCorrupt;
  unsigned char h[kHeaderSize];
  rc = ReadExact(data, end - length, h, sizeof h);
  if (rc == kErrHandleEof) return kErrFileCorrupt;
  if (rc != kErrOk) return rc;
  if (!DecodeHeader(h, r.header)) return kErrFileCorrupt;
  if (static_cast<int64_t>(r.header.content_length) != length - kMinRecord) return kErrFileCorrupt;
  r.start = end - length;
  r.end = end;
  return kErrOk;
}

// The member the index entry of key (naming the record ending at end) stands
// for: that record when it is live; when it is marked deleted (an add or
// update stopped before it took the mark away, or a delete before it took
// the key out), the live record it replaces, else none. 0 with r set, -1
// for none, 1392 when the entry leads to damage or another key's record, or
// a read's code.
int32_t MemberAt(Library& lib, int64_t end, const std::string& key, MemberRecord& r) {
  int32_t rc = ReadRecordAt(lib.data, lib.length, end, key, r);
  if (rc != kErrOk && !(rc == kErrFileCorrupt && r.dead)) return rc;
  if (!r.dead) return kErrOk;
  if (rc != kErrOk) return -1;
  const int64_t replaced = r.header.replaces;
  if (replaced < kMinRecord || replaced > r.start) return -1;
  MemberRecord older;
  rc = ReadRecordAt(lib.data, lib.length, replaced, key, older);
  if (rc == kErrFileCorrupt || (rc == kErrOk && older.dead)) return -1;
  if (rc != kErrOk) return rc;
  r = older;
  return kErrOk;
}

// Where copied bytes go: each piece is written from the buffer it was read
// into and taken into the CRC there, so the bytes are read once and never
// copied again on the way. Long written runs are handed to the disk as they
// come, so that the closing Sync has little left to wait for.
struct CopyTarget {
  RawFile& file;
  int64_t at;
  uint32_t* crc;
  int64_t run_start;

  CopyTarget(RawFile& to, int64_t to_at, uint32_t* crc_out)
      : file(to), at(to_at), crc(crc_out), run_start(to_at) {}

  int32_t Put(const unsigned char* p, size_t n) {
    const int32_t rc = file.WriteAt(at, p, n);
    if (rc != kErrOk) return rc;
    at += static_cast<int64_t>(n);
    if (at - run_start >= kWriteBackRun) {
      file.StartWriteBack(run_start, at - run_start);
      run_start = at;
    }
    *crc = Crc32(*crc, p, n);
    return kErrOk;
  }
};

// A copy's buffer of size bytes (at most a chunk); nullptr when there is no
// room for it.
std::unique_ptr<unsigned char[]> CopyBuffer(int64_t size) {
  const int64_t most = static_cast<int64_t>(kChunk);
  return std::unique_ptr<unsigned char[]>(
      new (std::nothrow) unsigned char[static_cast<size_t>(size < most ? size : most)]);
}

// Copies n bytes in chunks; *crc is updated over them. A source that ends
// first gives 38.
int32_t CopyBytes(RawFile& from, int64_t from_at, RawFile& to, int64_t to_at, int64_t n,
                  uint32_t* crc) {
  if (n <= 0) return kErrOk;
  const std::unique_ptr<unsigned char[]> buf = CopyBuffer(n);
  if (!buf) return kErrNotEnoughMemory;
  CopyTarget target(to, to_at, crc);
  const int64_t chunk = static_cast<int64_t>(kChunk);
  for (int64_t done = 0; done < n;) {
    const size_t part = static_cast<size_t>(n - done < chunk ? n - done : chunk);
    int32_t rc = ReadExact(from, from_at + done, buf.get(), part);
    if (rc == kErrOk) rc = target.Put(buf.get(), part);
    if (rc != kErrOk) return rc;
    done += static_cast<int64_t>(part);
  }
  return kErrOk;
}

// Copies src from its start to its end, however long it says it is (a
// pseudo file or a network file may say 0), into to at to_at: at most limit
// bytes (223 beyond). *copied receives the number of bytes, *crc their CRC.
int32_t CopyToEnd(RawFile& src, RawFile& to, int64_t to_at, int64_t limit, int64_t* copied,
                  uint32_t* crc, bool* source_failed) {
  // The buffer starts at the size the file says (a small file needs no
  // large one) and grows while reads fill it, up to a chunk.
  int64_t said = 0;
  if (src.Size(&said) != kErrOk || said < 0) said = 0;
  size_t size = 64 * 1024;
  while (size < kChunk && static_cast<int64_t>(size) <= said) size *= 2;
  std::unique_ptr<unsigned char[]> buf;
  CopyTarget target(to, to_at, crc);
  *copied = 0;
  for (size_t have = 0;;) {
    // What was read is written out already: a larger buffer starts empty.
    if (have < size) {
      buf = CopyBuffer(static_cast<int64_t>(size));
      if (!buf) return kErrNotEnoughMemory;
      have = size;
    }
    size_t got = 0;
    int32_t rc = src.ReadAt(*copied, buf.get(), size, &got);
    *source_failed = rc != kErrOk;
    if (rc != kErrOk) return rc;
    if (got == size && size < kChunk) size *= 2;
    if (got == 0) return kErrOk;
    if (static_cast<int64_t>(got) > limit - *copied) return kErrFileTooLarge;
    rc = target.Put(buf.get(), got);
    if (rc != kErrOk) return rc;
    *copied += static_cast<int64_t>(got);
  }
}

// Appends the member record of the file src at the end of the data file,
// marked deleted, and forces it to disk; the content is what src holds up
// to its end. *end receives the record's end. On failure the data file is
// cut back to its old length; *source_failed tells whether reading src
// was what failed.
int32_t AppendRecord(Library& lib, RawFile& src, MemberHeader& header, const std::string& key,
                     int64_t* end, bool* source_failed) {
  const int64_t start = lib.length;
  const int64_t content_at = start + static_cast<int64_t>(kHeaderSize);
  int64_t content = 0;
  int32_t rc = CopyToEnd(src, lib.data, content_at, kMaxDataFileSize - kMinRecord - start, &content,
                         &header.content_crc, source_failed);
  header.content_length = static_cast<uint32_t>(content);
  std::string trailer = MakeTrailer(static_cast<int32_t>(content + kMinRecord), PadKey(key));
  trailer[static_cast<size_t>(kTrailerSize - kKeyInTrailer)] = static_cast<char>(kDeletedKeyByte);
  if (rc == kErrOk) rc = lib.data.WriteAt(content_at + content, trailer.data(), trailer.size());
  if (rc == kErrOk) {
    unsigned char h[kHeaderSize];
    EncodeHeader(header, h);
    rc = lib.data.WriteAt(start, h, sizeof h);
  }
  if (rc == kErrOk) rc = lib.data.Sync();
  if (rc != kErrOk) {
    CutBack(lib.data, start);
    return rc;
  }
  *end = content_at + content + kTrailerSize;
  return kErrOk;
}

// The journal of a library operation, written before the data file changes.
JobJournal MemberJournal(Library& lib, MemberStep step, const std::string& key, int64_t old_end) {
  JobJournal j;
  j.state = JobState::kMember;
  j.data = lib.data_name;
  j.index = lib.index_name;
  j.new_index = NewIndexName(lib.index_name);
  lib.data.Identity(&j.data_id);
  j.cut = lib.length;
  j.member = step;
  j.member_key = key;
  j.member_old = old_end;
  return j;
}

// After a failed operation: its journal is settled now when it can be,
// and otherwise by the next command of the library.
void SettleAfterFailure(Library& lib, const JobJournal& journal) {
  qBtClose(lib.index.h);
  if (SettleMemberJournal(lib.fs, lib.data, journal) == kErrOk) {
    RemoveJournal(lib.fs, lib.data_name);
  }
}

// Points key at end in the index (in place of old_end when had_old) and
// closes the index. A failed insert puts the old entry back first, so that
// the close does not commit half the change.
int32_t PointKeyAt(int32_t& index, const std::string& key, bool had_old, int64_t old_end,
                   int64_t end) {
  const std::string padded = PadKey(key);
  int32_t status = 0;
  int32_t rc = had_old ? BtCode(qBtDelete(index, padded, status), status) : kErrOk;
  if (rc == kErrOk) {
    const int32_t value = static_cast<int32_t>(end);
    rc = BtCode(qBtInsert(index, padded, value, status), status);
    if (rc != kErrOk && had_old) {
      const int32_t old_value = static_cast<int32_t>(old_end);
      qBtInsert(index, padded, old_value, status);
    }
  }
  // -1 here means the index contradicts what it said a moment ago.
  if (rc < 0) rc = kErrLibraryIndex;
  const int32_t close_rc = BtCode(qBtClose(index), 0);
  return rc != kErrOk ? rc : close_rc;
}

// What the index says about key once it is closed: 0 with *end set, -1 when
// it does not hold key, 9997 when it was left half-changed, or another code
// when that cannot be read.
int32_t IndexNowSays(Library& lib, const std::string& key, int64_t* end) {
  IndexHandle check;
  int32_t rc = OpenIndex(lib.fs, lib.index_name, check.h);
  return rc != kErrOk ? rc : FindKey(check.h, key, *end);
}

// ---- the operations ----------------------------------------------------------

// The file to add or update from: a plain file (a link is followed to one).
// *real receives the name it is read by; *given the name part of path, which
// names the member; *name the file's own name as the disk spells it (a
// volume that ignores case finds the file by a name in any case; a link
// keeps the name it was given). 0; 2 or 3 when it is missing; 5 when it is
// not a plain file; or 123/206 for a name that cannot be a member's.
int32_t FindSource(FileSystem& fs, const std::string& path, std::string* real, std::string* given,
                   std::string* name) {
  *given = path.substr(NameStart(path));
  int32_t rc = CheckName(*given);
  if (rc != kErrOk) return rc;
  rc = fs.RealName(path, real);
  if (rc != kErrOk) return rc;
  // A folder, device, pipe or socket is refused before it is opened: a pipe
  // would keep the open waiting for a writer.
  if (!fs.IsPlainFile(*real)) return kErrAccessDenied;
  const std::string on_disk = real->substr(NameStart(*real));
  const bool same = AsciiUpper(on_disk) == AsciiUpper(*given) && CheckName(on_disk) == kErrOk;
  *name = same ? on_disk : *given;
  return kErrOk;
}

// Whether src, the file to add, is one of the library's own files, whatever
// its name leads to by now.
bool IsLibraryFile(Library& lib, BufferedFile& src, const std::string& real) {
  const OwnFiles own = OwnFilesOf(lib.fs, lib.data_name, lib.index_name);
  FileId src_id, data_id;
  if (src.Identity(&src_id) != kErrOk || !src_id.known) return IsOwnFile(lib.fs, own, real);
  if (std::find(own.ids.begin(), own.ids.end(), src_id) != own.ids.end()) return true;
  return lib.data.Identity(&data_id) == kErrOk && src_id == data_id;
}

// What an add or update replaces: the index's entry for the member (an
// update's under the key its text names) and the member the entry stands
// for, whose record is marked deleted once the new one has taken its
// place. An entry that leads to damage is only replaced.
struct Replaced {
  int64_t entry = 0;
  bool had_entry = false;
  MemberRecord old;
  bool had_member = false;
};

int32_t FindReplaced(Library& lib, const std::string& given, bool replace_only, std::string& key,
                     Replaced& r) {
  int32_t rc = replace_only ? ResolveKey(lib.index.h, given, key, r.entry)
                            : FindKey(lib.index.h, key, r.entry);
  if (rc > 0) return rc;
  r.had_entry = rc == kErrOk;
  if (r.had_entry) {
    rc = MemberAt(lib, r.entry, key, r.old);
    if (rc > 0 && rc != kErrFileCorrupt) return rc;
    r.had_member = rc == kErrOk;
  }
  return replace_only && !r.had_member ? kErrFileNotFound : kErrOk;
}

// Writes the member's record and lets the index lead to it, the journal
// written first: from there on the next command of the library finishes the
// operation or takes it back, wherever it stops. *source_failed tells a
// failure to read src.
int32_t WriteMember(Library& lib, BufferedFile& src, MemberHeader& header, const std::string& key,
                    const Replaced& r, bool* source_failed) {
  const JobJournal journal =
      MemberJournal(lib, MemberStep::kPut, key, r.had_member ? r.old.end : 0);
  int32_t rc = WriteJournal(lib.fs, journal);
  if (rc != kErrOk) return rc;
  int64_t end = 0;
  rc = AppendRecord(lib, src, header, key, &end, source_failed);
  if (rc != kErrOk) {
    SettleAfterFailure(lib, journal);
    return rc;
  }
  src.Close();
  rc = PointKeyAt(lib.index.h, key, r.had_entry, r.entry, end);
  if (rc != kErrOk) {
    int64_t now = 0;
    if (IndexNowSays(lib, key, &now) != kErrOk || now != end) {
      // The index does not lead to the new record (or must be built again
      // from the data file, which does not count it): it goes again.
      SettleAfterFailure(lib, journal);
      return rc;
    }
    // The change reached the index after all: the steps go on.
  }
  int32_t step = WriteKeyByte(lib.data, end, static_cast<unsigned char>(key[0]));
  if (step == kErrOk && r.had_member) step = MarkDeleted(lib.data, r.old.end);
  if (step != kErrOk) {
    SettleAfterFailure(lib, journal);
    return step;
  }
  RemoveJournal(lib.fs, lib.data_name);
  return rc;
}

// Add (replace_only false) or update: the file at path becomes the member
// of its name.
int32_t PutMember(const JobEnv& env, const std::string& library, const std::string& path,
                  bool replace_only, std::string& failed_file) {
  FileSystem& fs = env.fs;
  failed_file = path;
  std::string real, given, name;
  int32_t rc = FindSource(fs, path, &real, &given, &name);
  if (rc != kErrOk) return rc;
  std::string key = AsciiUpper(name);
  {
    const DatabaseNames names = FindDatabaseNames(fs, library);
    if (IsOwnFile(fs, OwnFilesOf(fs, names.data, names.index), real)) return kErrAccessDenied;
  }

  // The file first: a missing file leaves a missing library missing.
  BufferedFile src;
  rc = src.Open(fs, real, OpenAccess::kRead, OpenShare::kShared);
  if (rc != kErrOk) return rc;
  int64_t size = 0;
  MemberHeader header;
  header.name = name;
  rc = src.Size(&size);
  if (rc == kErrOk) rc = src.ModifiedTime(&header.modified);
  // A file that says it is empty may still hold bytes: it is read to its end.
  if (rc != kErrOk) return rc;
  header.modified = ClampTime(header.modified);

  Library lib(env);
  failed_file = library;
  rc = OpenLibrary(library, replace_only ? Use::kWork : Use::kCreate, lib);
  if (rc != kErrOk) return rc;
  if (IsLibraryFile(lib, src, real)) return kErrAccessDenied;
  Replaced replaced;
  rc = FindReplaced(lib, given, replace_only, key, replaced);
  if (rc != kErrOk) return rc;
  if (size > kMaxDataFileSize - kMinRecord - lib.length) return kErrFileTooLarge;
  header.replaces = replaced.had_member ? replaced.old.end : 0;
  bool source_failed = false;
  rc = WriteMember(lib, src, header, key, replaced, &source_failed);
  // A file that cannot be read whole is the one to name.
  if (rc != kErrOk && source_failed) failed_file = path;
  return rc;
}

// Gives the finished temporary file the target's name where no file has
// it, never replacing one: a second name for it, made in one step that
// fails when the name is taken (the temporary name then goes with temp).
// A volume without such names has the target's name claimed first by a new
// empty file, created only where nothing has the name, which the temporary
// file then replaces. 183 when the name is taken.
int32_t PlaceWithoutReplacing(FileSystem& fs, TempFile& temp, const std::string& target) {
  int32_t rc = fs.Link(temp.name, target);
  if (rc == kErrInvalidFunction) {
    BufferedFile claim;
    rc = claim.Open(fs, target, OpenAccess::kCreateNew, OpenShare::kShared);
    claim.Close();
    if (rc == kErrOk) {
      rc = fs.Rename(temp.name, target);
      if (rc == kErrOk) {
        temp.name.clear();
      } else {
        fs.Remove(target);
      }
    }
  }
  return rc == kErrFileExists ? kErrAlreadyExists : rc;
}

int32_t ExtractMember(const JobEnv& env, const std::string& library, const std::string& member,
                      bool replace, std::string& failed_file) {
  FileSystem& fs = env.fs;
  const size_t at = NameStart(member);
  std::string folder = member.substr(0, at);
  const std::string name = member.substr(at);
  failed_file = member;
  int32_t rc = CheckName(name);
  if (rc != kErrOk) return rc;
  std::string key = AsciiUpper(name);
  if (folder.empty()) folder = fs.CurrentDir();

  Library lib(env);
  failed_file = library;
  rc = OpenLibrary(library, Use::kWork, lib);
  if (rc != kErrOk) return rc;
  int64_t end = 0;
  rc = ResolveKey(lib.index.h, name, key, end);
  if (rc < 0) return kErrFileNotFound;
  if (rc != kErrOk) return rc;
  MemberRecord r;
  rc = MemberAt(lib, end, key, r);
  if (rc < 0) return kErrFileNotFound;
  if (rc != kErrOk) return rc;
  // The name as it was added, when it is still this key's.
  const std::string file_name = AsciiUpper(r.header.name) == key ? r.header.name : key;
  const std::string target = folder + file_name;
  failed_file = target;
  const OwnFiles own = OwnFilesOf(fs, lib.data_name, lib.index_name);
  if (IsOwnFile(fs, own, target)) return kErrAccessDenied;
  // Anything of that name is left alone (a link that leads nowhere, which
  // these do not see, is found when the new file takes the name).
  if (!replace && (fs.Exists(target) || fs.IsPlainFile(target))) return kErrAlreadyExists;

  TempFile temp(fs);
  rc = CreateTemp(env.prefix, folder, file_name, temp);
  if (rc != kErrOk) return rc;
  uint32_t crc = 0;
  rc = CopyBytes(lib.data, r.start + static_cast<int64_t>(kHeaderSize), temp.file, 0,
                 r.header.content_length, &crc);
  if (rc == kErrHandleEof || (rc == kErrOk && crc != r.header.content_crc)) {
    // The member's record is what is damaged.
    failed_file = library;
    rc = kErrFileCorrupt;
  }
  if (rc == kErrOk) rc = temp.file.Sync();
  if (rc == kErrOk) rc = temp.file.SetModifiedTime(ClampTime(r.header.modified));
  if (rc != kErrOk) return rc;
  temp.file.Close();
  // Once more just before the target is replaced: its name may have been
  // made to lead elsewhere meanwhile.
  if (IsOwnFile(fs, own, target)) return kErrAccessDenied;
  if (!replace) return PlaceWithoutReplacing(fs, temp, target);
  rc = fs.Rename(temp.name, target);
  if (rc == kErrOk) temp.name.clear();
  return rc;
}

struct AnyRecord final : ScanHooks {
  int32_t Record(const ScannedRecord&) override { return kErrFileExists; }
};

bool HoldsNoRecord(BufferedFile& data, int64_t length) {
  AnyRecord hooks;
  return ScanBackward(data, length, hooks) == kScanNoRecord;
}

// Looks at the newest live records (whose trailers are sound, as the scan
// finds them) until one starts with a member header's magic. A damaged
// member keeps its magic unless the damage reached its first bytes, and a
// library's other members still show theirs.
struct MemberMagic final : ScanHooks {
  static constexpr int kLooks = 8;
  static constexpr int32_t kLookedEnough = -2;  // ends the walk: no member among them
  explicit MemberMagic(RawFile& file) : data(file) {}
  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) return kErrOk;
    unsigned char magic[sizeof kMagic];
    const int32_t rc = ReadExact(data, r.start, magic, sizeof magic);
    if (rc != kErrOk) return rc;
    ++live;
    if (std::memcmp(magic, kMagic, sizeof kMagic) == 0) return kErrFileExists;
    return live < kLooks ? kErrOk : kLookedEnough;
  }
  RawFile& data;
  int live = 0;
};

bool HoldsOtherRecords(BufferedFile& data, int64_t length) {
  MemberMagic hooks(data);
  const int32_t rc = ScanBackward(data, length, hooks);
  return hooks.live > 0 && (rc == kErrOk || rc == MemberMagic::kLookedEnough);
}

// Each key's newest live record, as a re-index finds them.
struct NewestOfKeys final : ScanHooks {
  qbt::ExternalSort* keys = nullptr;
  int32_t Record(const ScannedRecord& r) override {
    if (r.deleted) return kErrOk;
    return keys->Add(r.padded_key, static_cast<uint32_t>(r.end));
  }
};

// Builds the library's index again from its data file, which this process
// holds locked: the new index is made beside the old one and takes its
// name once it is on disk.
int32_t ReindexHeld(FileSystem& fs, BufferedFile& data, const std::string& data_name,
                    const std::string& index_name) {
  int64_t length = 0;
  int32_t rc = data.Size(&length);
  if (rc != kErrOk) return rc;
  const std::string name = NewIndexName(index_name);
  if (fs.IsPlainFile(name)) fs.Remove(name);
  BufferedFile made;
  bool owner_kept = true;
  rc = made.CreateLike(fs, fs.Exists(index_name) ? index_name : data_name, name, &owner_kept);
  if (rc != kErrOk) return rc;
  made.Close();
  qbt::ExternalSort keys(fs);
  rc = keys.Init(static_cast<uint32_t>(kKeySize), kDefaultSortBudget,
                 DatabaseFileName(index_name, DbFile::kSpill));
  NewestOfKeys hooks;
  hooks.keys = &keys;
  if (rc == kErrOk) rc = ScanBackward(data, length, hooks);
  if (rc == kScanNoRecord) rc = kErrOk;  // damage only: no members
  int32_t handle = 0;
  if (rc == kErrOk) rc = OpenIndex(fs, name, handle);
  if (rc == kErrOk) {
    uint64_t older = 0;
    rc = qBtLoadSorted(handle, [&keys, &older](const std::function<int32_t(const uint8_t*)>& take) {
      return keys.Merge(take, &older);
    });
  }
  const int32_t closed = qBtClose(handle);
  if (rc == kErrOk) rc = closed;
  if (rc == kErrOk) rc = fs.Rename(name, index_name);
  if (rc != kErrOk) fs.Remove(name);
  return rc;
}

struct LiveRecordsOfKey final : ScanHooks {
  explicit LiveRecordsOfKey(const std::string& k) : key(k) {}
  int32_t Record(const ScannedRecord& r) override {
    if (!r.deleted && r.key == key) ends.push_back(r.end);
    return 0;
  }
  std::string key;
  std::vector<int64_t> ends;
};

// The ends of every live record of key in the data file, oldest first:
// besides the one the index names, older copies can be live (a replaced
// member whose marking failed, or records written by another program), and
// a rebuild would bring such a copy back once the newest is gone. Damage is
// stepped over as a rebuild does.
int32_t FindLiveRecords(BufferedFile& data, int64_t length, const std::string& key,
                        std::vector<int64_t>& ends) {
  LiveRecordsOfKey hooks(key);
  int32_t rc = ScanBackward(data, length, hooks);
  // 18: damage before the first record; the records after it were seen.
  if (rc != kErrOk && rc != kScanNoRecord) return rc;
  ends = hooks.ends;
  std::sort(ends.begin(), ends.end());
  return kErrOk;
}

// Marks the records ending at ends (oldest first) deleted: all but the
// newest, forced to disk, then the newest, forced. Until that last byte the
// newest is still the key's record for a rebuild as for the index.
int32_t MarkAllDeleted(RawFile& data, const std::vector<int64_t>& ends) {
  if (ends.empty()) return kErrOk;
  const unsigned char deleted = kDeletedKeyByte;
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    const int32_t rc = data.WriteAt(ends[i] - kKeyInTrailer, &deleted, 1);
    if (rc != kErrOk) return rc;
  }
  if (ends.size() > 1) {
    const int32_t rc = data.Sync();
    if (rc != kErrOk) return rc;
  }
  return MarkDeleted(data, ends.back());
}

int32_t DeleteMember(const JobEnv& env, const std::string& library, const std::string& member,
                     std::string& failed_file) {
  FileSystem& fs = env.fs;
  // A name that cannot be a key is the member's own failure.
  failed_file = member;
  // Any key the index may hold can go, so only its length is checked.
  const std::string name = TrimKey(member.substr(NameStart(member)));
  if (name.empty()) return kErrInvalidName;
  if (name.size() > kKeySize) return kErrFilenameTooLong;
  std::string key = AsciiUpper(name);
  failed_file = library;

  Library lib(env);
  int32_t rc = OpenLibrary(library, Use::kWork, lib);
  if (rc != kErrOk) return rc;
  int64_t end = 0;
  rc = ResolveKey(lib.index.h, name, key, end);
  if (rc < 0) return kErrFileNotFound;
  if (rc != kErrOk) return rc;
  // Every live record of the key is found and marked before the index
  // changes; a key left dangling by a delete that stopped after that finds
  // none and only leaves the index now.
  const JobJournal journal = MemberJournal(lib, MemberStep::kDelete, key, 0);
  rc = WriteJournal(fs, journal);
  if (rc != kErrOk) return rc;
  std::vector<int64_t> ends;
  rc = FindLiveRecords(lib.data, lib.length, key, ends);
  if (rc == kErrOk) rc = MarkAllDeleted(lib.data, ends);
  if (rc == kErrOk) {
    int32_t status = 0;
    rc = BtCode(qBtDelete(lib.index.h, PadKey(key), status), status);
    if (rc < 0) rc = kErrLibraryIndex;
    const int32_t close_rc = BtCode(qBtClose(lib.index.h), 0);
    if (rc == kErrOk) rc = close_rc;
  }
  if (rc != kErrOk) {
    SettleAfterFailure(lib, journal);
    return rc;
  }
  RemoveJournal(fs, lib.data_name);
  return kErrOk;
}

// The installed environment, with the prefix handed over by qBtMmName.
JobEnv InstalledMemberEnv() {
  JobEnv env = InstalledJobEnv();
  env.prefix = InstalledJobSettings().library_prefix;
  return env;
}

}  // namespace

int32_t qBtMmName(std::string& prefix, int32_t mode) {
  if (mode == 1) {
    InstalledJobSettings().library_prefix = prefix;
  } else {
    prefix = InstalledJobSettings().library_prefix;
  }
  return kErrOk;
}

int32_t qBtMmLib(const char* library, const char* member, int32_t operation) {
  std::string lib, mem;
  int32_t rc = TakeText(library, lib);
  if (rc == kErrOk) rc = TakeText(member, mem);
  if (rc != kErrOk) return rc;
  std::string failed_file;
  return MemberOperation(InstalledMemberEnv(), lib, mem, operation, &failed_file);
}

int32_t MemberOperation(const JobEnv& env, const std::string& library, const std::string& member,
                        int32_t operation, std::string* failed_file, const MemberOptions& options) {
  std::string where;
  int32_t rc = kErrInvalidParameter;
  if (library.size() > kMaxText || member.size() > kMaxText) {
    // The text that passes the limit is the one to name.
    where = library.size() > kMaxText ? library : member;
    rc = kErrFilenameTooLong;
  } else if (library.empty() || library.find('\0') != std::string::npos ||
             member.find('\0') != std::string::npos) {
    rc = kErrInvalidName;
  } else if (operation == kMemberAdd || operation == kMemberUpdate) {
    rc = PutMember(env, library, member, operation == kMemberUpdate, where);
  } else if (operation == kMemberExtract) {
    rc = ExtractMember(env, library, member, options.replace, where);
  } else if (operation == kMemberDelete) {
    rc = DeleteMember(env, library, member, where);
  }
  if (failed_file) *failed_file = rc == kErrOk ? std::string() : where;
  return rc;
}

MemberSpace MemberSpaceNeeded(const JobEnv& env, const std::string& library,
                              const std::string& member, int32_t operation) {
  FileSystem& fs = env.fs;
  MemberSpace space;
  if (operation == kMemberExtract) {
    const size_t at = NameStart(member);
    space.disk = at == 0 ? fs.CurrentDir() : member.substr(0, at);
    const std::string key = AsciiUpper(member.substr(at));
    std::vector<MemberInfo> members;
    if (ListMembers(env, library, members) == kErrOk) {
      for (const MemberInfo& m : members) {
        if (AsciiUpper(m.key) == key) space.needed = static_cast<uint64_t>(m.size);
      }
    }
  } else {
    space.disk = library;
    int64_t size = 0;
    if (fs.FileSize(member, &size) == kErrOk && size >= 0) {
      // The record's header and trailer, and a page of the index.
      space.needed = static_cast<uint64_t>(size + kMinRecord) + kIndexPageSlack;
    }
  }
  space.free = FreeBytes(fs, space.disk);
  return space;
}

int32_t qBtMmList(const char* library, std::vector<MemberInfo>& members) {
  members.clear();
  std::string name;
  int32_t rc = TakeText(library, name);
  if (rc != kErrOk) return rc;
  return ListMembers(InstalledMemberEnv(), name, members);
}

int32_t ListMembers(const JobEnv& env, const std::string& library,
                    std::vector<MemberInfo>& members) {
  members.clear();
  int32_t rc = CheckLibraryName(library);
  if (rc != kErrOk) return rc;
  Library lib(env);
  rc = OpenLibrary(library, Use::kWork, lib);
  if (rc != kErrOk) return rc;
  std::string key;
  int32_t value = 0, status = 0;
  rc = BtCode(qBtFirst(lib.index.h, key, value, status), status);
  while (rc == kErrOk) {
    MemberInfo m;
    m.key = TrimKey(key);
    MemberRecord r;
    m.code = MemberAt(lib, value, m.key, r);
    if (m.code > 0 && m.code != kErrFileCorrupt) return m.code;
    if (m.code == kErrOk) {
      m.size = r.header.content_length;
      m.modified = r.header.modified;
    }
    // A key left dangling stands for no member.
    if (m.code >= 0) members.push_back(m);
    rc = BtCode(qBtNext(lib.index.h, key, value, status), status);
  }
  return rc < 0 ? kErrOk : rc;
}

int32_t qBtMmCheck(const char* library) {
  std::string name;
  int32_t rc = TakeText(library, name);
  if (rc != kErrOk) return rc;
  return CheckLibrary(InstalledMemberEnv(), name);
}

int32_t CheckLibrary(const JobEnv& env, const std::string& library) {
  const int32_t rc = CheckLibraryName(library);
  if (rc != kErrOk) return rc;
  Library lib(env);
  return OpenLibrary(library, Use::kWork, lib);
}

int32_t SettleMemberJournal(FileSystem& fs, BufferedFile& data, const JobJournal& journal) {
  int64_t length = 0;
  int32_t rc = data.Size(&length);
  if (rc != kErrOk) return rc;
  const std::string& key = journal.member_key;
  // An index the operation left half-changed, or a new library's index
  // that never reached the disk, is made again from the data file: at
  // every step its records say what each member is.
  IndexHandle index;
  int64_t index_size = 0;
  const bool sized = fs.Exists(journal.index) && !fs.IsFolder(journal.index) &&
                     fs.FileSize(journal.index, &index_size) == kErrOk && index_size > 0;
  rc = sized ? OpenIndex(fs, journal.index, index.h) : kErrLibraryIndex;
  if (rc == kErrLibraryIndex) {
    qBtClose(index.h);
    rc = ReindexHeld(fs, data, journal.data, journal.index);
    if (rc == kErrOk) rc = OpenIndex(fs, journal.index, index.h);
  }
  if (rc != kErrOk) return rc;

  if (journal.member == MemberStep::kDelete) {
    // Always finished: every live record of the key marked, then the key
    // out of the index.
    std::vector<int64_t> ends;
    rc = FindLiveRecords(data, length, key, ends);
    if (rc == kErrOk) rc = MarkAllDeleted(data, ends);
    if (rc != kErrOk) return rc;
    int32_t status = 0;
    rc = BtCode(qBtDelete(index.h, PadKey(key), status), status);
    if (rc < 0) rc = kErrOk;  // not there (any more)
    const int32_t closed = BtCode(qBtClose(index.h), 0);
    return rc != kErrOk ? rc : closed;
  }

  // Put: the new record went in after the data file's old end. Once the
  // index names it (which it does only once the record is on disk), the
  // operation is finished: the record's mark taken away, the record it
  // replaces marked. Before, it is taken back: the new record, still
  // marked deleted, is cut off.
  int64_t end = 0;
  rc = FindKey(index.h, key, end);
  if (rc > 0) return rc;
  const bool named = rc == kErrOk && end > journal.cut && end <= length;
  rc = BtCode(qBtClose(index.h), 0);
  if (rc != kErrOk) return rc;
  if (!named) {
    if (length <= journal.cut) return kErrOk;
    rc = data.Truncate(journal.cut);
    return rc == kErrOk ? data.Sync() : rc;
  }
  int64_t record_length = 0;
  bool dead = false;
  rc = CheckTrailer(data, length, end, key, &record_length, &dead);
  if (rc != kErrOk) return rc;
  if (dead) rc = WriteKeyByte(data, end, static_cast<unsigned char>(key[0]));
  if (rc != kErrOk || journal.member_old <= 0) return rc;
  rc = CheckTrailer(data, length, journal.member_old, key, &record_length, &dead);
  if (rc == kErrFileCorrupt) return kErrOk;  // not a record of the key: left alone
  if (rc != kErrOk || dead) return rc;
  return MarkDeleted(data, journal.member_old);
}
