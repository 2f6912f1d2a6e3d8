// File and folder services over the process-wide file system, with a read
// window and a write buffer per handle.
#include "base/vtfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/fs.h"

namespace {

constexpr size_t kReadWindow = 128 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;
// Long runs of writes are handed to the disk every so often, so that a final
// flush does not have to wait for all of them at once.
constexpr int64_t kWriteBackRun = 8 * 1024 * 1024;
// A reader moving backwards asks for this much before its window in advance:
// the system's own read-ahead only looks forwards.
constexpr int64_t kReadAheadBack = 1024 * 1024;
constexpr int64_t kMaxBufIn = 16 * 1024 * 1024;
// A copy between handles larger than half the read window goes in pieces
// of this size.
constexpr int64_t kCopyChunk = 1024 * 1024;

struct OpenFile {
  std::unique_ptr<RawFile> raw;
  int64_t pos = 0;
  // Read window: bytes [rstart, rstart + rlen) of the file.
  std::unique_ptr<char[]> rbuf;  // kReadWindow bytes once first filled, never cleared
  int64_t rstart = 0;
  size_t rlen = 0;
  // Pending writes: bytes [wstart, wstart + wbuf.size()) not yet written.
  std::vector<char> wbuf;
  int64_t wstart = 0;
  // The first failed write. Its bytes are gone, so every later write, flush
  // and close reports it: a caller never sees success after lost data.
  int32_t write_error = 0;
  // Written bytes [run_start, run_end) not yet handed to the disk.
  int64_t run_start = 0;
  int64_t run_end = 0;
  // Where read-ahead for a backward reader has reached.
  int64_t ahead_from = -1;
};

std::vector<std::unique_ptr<OpenFile>>& Handles() {
  static auto* handles = new std::vector<std::unique_ptr<OpenFile>>();
  return *handles;
}

OpenFile* Lookup(int32_t handle) {
  auto& h = Handles();
  if (handle <= 0 || static_cast<size_t>(handle) > h.size()) return nullptr;
  return h[static_cast<size_t>(handle) - 1].get();
}

void NoteWritten(OpenFile* f, int64_t at, int64_t n) {
  if (at != f->run_end) f->run_start = at;
  f->run_end = at + n;
  if (f->run_end - f->run_start >= kWriteBackRun) {
    f->raw->StartWriteBack(f->run_start, f->run_end - f->run_start);
    f->run_start = f->run_end;
  }
}

int32_t FlushWrites(OpenFile* f) {
  if (f->write_error) return f->write_error;
  if (f->wbuf.empty()) return kErrOk;
  int32_t rc = f->raw->WriteAt(f->wstart, f->wbuf.data(), f->wbuf.size());
  NoteWritten(f, f->wstart, static_cast<int64_t>(f->wbuf.size()));
  f->wbuf.clear();
  f->write_error = rc;
  return rc;
}

void DropReadWindow(OpenFile* f) { f->rlen = 0; }

// Places the read window over [offset, offset + n), n below half the window.
int32_t FillWindow(OpenFile* f, int64_t offset, size_t n) {
  int64_t end = offset + static_cast<int64_t>(n);
  if (f->rlen && offset >= f->rstart && end <= f->rstart + static_cast<int64_t>(f->rlen)) {
    return kErrOk;
  }
  // Place the window so that it serves the direction of travel: a reader
  // moving backwards gets the bytes before the request, others those after.
  int64_t start = offset;
  if (f->rlen && offset < f->rstart) {
    start = std::max<int64_t>(0, end - static_cast<int64_t>(kReadWindow));
    if (f->ahead_from < 0 || start < f->ahead_from + kReadAheadBack / 2) {
      int64_t from = std::max<int64_t>(0, start - kReadAheadBack);
      if (start > from) f->raw->ReadAhead(from, start - from);
      f->ahead_from = from;
    }
  }
  if (!f->rbuf) f->rbuf.reset(new (std::nothrow) char[kReadWindow]);
  if (!f->rbuf) return kErrNotEnoughMemory;
  size_t got = 0;
  f->rlen = 0;
  int32_t rc = f->raw->ReadAt(start, f->rbuf.get(), kReadWindow, &got);
  if (rc != kErrOk) return rc;
  f->rstart = start;
  f->rlen = got;
  if (end > f->rstart + static_cast<int64_t>(f->rlen)) return kErrHandleEof;
  return kErrOk;
}

// Reads [offset, offset + n) through the read window.
int32_t ReadBuffered(OpenFile* f, int64_t offset, void* buf, size_t n) {
  if (offset < 0) return kErrNegativeSeek;
  if (n == 0) return kErrOk;
  if (!f->wbuf.empty()) {
    int32_t rc = FlushWrites(f);
    if (rc != kErrOk) return rc;
    DropReadWindow(f);
  }
  if (n >= kReadWindow / 2) {
    size_t got = 0;
    int32_t rc = f->raw->ReadAt(offset, buf, n, &got);
    if (rc != kErrOk) return rc;
    return got == n ? kErrOk : kErrHandleEof;
  }
  int32_t rc = FillWindow(f, offset, n);
  if (rc != kErrOk) return rc;
  std::memcpy(buf, f->rbuf.get() + (offset - f->rstart), n);
  return kErrOk;
}

}  // namespace

int32_t VtfOpen(FileSystem& fs, const std::string& name, OpenAccess access, OpenShare share,
                int32_t& handle) {
  handle = 0;
  RawFile* raw = nullptr;
  int32_t rc = fs.Open(name, access, share, &raw);
  if (rc != kErrOk) return rc;
  return VTFADOPT(raw, handle);
}

int32_t VTFOPEN(const std::string& name, int32_t access, int32_t share, int32_t& handle) {
  handle = 0;
  if (access < 0 || access > 4) return kErrInvalidParameter;
  return VtfOpen(*CurrentFileSystem(), name, static_cast<OpenAccess>(access),
                 share == 3 ? OpenShare::kExclusive : OpenShare::kShared, handle);
}

int32_t VTFADOPT(RawFile* raw, int32_t& handle) {
  handle = 0;
  if (!raw) return kErrInvalidParameter;
  auto f = std::make_unique<OpenFile>();
  f->raw.reset(raw);
  auto& h = Handles();
  for (size_t i = 0; i < h.size(); ++i) {
    if (!h[i]) {
      h[i] = std::move(f);
      handle = static_cast<int32_t>(i + 1);
      return kErrOk;
    }
  }
  h.push_back(std::move(f));
  handle = static_cast<int32_t>(h.size());
  return kErrOk;
}

int32_t VTFIDENTITY(int32_t handle, FileId& id) {
  id = FileId();
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  return f->raw->Identity(&id);
}

int32_t VTFCLOSE(int32_t& handle) {
  OpenFile* f = Lookup(handle);
  int32_t rc = kErrOk;
  if (f) {
    rc = FlushWrites(f);
    Handles()[static_cast<size_t>(handle) - 1].reset();
  }
  handle = 0;
  return rc;
}

int64_t VTFLOF(int32_t handle) {
  OpenFile* f = Lookup(handle);
  if (!f) return -1;
  int64_t size = 0;
  if (f->raw->Size(&size) != kErrOk) return -1;
  if (!f->wbuf.empty()) {
    size = std::max<int64_t>(size, f->wstart + static_cast<int64_t>(f->wbuf.size()));
  }
  return size;
}

int32_t VTFSEEK(int32_t& handle, int64_t offset) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  if (offset < 0) return kErrNegativeSeek;
  f->pos = offset;
  return kErrOk;
}

int32_t VTFGET(int32_t handle, void* buf, size_t n) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  int32_t rc = ReadBuffered(f, f->pos, buf, n);
  if (rc == kErrOk) f->pos += static_cast<int64_t>(n);
  return rc;
}

int32_t VTFGETAT(int32_t handle, int64_t offset, void* buf, size_t n) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  int32_t rc = ReadBuffered(f, offset, buf, n);
  if (rc == kErrOk) f->pos = offset + static_cast<int64_t>(n);
  return rc;
}

int32_t VTFPUT(int32_t handle, const void* buf, size_t n) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  if (f->write_error) return f->write_error;
  if (n == 0) return kErrOk;
  DropReadWindow(f);
  bool follows = !f->wbuf.empty() && f->wstart + static_cast<int64_t>(f->wbuf.size()) == f->pos;
  if (!f->wbuf.empty() && (!follows || f->wbuf.size() + n > kWriteBuffer)) {
    int32_t rc = FlushWrites(f);
    if (rc != kErrOk) return rc;
  }
  if (n >= kWriteBuffer) {
    int32_t rc = f->raw->WriteAt(f->pos, buf, n);
    if (rc != kErrOk) return f->write_error = rc;
    NoteWritten(f, f->pos, static_cast<int64_t>(n));
  } else {
    // The buffer grows to what the writes need (a small file needs no large
    // one) and keeps its room once it has it.
    if (f->wbuf.empty()) f->wstart = f->pos;
    const char* p = static_cast<const char*>(buf);
    f->wbuf.insert(f->wbuf.end(), p, p + n);
  }
  f->pos += static_cast<int64_t>(n);
  return kErrOk;
}

int32_t VTFCOPY(int32_t from, int32_t to, int64_t n) {
  OpenFile* src = Lookup(from);
  if (!src || !Lookup(to) || from == to) return kErrInvalidHandle;
  if (n < 0) return kErrInvalidParameter;
  if (n == 0) return kErrOk;
  if (n < static_cast<int64_t>(kReadWindow / 2) && src->wbuf.empty() && src->pos >= 0) {
    // Straight from the read window into the write buffer.
    const size_t size = static_cast<size_t>(n);
    int32_t rc = FillWindow(src, src->pos, size);
    if (rc != kErrOk) return rc;
    rc = VTFPUT(to, src->rbuf.get() + (src->pos - src->rstart), size);
    if (rc == kErrOk) src->pos += n;
    return rc;
  }
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(n, kCopyChunk)));
  while (n > 0) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(n, kCopyChunk));
    int32_t rc = VTFGET(from, buf.data(), size);
    if (rc == kErrOk) rc = VTFPUT(to, buf.data(), size);
    if (rc != kErrOk) return rc;
    n -= static_cast<int64_t>(size);
  }
  return kErrOk;
}

int32_t VTFFLUSH(int32_t handle) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  int32_t rc = FlushWrites(f);
  if (rc != kErrOk) return rc;
  return f->raw->Sync();
}

int32_t VTSETEOFAT(int32_t handle, int64_t offset) {
  OpenFile* f = Lookup(handle);
  if (!f) return kErrInvalidHandle;
  if (offset < 0) return kErrNegativeSeek;
  int32_t rc = FlushWrites(f);
  if (rc != kErrOk) return rc;
  rc = f->raw->Truncate(offset);
  // Keep the part of the read window that still lies inside the file.
  if (f->rlen) {
    int64_t keep = std::max<int64_t>(0, offset - f->rstart);
    f->rlen = static_cast<size_t>(std::min<int64_t>(keep, static_cast<int64_t>(f->rlen)));
  }
  return rc;
}

int64_t VtFileSize(FileSystem& fs, const std::string& name) {
  int64_t size = 0;
  return fs.FileSize(name, &size) == kErrOk ? size : 0;
}

int64_t VTFILESIZE(const std::string& name) { return VtFileSize(*CurrentFileSystem(), name); }

uint64_t VtDiskFree(FileSystem& fs, const std::string& name) {
  uint64_t bytes = 0;
  return fs.DiskFree(name, &bytes) == kErrOk ? bytes : 0;
}

uint64_t VTDISKFREE(const std::string& name) { return VtDiskFree(*CurrentFileSystem(), name); }

void VTKILLFILE(const std::string& name) {
  FileSystem* fs = CurrentFileSystem();
  if (fs->Exists(name) && !fs->IsFolder(name)) fs->Remove(name);
}

int32_t VTEXIST(const std::string& name) { return CurrentFileSystem()->Exists(name) ? -1 : 0; }

namespace {

// Copies old_name to a new file beside new_name, forces it to disk and lets
// it take new_name's place.
int32_t CopyAcrossVolumes(const std::string& old_name, const std::string& new_name) {
  FileSystem* fs = CurrentFileSystem();
  std::string staging = new_name + ".qrn-copy";
  // A staging file can only be left by an interrupted copy whose source
  // still exists, so it holds nothing that is not elsewhere.
  fs->Remove(staging);
  RawFile* src_raw = nullptr;
  int32_t rc = fs->Open(old_name, OpenAccess::kRead, OpenShare::kShared, &src_raw);
  if (rc != kErrOk) return rc;
  std::unique_ptr<RawFile> src(src_raw);
  RawFile* dst_raw = nullptr;
  rc = fs->Open(staging, OpenAccess::kCreateNew, OpenShare::kExclusive, &dst_raw);
  if (rc != kErrOk) return rc;
  std::unique_ptr<RawFile> dst(dst_raw);
  std::vector<char> buf(1024 * 1024);
  int64_t at = 0;
  for (;;) {
    size_t got = 0;
    rc = src->ReadAt(at, buf.data(), buf.size(), &got);
    if (rc != kErrOk || got == 0) break;
    rc = dst->WriteAt(at, buf.data(), got);
    if (rc != kErrOk) break;
    at += static_cast<int64_t>(got);
  }
  if (rc == kErrOk) rc = dst->Sync();
  dst.reset();
  src.reset();
  if (rc == kErrOk) rc = fs->Rename(staging, new_name);
  if (rc != kErrOk) {
    fs->Remove(staging);
    return rc;
  }
  fs->Remove(old_name);
  return kErrOk;
}

}  // namespace

int32_t VTRENAME(const std::string& old_name, const std::string& new_name) {
  int32_t rc = CurrentFileSystem()->Rename(old_name, new_name);
  if (rc == kErrNotSameDevice) rc = CopyAcrossVolumes(old_name, new_name);
  return rc;
}

int32_t VTDIRCOUNT(const std::string& mask, int32_t /*attributes*/) {
  int32_t count = 0;
  CurrentFileSystem()->CountFiles(mask, &count);
  return count;
}

std::string VTGETTEMPPATH() { return CurrentFileSystem()->TempPath(); }

std::string VTEXENAME() { return CurrentFileSystem()->ExeName(); }

std::string VTBUFIN(const std::string& name, int32_t& status) {
  status = kErrOk;
  if (name.empty()) return std::string();
  int32_t h = 0;
  status = VtfOpen(*CurrentFileSystem(), name, OpenAccess::kRead, OpenShare::kShared, h);
  if (status != kErrOk) return std::string();
  std::string out;
  int64_t len = VTFLOF(h);
  if (len < 0) {
    status = kErrReadFault;
  } else if (len > kMaxBufIn) {
    status = kErrFileTooLarge;
  } else {
    out.resize(static_cast<size_t>(len));
    status = VTFGET(h, out.data(), out.size());
    if (status != kErrOk) out.clear();
  }
  VTFCLOSE(h);
  return out;
}
