// The failure box after a failed rebuild, re-index or library operation.
#include "app/app.h"
#include "rebuild/failreport.h"

void FailureReport(HWND window, const std::string& prefix, int32_t step, int32_t code,
                   const std::string& caption, MsgBoxRecord& record) {
  std::string text = FailureReportText(prefix, step, code, VTWINERR(code));
  FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_HAND));
  VTMSGBOX(window, VTCAPTIONFONT(), caption, text, "", record, 0);
}

void MemberFailureReport(HWND window, const std::string& member, int32_t step, int32_t code,
                         const std::string& caption, MsgBoxRecord& record) {
  FailureReport(window, MemberFailurePrefix(member), step, code, caption, record);
}
