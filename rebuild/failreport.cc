#include "rebuild/failreport.h"

#include "engine/fs.h"
#include "engine/vttext.h"

std::string FailureReportText(const std::string& prefix, int32_t step, int32_t code,
                              const std::string& code_text) {
  std::string text = prefix + UiTextAt(29) + std::to_string(step) + "|" + code_text;
  if (code == kErrNotEnoughSpace) text += UiTextAt(2);
  return text;
}

std::string MemberFailurePrefix(const std::string& member) {
  return UiTextAt(28) + member.substr(0, 255);
}
