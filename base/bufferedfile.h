// An open file with a read window and a write buffer, so that many small
// reads near each other, or a run of appends, cost one system call per
// buffer, not one per call.
//
// It keeps a position for reading and writing in sequence, and can copy
// bytes from one file to another. It is also a RawFile, whose positional
// calls go straight to the file: code written for those takes it as it is. Every call that can
// fail returns a Win32 error number, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"

// Writes bytes as the whole of the file name in one step: into staging, a
// new file (with model's access when model is not ""), forced to disk and
// then renamed over name, so that name never holds half of them. The
// staging file goes again when a step fails.
int32_t WriteFileInOneStep(FileSystem& fs, const std::string& name, const std::string& staging,
                           const std::string& bytes, const std::string& model = "");

class BufferedFile final : public RawFile {
 public:
  BufferedFile() = default;
  explicit BufferedFile(std::unique_ptr<RawFile> raw) : raw_(std::move(raw)) {}
  // Writes out what is buffered; a failure then goes unheard (Close tells it).
  ~BufferedFile() override;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Opens name through fs; the file held before is closed first.
  int32_t Open(FileSystem& fs, const std::string& name, OpenAccess access, OpenShare share);
  // Creates name like model (FileSystem::CreateLike).
  int32_t CreateLike(FileSystem& fs, const std::string& model, const std::string& name,
                     bool* owner_kept);
  // Takes a file opened elsewhere; the file held before is closed first.
  void Adopt(std::unique_ptr<RawFile> raw);
  // Gives the file up to another holder, what is buffered written out
  // (nullptr when that fails: the file is then closed).
  std::unique_ptr<RawFile> Release();
  bool IsOpen() const { return raw_ != nullptr; }
  // Writes out what is buffered and closes; harmless when nothing is open.
  // Returns the code of a buffered write that failed.
  int32_t Close();

  // Length in bytes, buffered writes included; -1 when it cannot be read.
  int64_t Length();
  // Moves the position that Read, Write and CopyTo start at.
  int32_t Seek(int64_t offset);
  // Reads exactly n bytes at the position and moves past them; a file that
  // ends first gives 38 (end of file).
  int32_t Read(void* buf, size_t n);
  // Reads exactly n bytes at offset; the position ends after them.
  int32_t Read(int64_t offset, void* buf, size_t n);
  // Writes n bytes at the position and moves past them.
  int32_t Write(const void* buf, size_t n);
  // Copies n bytes from this file's position to the position of to (another
  // file) and moves both on.
  int32_t CopyTo(BufferedFile& to, int64_t n);

  // RawFile: positional calls straight to the file, after what the calls
  // above hold back has been written out. Sync forces it all to disk;
  // Truncate keeps the part of the read window that stays inside the file.
  int32_t ReadAt(int64_t offset, void* buf, size_t n, size_t* got) override;
  int32_t WriteAt(int64_t offset, const void* buf, size_t n) override;
  int32_t Size(int64_t* size) override;
  int32_t Truncate(int64_t size) override;
  int32_t Sync() override;
  void StartWriteBack(int64_t offset, int64_t length) override;
  void ReadAhead(int64_t offset, int64_t length) override;
  int32_t ModifiedTime(int64_t* time) override;
  int32_t SetModifiedTime(int64_t time) override;
  int32_t Identity(FileId* id) override;

 private:
  int32_t FlushWrites();
  int32_t FillWindow(int64_t offset, size_t n);
  int32_t ReadBuffered(int64_t offset, void* buf, size_t n);
  void NoteWritten(int64_t at, int64_t n);

  std::unique_ptr<RawFile> raw_;
  int64_t pos_ = 0;
  // Read window: bytes [rstart_, rstart_ + rlen_) of the file.
  std::unique_ptr<char[]> rbuf_;
  int64_t rstart_ = 0;
  size_t rlen_ = 0;
  // Pending writes: bytes [wstart_, wstart_ + wbuf_.size()) not yet written.
  std::vector<char> wbuf_;
  int64_t wstart_ = 0;
  // The first failed write. Its bytes are gone, so every later write, flush
  // and close reports it: a caller never sees success after lost data.
  int32_t write_error_ = 0;
  // Written bytes [run_start_, run_end_) not yet handed to the disk.
  int64_t run_start_ = 0;
  int64_t run_end_ = 0;
  // Where read-ahead for a backward reader has reached.
  int64_t ahead_from_ = -1;
};
