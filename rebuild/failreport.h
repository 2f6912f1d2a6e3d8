// The text of the failure box shown after a failed rebuild, re-index or
// library operation.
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

// prefix + UiText 29 + step + "|" + code_text, and UiText 2 after it for
// code 9999 (too little disk space). A "|" starts a new line in the box.
std::string FailureReportText(const std::string& prefix, int32_t step, int32_t code,
                              const std::string& code_text);

// The prefix of a member's failure report: UiText 28 + the member name.
std::string MemberFailurePrefix(const std::string& member);

struct RebuildReport;

// What a failed rebuild or re-index left on disk, for the user: that nothing
// changed, or where records wait and the command that puts them back
// (program: how the command line is called), or that a new index waits to
// take its place. "" when the job never reached the database.
std::string JobStateText(const RebuildReport& report, const std::string& program);
