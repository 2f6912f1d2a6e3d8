#include "appcore/failtext.h"

#include "base/errtext.h"
#include "base/fs.h"
#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"

namespace {

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * 1024;
// The longest member name and the longest library or member path.
constexpr size_t kMemberNameLimit = 12;
constexpr size_t kPathLimit = 255;

// A size in the unit that shows it best: MB from 10 MB on, KB from 10 KB
// on, else bytes. Needed space is rounded up, free space down.
std::string Size(uint64_t bytes, bool round_up) {
  const uint64_t unit = bytes >= 10 * kMegabyte   ? kMegabyte
                        : bytes >= 10 * kKilobyte ? kKilobyte
                                                  : 1;
  const char* name = unit == kMegabyte ? " MB" : unit == kKilobyte ? " KB" : " bytes";
  return Thousands(static_cast<int64_t>((bytes + (round_up ? unit - 1 : 0)) / unit)) + name;
}

// A text from QRN.SYS as a line of its own: without the line breaks and
// blanks an older file put before it.
std::string Sentence(TextId id) {
  const std::string& text = UiTextAt(id);
  const size_t start = text.find_first_not_of("| ");
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string Joined(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return first + second;
  return first + " " + second;
}

// Too little space: what the job needed and had, when known, and what to do.
std::string SpaceText(const Failure& f, const std::string& code_text) {
  std::string text = code_text;
  if (f.space_needed != 0) {
    text = Joined(text, "It needs " + Size(f.space_needed, true) + " free" +
                            (f.file.empty() ? std::string() : " on the disk of " + f.file) +
                            "; the disk has " + Size(f.space_free, false) + " free.");
  }
  // What to do, on a line of its own.
  const std::string advice = Sentence(TextId::kFreeSpaceAdvice);
  return advice.empty() ? text : text + "|" + advice;
}

// A name too long: which limit it passes.
std::string TooLongText(const Failure& f) {
  const std::string& file = f.file;
  if (file.size() > kPathLimit) {
    return "A library's or member's path is at most " + std::to_string(kPathLimit) +
           " bytes long; this one has " + std::to_string(file.size()) + ".";
  }
  const size_t cut = file.find_last_of("\\/");
  const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  std::string text = "A member's name (its file name) is at most " +
                     std::to_string(kMemberNameLimit) + " characters long";
  if (name.size() > kMemberNameLimit) {
    text += "; " + name + " has " + std::to_string(name.size());
  }
  return text + ". Give the file a shorter name, then try again.";
}

}  // namespace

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
    case kErrNotEnoughSpace:
    case kErrDiskFull:
    case kErrHandleDiskFull:
      return SpaceText(f, code_text);
    case kErrFilenameTooLong:
      return TooLongText(f);
    case kErrNotLibrary:
      return (file.empty() ? std::string() : file + ": ") + QrnCodeText(kErrNotLibrary);
    case kErrAlreadyExists:
      if (file.empty()) break;
      return file + " exists already and was left as it is.";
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

namespace {

std::string FileNamePart(const std::string& path) {
  std::string folder, file;
  VTSPLITN(path, folder, file);
  return file;
}

// A name as a command line takes it: in double quotes when it holds a blank.
std::string Quoted(const std::string& name) {
  return name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
}

// The sentence the state line says already, left out of the line before.
std::string WithoutRepeat(std::string what, const std::string& state) {
  static const std::string kUnchanged = "Nothing was changed.";
  if (state.compare(0, kUnchanged.size() - 1, kUnchanged, 0, kUnchanged.size() - 1) != 0) {
    return what;
  }
  for (size_t at; (at = what.find(kUnchanged)) != std::string::npos;) {
    size_t from = at, to = at + kUnchanged.size();
    if (from > 0 && what[from - 1] == ' ') {
      --from;
    } else if (to < what.size() && what[to] == ' ') {
      ++to;
    }
    what.erase(from, to - from);
  }
  return what;
}

}  // namespace

std::string FailureReportText(const Failure& f, const std::string& code_text,
                              const std::string& state) {
  return f.subject + UiTextAt(TextId::kFailed) + "|" +
         WithoutRepeat(WhatWentWrong(f, code_text), state) + "|" +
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
  // A database that is not there has no state to tell of: the failure
  // itself says it is missing.
  if (r.data_file.empty() || ((r.code == kErrFileNotFound || r.code == kErrPathNotFound) &&
                              r.failed_file == r.data_file)) {
    return std::string();
  }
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
  // The bytes are named once, with the way to get them back and where
  // they go; the box adds what to check.
  return text + " cut out and kept in " + r.salvage_file + ".|" +
         UiTextAt(TextId::kSalvageCommand) + "QRNCLI.EXE salvage " + Quoted(r.data_file) +
         UiTextAt(TextId::kSalvageCommandEnd) + FileNamePart(r.data_file) +
         UiTextAt(TextId::kSalvageFileNames);
}

bool JobDroppedDamage(const RebuildReport& r) { return !r.damage.empty() || r.damaged_bytes > 0; }
