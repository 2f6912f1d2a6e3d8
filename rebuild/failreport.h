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
