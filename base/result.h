// What a step came to: success, or a failure's code with the file it
// concerns, made where the failure happens, so that whoever tells the user
// names the right file without knowing which step failed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class Result {
 public:
  Result() = default;  // success
  // code (0 is success, and then file is dropped) and the file it concerns
  // ("" when no one file is to blame).
  Result(int32_t code, std::string file) : code_(code), file_(code ? std::move(file) : "") {}
  // A code from a call that names no file.
  static Result Code(int32_t code) { return Result(code, std::string()); }

  bool ok() const { return code_ == 0; }
  int32_t code() const { return code_; }
  const std::string& file() const { return file_; }

 private:
  int32_t code_ = 0;
  std::string file_;
};
