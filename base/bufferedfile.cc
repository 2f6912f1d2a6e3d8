// The buffered file: a read window placed for the direction of travel, and a
// write buffer handed to the disk in long runs.
#include "base/bufferedfile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kReadWindow = 128 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;
// Long runs of writes are handed to the disk every so often, so that a final
// flush does not have to wait for all of them at once.
constexpr int64_t kWriteBackRun = 8 * 1024 * 1024;
// A reader moving backwards asks for this much before its window in advance:
// the system's own read-ahead only looks forwards.
constexpr int64_t kReadAheadBack = 1024 * 1024;
// A copy larger than half the read window goes in pieces of this size.
constexpr int64_t kCopyChunk = 1024 * 1024;

}  // namespace

BufferedFile::~BufferedFile() { Close(); }

int32_t BufferedFile::Open(FileSystem& fs, const std::string& name, OpenAccess access,
                           OpenShare share) {
  Close();
  RawFile* raw = nullptr;
  const int32_t rc = fs.Open(name, access, share, &raw);
  if (rc == kErrOk) Adopt(std::unique_ptr<RawFile>(raw));
  return rc;
}

int32_t BufferedFile::CreateLike(FileSystem& fs, const std::string& model, const std::string& name,
                                 bool* owner_kept) {
  Close();
  RawFile* raw = nullptr;
  const int32_t rc = fs.CreateLike(model, name, &raw, owner_kept);
  if (rc == kErrOk) Adopt(std::unique_ptr<RawFile>(raw));
  return rc;
}

void BufferedFile::Adopt(std::unique_ptr<RawFile> raw) {
  Close();
  raw_ = std::move(raw);
}

std::unique_ptr<RawFile> BufferedFile::Release() {
  if (!raw_ || FlushWrites() != kErrOk) {
    Close();
    return nullptr;
  }
  std::unique_ptr<RawFile> raw = std::move(raw_);
  Close();
  return raw;
}

int32_t BufferedFile::Close() {
  if (!raw_) return kErrOk;
  const int32_t rc = FlushWrites();
  raw_.reset();
  pos_ = 0;
  rlen_ = 0;
  wbuf_.clear();
  write_error_ = 0;
  run_start_ = run_end_ = 0;
  ahead_from_ = -1;
  return rc;
}

void BufferedFile::NoteWritten(int64_t at, int64_t n) {
  if (at != run_end_) run_start_ = at;
  run_end_ = at + n;
  if (run_end_ - run_start_ >= kWriteBackRun) {
    raw_->StartWriteBack(run_start_, run_end_ - run_start_);
    run_start_ = run_end_;
  }
}

int32_t BufferedFile::FlushWrites() {
  if (write_error_) return write_error_;
  if (wbuf_.empty()) return kErrOk;
  const int32_t rc = raw_->WriteAt(wstart_, wbuf_.data(), wbuf_.size());
  NoteWritten(wstart_, static_cast<int64_t>(wbuf_.size()));
  wbuf_.clear();
  write_error_ = rc;
  return rc;
}

// Places the read window over [offset, offset + n), n below half the window.
int32_t BufferedFile::FillWindow(int64_t offset, size_t n) {
  const int64_t end = offset + static_cast<int64_t>(n);
  if (rlen_ && offset >= rstart_ && end <= rstart_ + static_cast<int64_t>(rlen_)) return kErrOk;
  // Place the window so that it serves the direction of travel: a reader
  // moving backwards gets the bytes before the request, others those after.
  int64_t start = offset;
  if (rlen_ && offset < rstart_) {
    start = std::max<int64_t>(0, end - static_cast<int64_t>(kReadWindow));
    if (ahead_from_ < 0 || start < ahead_from_ + kReadAheadBack / 2) {
      const int64_t from = std::max<int64_t>(0, start - kReadAheadBack);
      if (start > from) raw_->ReadAhead(from, start - from);
      ahead_from_ = from;
    }
  }
  if (!rbuf_) rbuf_.reset(new (std::nothrow) char[kReadWindow]);
  if (!rbuf_) return kErrNotEnoughMemory;
  size_t got = 0;
  rlen_ = 0;
  const int32_t rc = raw_->ReadAt(start, rbuf_.get(), kReadWindow, &got);
  if (rc != kErrOk) return rc;
  rstart_ = start;
  rlen_ = got;
  if (end > rstart_ + static_cast<int64_t>(rlen_)) return kErrHandleEof;
  return kErrOk;
}

// Reads [offset, offset + n) through the read window.
int32_t BufferedFile::ReadBuffered(int64_t offset, void* buf, size_t n) {
  if (!raw_) return kErrInvalidHandle;
  if (offset < 0) return kErrNegativeSeek;
  if (n == 0) return kErrOk;
  if (!wbuf_.empty()) {
    const int32_t rc = FlushWrites();
    if (rc != kErrOk) return rc;
    rlen_ = 0;
  }
  if (n >= kReadWindow / 2) {
    size_t got = 0;
    const int32_t rc = raw_->ReadAt(offset, buf, n, &got);
    if (rc != kErrOk) return rc;
    return got == n ? kErrOk : kErrHandleEof;
  }
  const int32_t rc = FillWindow(offset, n);
  if (rc != kErrOk) return rc;
  std::memcpy(buf, rbuf_.get() + (offset - rstart_), n);
  return kErrOk;
}

int64_t BufferedFile::Length() {
  int64_t size = 0;
  return Size(&size) == kErrOk ? size : -1;
}

int32_t BufferedFile::Seek(int64_t offset) {
  if (!raw_) return kErrInvalidHandle;
  if (offset < 0) return kErrNegativeSeek;
  pos_ = offset;
  return kErrOk;
}

int32_t BufferedFile::Read(void* buf, size_t n) {
  const int32_t rc = ReadBuffered(pos_, buf, n);
  if (rc == kErrOk) pos_ += static_cast<int64_t>(n);
  return rc;
}

int32_t BufferedFile::Read(int64_t offset, void* buf, size_t n) {
  const int32_t rc = ReadBuffered(offset, buf, n);
  if (rc == kErrOk) pos_ = offset + static_cast<int64_t>(n);
  return rc;
}

int32_t BufferedFile::Write(const void* buf, size_t n) {
  if (!raw_) return kErrInvalidHandle;
  if (write_error_) return write_error_;
  if (n == 0) return kErrOk;
  rlen_ = 0;
  const bool follows = !wbuf_.empty() && wstart_ + static_cast<int64_t>(wbuf_.size()) == pos_;
  if (!wbuf_.empty() && (!follows || wbuf_.size() + n > kWriteBuffer)) {
    const int32_t rc = FlushWrites();
    if (rc != kErrOk) return rc;
  }
  if (n >= kWriteBuffer) {
    const int32_t rc = raw_->WriteAt(pos_, buf, n);
    if (rc != kErrOk) return write_error_ = rc;
    NoteWritten(pos_, static_cast<int64_t>(n));
  } else {
    // The buffer grows to what the writes need (a small file needs no large
    // one) and keeps its room once it has it.
    if (wbuf_.empty()) wstart_ = pos_;
    const char* p = static_cast<const char*>(buf);
    wbuf_.insert(wbuf_.end(), p, p + n);
  }
  pos_ += static_cast<int64_t>(n);
  return kErrOk;
}

int32_t BufferedFile::CopyTo(BufferedFile& to, int64_t n) {
  if (!raw_ || !to.raw_ || &to == this) return kErrInvalidHandle;
  if (n < 0) return kErrInvalidParameter;
  if (n == 0) return kErrOk;
  if (n < static_cast<int64_t>(kReadWindow / 2) && wbuf_.empty()) {
    // Straight from the read window into the write buffer.
    const size_t size = static_cast<size_t>(n);
    int32_t rc = FillWindow(pos_, size);
    if (rc != kErrOk) return rc;
    rc = to.Write(rbuf_.get() + (pos_ - rstart_), size);
    if (rc == kErrOk) pos_ += n;
    return rc;
  }
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(n, kCopyChunk)));
  while (n > 0) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(n, kCopyChunk));
    int32_t rc = Read(buf.data(), size);
    if (rc == kErrOk) rc = to.Write(buf.data(), size);
    if (rc != kErrOk) return rc;
    n -= static_cast<int64_t>(size);
  }
  return kErrOk;
}

// The positional calls go straight to the file, as a RawFile's would: what
// the position-based calls hold back is written out first, and the window
// is given up before a write.
int32_t BufferedFile::ReadAt(int64_t offset, void* buf, size_t n, size_t* got) {
  *got = 0;
  if (!raw_) return kErrInvalidHandle;
  const int32_t rc = FlushWrites();
  if (rc != kErrOk) return rc;
  return raw_->ReadAt(offset, buf, n, got);
}

int32_t BufferedFile::WriteAt(int64_t offset, const void* buf, size_t n) {
  if (!raw_) return kErrInvalidHandle;
  const int32_t rc = FlushWrites();
  if (rc != kErrOk) return rc;
  rlen_ = 0;
  return raw_->WriteAt(offset, buf, n);
}

int32_t BufferedFile::Size(int64_t* size) {
  *size = 0;
  if (!raw_) return kErrInvalidHandle;
  const int32_t rc = raw_->Size(size);
  if (rc != kErrOk) return rc;
  if (!wbuf_.empty()) {
    *size = std::max<int64_t>(*size, wstart_ + static_cast<int64_t>(wbuf_.size()));
  }
  return kErrOk;
}

int32_t BufferedFile::Truncate(int64_t size) {
  if (!raw_) return kErrInvalidHandle;
  if (size < 0) return kErrNegativeSeek;
  int32_t rc = FlushWrites();
  if (rc != kErrOk) return rc;
  rc = raw_->Truncate(size);
  // Keep the part of the read window that still lies inside the file.
  if (rlen_) {
    const int64_t keep = std::max<int64_t>(0, size - rstart_);
    rlen_ = static_cast<size_t>(std::min<int64_t>(keep, static_cast<int64_t>(rlen_)));
  }
  return rc;
}

int32_t BufferedFile::Sync() {
  if (!raw_) return kErrInvalidHandle;
  const int32_t rc = FlushWrites();
  if (rc != kErrOk) return rc;
  return raw_->Sync();
}

void BufferedFile::StartWriteBack(int64_t offset, int64_t length) {
  if (raw_ && FlushWrites() == kErrOk) raw_->StartWriteBack(offset, length);
}

void BufferedFile::ReadAhead(int64_t offset, int64_t length) {
  if (raw_) raw_->ReadAhead(offset, length);
}

int32_t BufferedFile::ModifiedTime(int64_t* time) {
  *time = 0;
  if (!raw_) return kErrInvalidHandle;
  return raw_->ModifiedTime(time);
}

int32_t BufferedFile::SetModifiedTime(int64_t time) {
  if (!raw_) return kErrInvalidHandle;
  const int32_t rc = FlushWrites();
  if (rc != kErrOk) return rc;
  return raw_->SetModifiedTime(time);
}

int32_t BufferedFile::Identity(FileId* id) {
  *id = FileId();
  if (!raw_) return kErrInvalidHandle;
  return raw_->Identity(id);
}

int32_t WriteFileInOneStep(FileSystem& fs, const std::string& name, const std::string& staging,
                           const std::string& bytes, const std::string& model) {
  BufferedFile file;
  bool owner_kept = true;
  int32_t rc = model.empty() ? file.Open(fs, staging, OpenAccess::kCreateNew, OpenShare::kExclusive)
                             : file.CreateLike(fs, model, staging, &owner_kept);
  if (rc != kErrOk) return rc;
  rc = file.WriteAt(0, bytes.data(), bytes.size());
  if (rc == kErrOk) rc = file.Sync();
  const int32_t closed = file.Close();
  if (rc == kErrOk) rc = closed;
  if (rc == kErrOk) rc = fs.Rename(staging, name);
  if (rc != kErrOk) fs.Remove(staging);
  return rc;
}
