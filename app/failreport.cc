// The failure box after a failed rebuild, re-index or library operation.
#include "rebuild/failreport.h"

#include "app/app.h"
#include "engine/vttext.h"
#include "rebuild/rebuildjob.h"
#include "rebuild/restore.h"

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

void JobFailureReport(HWND window, const std::string& prefix, int32_t step, int32_t code,
                      const RebuildReport* report, const std::string& caption,
                      MsgBoxRecord& record) {
  std::string text = FailureReportText(prefix, step, code, VTWINERR(code));
  const std::string state = report ? JobStateText(*report, "QRNCLI.EXE") : std::string();
  if (!state.empty()) text += "|" + state;
  FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_HAND));
  if (!report || report->leftover.empty()) {
    VTMSGBOX(window, VTCAPTIONFONT(), caption, text, "", record, 0);
    return;
  }
  // The records that wait can go back at once.
  record.kind = 5;
  if (VTMSGBOX(window, VTCAPTIONFONT(), caption, text + "|" + UiTextAt(31), UiTextAt(32), record,
               0) != 2) {
    return;
  }
  RestoreReport restored;
  const int32_t rc = RestoreLeftover(report->data_file, restored);
  MsgBoxRecord done;
  if (rc == 0) {
    FillMsgBoxRecord(done, LoadIconA(nullptr, IDI_ASTERISK));
    VTMSGBOX(
        window, VTCAPTIONFONT(), caption,
        std::to_string(restored.put_back) + UiTextAt(33) + restored.data_file + ".|" + UiTextAt(34),
        "", done, 0);
  } else {
    FillMsgBoxRecord(done, LoadIconA(nullptr, IDI_HAND));
    VTMSGBOX(window, VTCAPTIONFONT(), caption,
             report->leftover + "|" + VTWINERR(rc) + "|" + JobStateText(*report, "QRNCLI.EXE"), "",
             done, 0);
  }
}
