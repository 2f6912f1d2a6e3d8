// File and folder services by name.
#include "base/vtfile.h"

#include "base/bufferedfile.h"
#include "base/fs.h"

namespace {

// Largest file VTBUFIN loads whole, 16 MiB. Beyond it the call gives kErrFileTooLarge and "".
constexpr int64_t kMaxBufIn = 16 * 1024 * 1024;

}  // namespace

int64_t FileLength(FileSystem& fs, const std::string& name) {
  int64_t size = 0;
  // Any FileSize failure, not only a missing file, reads as 0, so an unreadable file looks empty.
  return fs.FileSize(name, &size) == kErrOk ? size : 0;
}

int64_t VTFILESIZE(const std::string& name) { return FileLength(*CurrentFileSystem(), name); }

uint64_t FreeBytes(FileSystem& fs, const std::string& name) {
  uint64_t bytes = 0;
  // Likewise, a failed query gives 0 free bytes.
  return fs.DiskFree(name, &bytes) == kErrOk ? bytes : 0;
}

uint64_t VTDISKFREE(const std::string& name) { return FreeBytes(*CurrentFileSystem(), name); }

void VTKILLFILE(const std::string& name) {
  FileSystem* fs = CurrentFileSystem();
  // A folder of that name is left alone, and Remove's result is not checked.
  if (fs->Exists(name) && !fs->IsFolder(name)) fs->Remove(name);
}

std::string VTGETTEMPPATH() { return CurrentFileSystem()->TempPath(); }

std::string VTEXENAME() { return CurrentFileSystem()->ExeName(); }

std::string VTBUFIN(const std::string& name, int32_t& status) {
  status = kErrOk;
  // An empty name returns "" with status 0 and opens nothing.
  if (name.empty()) return std::string();
  BufferedFile file;
  status = file.Open(*CurrentFileSystem(), name, OpenAccess::kRead, OpenShare::kShared);
  if (status != kErrOk) return std::string();
  std::string out;
  const int64_t len = file.Length();
  if (len < 0) {
    status = kErrReadFault;
  } else if (len > kMaxBufIn) {
    status = kErrFileTooLarge;
  } else {
    out.resize(static_cast<size_t>(len));
    status = file.Read(out.data(), out.size());
    // A failed read clears the buffer, so callers get every byte or "".
    if (status != kErrOk) out.clear();
  }
  return out;
}
