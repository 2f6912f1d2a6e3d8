// A directory search that is closed on every way out (Windows).
#pragma once

#include <windows.h>

class FindGuard {
 public:
  explicit FindGuard(HANDLE search) : search_(search) {}
  ~FindGuard() {
    if (ok()) FindClose(search_);
  }
  FindGuard(const FindGuard&) = delete;
  FindGuard& operator=(const FindGuard&) = delete;
  bool ok() const { return search_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return search_; }

 private:
  HANDLE search_;
};
