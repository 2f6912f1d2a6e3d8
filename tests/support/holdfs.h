// A file system for tests that stops a job at a chosen call, so that another
// process can act on the database (or kill the job) at exactly that step, and
// that can write down every call it sees, so that a test can enumerate the
// steps of a job.
//
// It wraps another file system (the platform's, or a fault-injecting one)
// and counts the calls of each kind. Before the nth call of the chosen kind
// it creates the marker "held" in its signal folder and waits until "go"
// appears there (at most a minute, then it carries on).
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "base/fs.h"
#include "tests/support/wrapfs.h"

enum class HoldOp { kOpen, kCreate, kWrite, kTruncate, kSync, kRename, kLink, kRemove };

// "open", "create", "write", "truncate", "sync", "rename", "link", "remove".
const char* HoldOpName(HoldOp op);
// False for a name that is none of those.
bool HoldOpFromName(const std::string& name, HoldOp* op);

struct HoldFileSystem final : WrappingFileSystem {
  explicit HoldFileSystem(FileSystem* base);
  ~HoldFileSystem() override;

  // Waits before the nth call (1-based) of op; signal_dir holds the markers.
  void HoldBefore(HoldOp op, int n, const std::string& signal_dir, int32_t timeout_ms = 60000);
  // Appends one line per call to file: kind, number and file name(s),
  // separated by tabs (a rename or link gives the old name, then the new one).
  // False when the file cannot be created.
  bool ListTo(const std::string& file);
  int Count(HoldOp op) const;
  // Where false, the volume seems to have no links: Link (still counted)
  // fails with kErrInvalidFunction.
  bool links = true;

  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override;
  int32_t Remove(const std::string& name) override;
  int32_t Rename(const std::string& old_name, const std::string& new_name) override;
  int32_t Link(const std::string& existing, const std::string& new_name) override;
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override;

  // Counts a call (and waits when it is the one chosen). Used by the
  // wrapped files as well.
  void Before(HoldOp op, const std::string& name, const std::string& second = std::string());

 private:
  void Wait();

  std::map<HoldOp, int> counts_;
  bool holding_ = false;
  HoldOp hold_op_ = HoldOp::kOpen;
  int hold_n_ = 0;
  std::string signal_dir_;
  int32_t timeout_ms_ = 60000;
  std::FILE* list_ = nullptr;
};
