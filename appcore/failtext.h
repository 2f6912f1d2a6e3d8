// The texts the window shows about a job: the failure box after a failed
// rebuild, re-index or library operation, and the report after a job that
// worked.
#pragma once

#include <cstdint>
#include <string>

// Step numbers: 1 rebuild and 2 re-index given on the command line, 3 and 4
// the same chosen from the menu, 5 to 8 the library operations 1 to 4.
enum : int32_t {
  kStepCommandLineRebuild = 1,
  kStepCommandLineReindex = 2,
  kStepMenuRebuild = 3,
  kStepMenuReindex = 4,
  kStepLibraryFirst = 5,
};

// One failure, as the box tells it.
struct Failure {
  std::string subject;  // what the command worked on: a data file, or MemberFailurePrefix
  int32_t step = 0;
  int32_t code = 0;
  std::string file;  // the file the failing step worked on; "" when not known
  // Code 9999: the free space needed and what the volume had, in bytes.
  uint64_t space_needed = 0;
  uint64_t space_free = 0;
};

// subject + the " failed." text (TextId::kFailed), then what went wrong and
// what to do in plain words (code_text, the code's own text, made specific
// where the file is known), then state, then a detail line: the "Details:
// step " text (kDetailsStep) + step + the ", code " text (kDetailsCode) +
// code. A "|" starts a new line in the box.
// state, when given, says what is on disk; it comes before the detail line.
std::string FailureReportText(const Failure& failure, const std::string& code_text,
                              const std::string& state = "");

// What went wrong, in words that name the file and say what to do: the
// middle of the failure report, for lists of failures.
std::string WhatWentWrong(const Failure& failure, const std::string& code_text);

// The subject of a member's failure report: the "Member " text
// (TextId::kFailedMember) + the member name.
std::string MemberFailurePrefix(const std::string& member);

// 1234567 as "1,234,567".
std::string Thousands(int64_t value);

struct RebuildReport;

// What a failed rebuild or re-index left on disk, for the user: that nothing
// changed, or where records wait and the command that puts them back
// (program: how the command line is called), or that a new index waits to
// take its place. "" when the job never reached the database.
std::string JobStateText(const RebuildReport& report, const std::string& program);

// What a finished rebuild or re-index did, in three sentences with a "|"
// between them: the database; records kept, deleted records and older
// versions dropped; damaged stretches and their bytes, and the salvage file
// that keeps them.
std::string JobSummaryText(const RebuildReport& report);

// True when the job dropped anything as damaged: the user is then told in a
// box, not only in the status line.
bool JobDroppedDamage(const RebuildReport& report);
