#include "appcore/failtext.h"

#include "base/fs.h"
#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "jobs/rebuildjob.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

std::string Megabytes(uint64_t bytes, bool round_up) {
  return Thousands(static_cast<int64_t>((bytes + (round_up ? kMegabyte - 1 : 0)) / kMegabyte)) +
         " MB";
}

// What went wrong, in words that name the file and say what to do.
std::string WhatWentWrong(const Failure& f, const std::string& code_text) {
  const std::string& file = f.file;
  switch (f.code) {
    case kErrSharingViolation:
    case kErrLockViolation:
      if (file.empty()) break;
      return file +
             " is in use by another program. Close that program, or wait until it has finished "
             "with the file, then try again.";
    case kErrAccessDenied:
      if (file.empty()) break;
      return "Access to " + file +
             " was denied. Check that the file is not read-only and that you may change it and "
             "its folder, then try again.";
    case kErrFileNotFound:
    case kErrPathNotFound:
      if (file.empty()) break;
      return file + " was not found. " + code_text;
    case kErrNotEnoughSpace: {
      std::string text = code_text;
      if (f.space_needed != 0) {
        text += " It needs " + Megabytes(f.space_needed, true) + " free" +
                (file.empty() ? std::string() : " on the disk of " + file) + "; the disk has " +
                Megabytes(f.space_free, false) + " free.";
      }
      return text + UiTextAt(TextId::kFreeSpaceAdvice);
    }
    case kErrFileCorrupt:
    case kErrHandleEof:
    case kErrNoMoreFiles:
      if (file.empty()) break;
      return code_text + " The damage is in " + file + ".";
    default:
      break;
  }
  // The file is named unless the first line already does.
  if (file.empty() || f.subject.find(file) != std::string::npos) return code_text;
  return code_text + " (" + file + ")";
}

}  // namespace

std::string FailureReportText(const Failure& f, const std::string& code_text,
                              const std::string& state) {
  return f.subject + UiTextAt(TextId::kFailed) + "|" + WhatWentWrong(f, code_text) + "|" +
         (state.empty() ? std::string() : state + "|") + UiTextAt(TextId::kDetailsStep) +
         std::to_string(f.step) + UiTextAt(TextId::kDetailsCode) + std::to_string(f.code);
}

std::string MemberFailurePrefix(const std::string& member) {
  return UiTextAt(TextId::kFailedMember) + member.substr(0, 255);
}

std::string Thousands(int64_t v) {
  std::string s = std::to_string(v < 0 ? -v : v);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return v < 0 ? "-" + s : s;
}

std::string JobStateText(const RebuildReport& r, const std::string& program) {
  if (!r.leftover.empty()) {
    std::string text = std::to_string(VTFILESIZE(r.leftover)) + " bytes of records of " +
                       r.data_file + " wait in " + r.leftover +
                       " and are nowhere else. The next rebuild goes on from where this one "
                       "stopped: " +
                       program + " rebuild " + r.data_file + "; or put them back with: " + program +
                       " restore " + r.data_file;
    if (!r.salvage_file.empty()) {
      text += ". The damaged stretches cut from the data file are in " + r.salvage_file;
    }
    return text + ".";
  }
  if (!r.pending_index.empty()) {
    return "The new data file and index could not all take their places; the next command "
           "on " +
           r.data_file + " finishes the change (its new index waits in " + r.pending_index + ").";
  }
  if (r.data_file.empty()) return std::string();
  return "Nothing was changed: " + r.data_file + " and its index are as they were.";
}

namespace {

std::string Counted(int64_t n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string JobSummaryText(const RebuildReport& r) {
  const bool rebuild = r.mode == kModeRebuild;
  std::string text = r.data_file + (rebuild ? " rebuilt." : " re-indexed.") + "|" +
                     Counted(r.kept, "record", "records") + (rebuild ? " kept; " : " indexed; ") +
                     Counted(r.deleted, "deleted record", "deleted records") + " and " +
                     Counted(r.older, "older version", "older versions") +
                     (rebuild ? " dropped." : " passed over.") + "|";
  if (r.damage.empty()) return text + "No damage found.";
  text += Counted(static_cast<int64_t>(r.damage.size()), "damaged stretch", "damaged stretches") +
          " (" + Counted(r.damaged_bytes, "byte", "bytes") + ")";
  if (!rebuild) return text + " passed over.";
  if (r.salvage_file.empty()) return text + " cut out.";
  return text + " cut out and kept in " + r.salvage_file + ".";
}

bool JobDroppedDamage(const RebuildReport& r) { return !r.damage.empty() || r.damaged_bytes > 0; }
