// The salvage file: format in salvage.h.
#include "jobs/salvage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/coding.h"
#include "base/fs.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"

namespace {

constexpr unsigned char kFileMagic[8] = {0x51, 0x52, 0x4E, 0x53, 0x41, 0x4C, 0x56, 0x1A};
constexpr uint32_t kVersion = 1;
constexpr size_t kFileHeaderSize = 16;
constexpr unsigned char kEntryMagic[4] = {0x51, 0x53, 0x45, 0x1A};
constexpr size_t kEntryHeaderSize = 48;
constexpr size_t kEntryCrcAt = 44;
constexpr size_t kCrcSize = 4;
constexpr int64_t kEntryOverhead = static_cast<int64_t>(kEntryHeaderSize + kCrcSize);
constexpr size_t kChunk = 1024 * 1024;
// 1601-01-01 to 1970-01-01, in the 100-ns ticks of file times.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

uint16_t ReasonCode(DamageKind kind) { return kind == DamageKind::kBadLength ? 2 : 1; }

bool ReasonKind(uint64_t code, DamageKind* kind) {
  switch (code) {
    case 1:
      *kind = DamageKind::kNoMarker;
      return true;
    case 2:
      *kind = DamageKind::kBadLength;
      return true;
    default:
      return false;
  }
}

bool StretchFits(int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && length <= kMaxDataFileSize &&
         offset <= kMaxDataFileSize - length;
}

void EncodeFileHeader(unsigned char* out) {
  std::memset(out, 0, kFileHeaderSize);
  std::memcpy(out, kFileMagic, sizeof kFileMagic);
  PutLe(out + 8, kVersion, 2);
  PutLe(out + 10, kFileHeaderSize, 2);
}

void EncodeEntryHeader(const SalvagedStretch& s, unsigned char* out) {
  std::memset(out, 0, kEntryHeaderSize);
  std::memcpy(out, kEntryMagic, sizeof kEntryMagic);
  PutLe(out + 4, kEntryHeaderSize, 2);
  PutLe(out + 6, ReasonCode(s.kind), 2);
  PutLe(out + 8, static_cast<uint64_t>(s.offset), 8);
  PutLe(out + 16, static_cast<uint64_t>(s.length), 8);
  PutLe(out + 24, static_cast<uint64_t>(s.saved_at), 8);
  PutLe(out + kEntryCrcAt, Crc32(0, out, kEntryCrcAt), 4);
}

// False when the bytes are not an entry header this code wrote.
bool DecodeEntryHeader(const unsigned char* in, SalvagedStretch* s) {
  if (std::memcmp(in, kEntryMagic, sizeof kEntryMagic) != 0) return false;
  if (GetLe(in + kEntryCrcAt, 4) != Crc32(0, in, kEntryCrcAt)) return false;
  if (GetLe(in + 4, 2) != kEntryHeaderSize) return false;
  if (!ReasonKind(GetLe(in + 6, 2), &s->kind)) return false;
  s->offset = static_cast<int64_t>(GetLe(in + 8, 8));
  s->length = static_cast<int64_t>(GetLe(in + 16, 8));
  s->saved_at = static_cast<int64_t>(GetLe(in + 24, 8));
  return StretchFits(s->offset, s->length);
}

// What the first bytes of a file say about it.
enum class HeaderState { kSalvage, kUnfinished, kForeign };

// head: the file's first min(length, 16) bytes.
HeaderState ClassifyHeader(const unsigned char* head, int64_t length) {
  unsigned char mine[kFileHeaderSize];
  EncodeFileHeader(mine);
  if (length < static_cast<int64_t>(kFileHeaderSize)) {
    return std::memcmp(head, mine, static_cast<size_t>(length)) == 0 ? HeaderState::kUnfinished
                                                                     : HeaderState::kForeign;
  }
  // Reserved bytes are left to later versions; the version field guards them.
  return std::memcmp(head, mine, 12) == 0 ? HeaderState::kSalvage : HeaderState::kForeign;
}

int64_t NowTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         kUnixEpochTicks;
}

// The CRC-32 of n bytes of file at offset.
int32_t CrcOf(BufferedFile& file, int64_t offset, int64_t n, std::vector<unsigned char>& buf,
              uint32_t* crc) {
  *crc = 0;
  while (n > 0) {
    const size_t part = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(kChunk)));
    if (buf.size() < part) buf.resize(part);
    const int32_t rc = file.Read(offset, buf.data(), part);
    if (rc != kErrOk) return rc;
    *crc = Crc32(*crc, buf.data(), part);
    offset += static_cast<int64_t>(part);
    n -= static_cast<int64_t>(part);
  }
  return kErrOk;
}

// Whether a complete entry starts at at, in a salvage file of length bytes.
// Returns 0 with *found telling, or the code of a failed read.
int32_t EntryAt(BufferedFile& file, int64_t at, int64_t length, std::vector<unsigned char>& buf,
                SalvagedStretch* s, bool* found) {
  *found = false;
  if (length - at < kEntryOverhead + 1) return kErrOk;
  unsigned char head[kEntryHeaderSize];
  int32_t rc = file.Read(at, head, sizeof head);
  if (rc != kErrOk) return rc;
  if (!DecodeEntryHeader(head, s)) return kErrOk;
  if (s->length > length - at - kEntryOverhead) return kErrOk;
  s->file_offset = at + static_cast<int64_t>(kEntryHeaderSize);
  uint32_t crc = 0;
  rc = CrcOf(file, s->file_offset, s->length, buf, &crc);
  if (rc != kErrOk) return rc;
  unsigned char stored[kCrcSize];
  rc = file.Read(s->file_offset + s->length, stored, sizeof stored);
  if (rc != kErrOk) return rc;
  *found = GetLe(stored, 4) == crc;
  return kErrOk;
}

// The start of the first complete entry after from, or length when none is.
int32_t NextEntry(BufferedFile& file, int64_t from, int64_t length, std::vector<unsigned char>& buf,
                  SalvagedStretch* s, int64_t* next) {
  constexpr int64_t kWindow = 64 * 1024;
  std::vector<unsigned char> window;
  int64_t at = from;
  while (length - at >= kEntryOverhead + 1) {
    // A window of bytes that can start an entry, and the magic's tail after it.
    const int64_t span = std::min<int64_t>(kWindow, length - at);
    window.resize(static_cast<size_t>(span));
    int32_t rc = file.Read(at, window.data(), window.size());
    if (rc != kErrOk) return rc;
    const int64_t starts = span - static_cast<int64_t>(sizeof kEntryMagic) + 1;
    for (int64_t i = 0; i < starts; ++i) {
      if (window[static_cast<size_t>(i)] != kEntryMagic[0]) continue;
      if (std::memcmp(&window[static_cast<size_t>(i)], kEntryMagic, sizeof kEntryMagic) != 0) {
        continue;
      }
      bool found = false;
      rc = EntryAt(file, at + i, length, buf, s, &found);
      if (rc != kErrOk) return rc;
      if (found) {
        *next = at + i;
        return kErrOk;
      }
    }
    at += starts;
  }
  *next = length;
  return kErrOk;
}

// Opens the salvage file name and reads what its first bytes say it is.
int32_t OpenSalvageFile(FileSystem& fs, const std::string& name, OpenAccess access, OpenShare share,
                        BufferedFile& file, int64_t* length, HeaderState* state) {
  int32_t rc = file.Open(fs, name, access, share);
  if (rc != kErrOk) return rc;
  *length = file.Length();
  if (*length < 0) return kErrReadFault;
  unsigned char head[kFileHeaderSize] = {};
  rc = file.Read(0, head, static_cast<size_t>(std::min<int64_t>(*length, sizeof head)));
  if (rc != kErrOk) return rc;
  *state = ClassifyHeader(head, *length);
  return kErrOk;
}

}  // namespace

std::string SalvageName(const std::string& data_file) {
  return DatabaseFileName(data_file, DbFile::kSalvage);
}

SalvageWriter::SalvageWriter(FileSystem& fs, std::string data_file)
    : fs_(fs), data_file_(std::move(data_file)), name_(SalvageName(data_file_)) {}

SalvageWriter::~SalvageWriter() { file_.Close(); }

// Opens the salvage file for the first Add: a new one like the data file, or
// an existing one, which must be a salvage file (or the start of one).
int32_t SalvageWriter::Start() {
  if (file_.IsOpen()) return kErrOk;
  started_at_ = NowTicks();
  if (!fs_.Exists(name_)) {
    bool owner_kept = true;
    const int32_t rc = file_.CreateLike(fs_, data_file_, name_, &owner_kept);
    if (rc == kErrOk) {
      started_ = created_ = header_needed_ = true;
      base_ = end_ = 0;
      return kErrOk;
    }
    // Something reached the name first, or a link stands there: judged below.
    if (rc != kErrFileExists && rc != kErrAlreadyExists) return rc;
  }
  // A folder, a link or a device is not a salvage file either.
  if (!fs_.IsPlainFile(name_)) return kErrAlreadyExists;
  BufferedFile file;
  int64_t length = 0;
  HeaderState state = HeaderState::kForeign;
  const int32_t rc = OpenSalvageFile(fs_, name_, OpenAccess::kReadWriteExisting,
                                     OpenShare::kExclusive, file, &length, &state);
  if (rc != kErrOk) return rc;
  if (state == HeaderState::kForeign) return kErrAlreadyExists;
  started_ = true;
  created_ = false;
  header_needed_ = state == HeaderState::kUnfinished;
  base_ = length;
  end_ = header_needed_ ? 0 : length;
  file_.Adopt(file.Release());
  return kErrOk;
}

int32_t SalvageWriter::Append(BufferedFile& data, int64_t offset, int64_t length, DamageKind kind) {
  int32_t rc = file_.Seek(end_);
  if (rc == kErrOk && header_needed_) {
    unsigned char file_header[kFileHeaderSize];
    EncodeFileHeader(file_header);
    rc = file_.Write(file_header, sizeof file_header);
  }
  // The bytes' CRC goes after them, so that the stretch is read only once.
  SalvagedStretch s;
  s.offset = offset;
  s.length = length;
  s.kind = kind;
  s.saved_at = fixed_time_ != 0 ? fixed_time_ : started_at_;
  unsigned char head[kEntryHeaderSize];
  EncodeEntryHeader(s, head);
  if (rc == kErrOk) rc = file_.Write(head, sizeof head);
  std::vector<unsigned char> buf;
  uint32_t crc = 0;
  for (int64_t done = 0; rc == kErrOk && done < length;) {
    const size_t part =
        static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(kChunk)));
    if (buf.size() < part) buf.resize(part);
    rc = data.Read(offset + done, buf.data(), part);
    if (rc == kErrOk) rc = file_.Write(buf.data(), part);
    crc = Crc32(crc, buf.data(), part);
    done += static_cast<int64_t>(part);
  }
  unsigned char tail[kCrcSize];
  PutLe(tail, crc, 4);
  if (rc == kErrOk) rc = file_.Write(tail, sizeof tail);
  return rc;
}

// Cuts off what a failed Add left. A failed write makes the file refuse
// every later write, so the cut goes through a fresh opening.
void SalvageWriter::CutBack(int64_t length) {
  file_.Close();
  // Buffered bytes may never have reached the file: never extend it.
  if (file_.Open(fs_, name_, OpenAccess::kReadWriteExisting, OpenShare::kExclusive) == kErrOk &&
      file_.Length() > length) {
    file_.Truncate(length);
  }
}

int32_t SalvageWriter::Add(BufferedFile& data, int64_t offset, int64_t length, DamageKind kind) {
  if (failed_ != kErrOk) return failed_;
  if (length == 0) return kErrOk;
  if (!StretchFits(offset, length)) return kErrInvalidParameter;
  int32_t rc = Start();
  if (rc != kErrOk) return rc;  // nothing written: the next Add may try again
  rc = Append(data, offset, length, kind);
  if (rc != kErrOk) {
    CutBack(header_needed_ ? base_ : end_);
    return failed_ = rc;
  }
  end_ = (header_needed_ ? static_cast<int64_t>(kFileHeaderSize) : end_) + kEntryOverhead + length;
  header_needed_ = false;
  ++stretches_;
  bytes_ += length;
  return kErrOk;
}

int32_t SalvageWriter::Sync() {
  if (failed_ != kErrOk) return failed_;
  if (!file_.IsOpen()) return kErrOk;
  const int32_t rc = file_.Sync();
  if (rc != kErrOk) failed_ = rc;
  return rc;
}

int32_t SalvageWriter::Abandon() {
  // Whatever the file still buffers is about to be taken back; its own
  // failure does not matter.
  file_.Close();
  int32_t rc = kErrOk;
  if (created_) {
    rc = fs_.Remove(name_);
    if (rc == kErrFileNotFound) rc = kErrOk;  // someone else took it away
  } else if (started_) {
    BufferedFile file;
    rc = file.Open(fs_, name_, OpenAccess::kReadWriteExisting, OpenShare::kExclusive);
    if (rc == kErrOk && file.Length() != base_) {
      rc = file.Truncate(base_);
      if (rc == kErrOk) rc = file.Sync();
    }
    if (rc == kErrOk) rc = file.Close();
  }
  if (rc != kErrOk) return rc;
  started_ = created_ = header_needed_ = false;
  base_ = end_ = 0;
  failed_ = kErrOk;
  stretches_ = bytes_ = 0;
  return kErrOk;
}

int32_t ReadSalvage(FileSystem& fs, const std::string& salvage_file,
                    std::vector<SalvagedStretch>& out, int64_t* torn_bytes) {
  out.clear();
  if (torn_bytes) *torn_bytes = 0;
  BufferedFile file;
  int64_t length = 0;
  HeaderState state = HeaderState::kForeign;
  int32_t rc = OpenSalvageFile(fs, salvage_file, OpenAccess::kRead, OpenShare::kShared, file,
                               &length, &state);
  if (rc != kErrOk) return rc;
  switch (state) {
    case HeaderState::kForeign:
      return kErrFileCorrupt;
    case HeaderState::kUnfinished:
      if (torn_bytes) *torn_bytes = length;
      return kErrOk;
    case HeaderState::kSalvage:
      break;
  }
  std::vector<unsigned char> buf;
  int64_t torn = 0;
  for (int64_t at = static_cast<int64_t>(kFileHeaderSize); at < length;) {
    SalvagedStretch s;
    bool found = false;
    rc = EntryAt(file, at, length, buf, &s, &found);
    if (rc != kErrOk) return rc;
    if (found) {
      out.push_back(s);
      at = s.file_offset + s.length + static_cast<int64_t>(kCrcSize);
      continue;
    }
    int64_t next = length;
    rc = NextEntry(file, at + 1, length, buf, &s, &next);
    if (rc != kErrOk) return rc;
    torn += next - at;
    at = next;
  }
  if (torn_bytes) *torn_bytes = torn;
  return kErrOk;
}

int32_t ExtractStretch(FileSystem& fs, const std::string& salvage_file, const SalvagedStretch& s,
                       const std::string& out_file) {
  if (s.length <= 0 || s.file_offset < 0) return kErrInvalidParameter;
  BufferedFile in;
  int32_t rc = in.Open(fs, salvage_file, OpenAccess::kRead, OpenShare::kShared);
  if (rc != kErrOk) return rc;
  if (in.Length() - s.file_offset - static_cast<int64_t>(kCrcSize) < s.length) {
    return kErrFileCorrupt;
  }
  BufferedFile out;
  bool owner_kept = true;
  rc = out.CreateLike(fs, salvage_file, out_file, &owner_kept);
  if (rc != kErrOk) return rc;
  std::vector<unsigned char> buf;
  uint32_t crc = 0;
  for (int64_t done = 0; rc == kErrOk && done < s.length;) {
    const size_t part =
        static_cast<size_t>(std::min<int64_t>(s.length - done, static_cast<int64_t>(kChunk)));
    if (buf.size() < part) buf.resize(part);
    rc = in.Read(s.file_offset + done, buf.data(), part);
    if (rc == kErrOk) rc = out.Write(buf.data(), part);
    crc = Crc32(crc, buf.data(), part);
    done += static_cast<int64_t>(part);
  }
  unsigned char stored[kCrcSize];
  if (rc == kErrOk) rc = in.Read(s.file_offset + s.length, stored, sizeof stored);
  if (rc == kErrOk && GetLe(stored, 4) != crc) rc = kErrFileCorrupt;
  if (rc == kErrOk) rc = out.Sync();
  const int32_t closed = out.Close();
  if (rc == kErrOk) rc = closed;
  if (rc != kErrOk) fs.Remove(out_file);
  return rc;
}
