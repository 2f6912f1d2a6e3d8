// The boxes after a rebuild, re-index or library operation: what failed and
// what to do, or what a job that worked did.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/jobwindow.h"
#include "appcore/failtext.h"
#include "base/fs.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"

namespace {

// A box under the command's name, or QRN's title when there is none.
std::string CaptionOf(const std::string& caption) {
  return caption.empty() ? UiTextAt(TextId::kBoxTitle) : caption;
}

int32_t ShowFailure(HWND window, const std::string& caption, const std::string& text,
                    const std::string& buttons, MsgBoxRecord& record) {
  FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_HAND));
  if (!buttons.empty()) record.kind = 5;
  return VTMSGBOX(window, VTCAPTIONFONT(), CaptionOf(caption), text, buttons, record, 0);
}

// Goes on with the low-space rebuild of data_file that stopped, in the main
// window, and says how it went.
void GoOnWithRebuild(HWND window, const std::string& data_file, const std::string& caption) {
  MainJobWindow().Start(UiTextAt(TextId::kRebuildingStatus), TextId::kStopJobQuestion, caption);
  std::string path = data_file;
  std::vector<RebuildReport> reports;
  Failure failure;
  failure.subject = data_file;
  failure.step = kStepMenuRebuild;
  failure.code = RebuildJob(path, kModeRebuild, 0, &reports);
  const bool close = MainJobWindow().End();
  JobOutcomeReport(window, failure, reports.empty() ? nullptr : &reports.back(), caption);
  if (close) PostMessageA(App().main_window, WM_CLOSE, 0, 0);
}

}  // namespace

void FailureReport(HWND window, const Failure& failure, const std::string& caption,
                   MsgBoxRecord& record) {
  ShowFailure(window, caption, FailureReportText(failure, VTWINERR(failure.code)), "", record);
}

bool FailureReportGoOn(HWND window, const Failure& failure, const std::string& caption,
                       MsgBoxRecord& record) {
  const std::string text =
      FailureReportText(failure, VTWINERR(failure.code)) + "||" + UiTextAt(TextId::kGoOnQuestion);
  return ShowFailure(window, caption, text, UiTextAt(TextId::kGoOnButtons), record) == 2;
}

void JobFailureReport(HWND window, Failure failure, const RebuildReport* report,
                      const std::string& caption, MsgBoxRecord& record) {
  if (report) {
    failure.file = report->failed_file;
    failure.space_needed = report->space_needed;
    failure.space_free = report->space_free;
  }
  const std::string state = report ? JobStateText(*report, "QRNCLI.EXE") : std::string();
  const std::string text = FailureReportText(failure, VTWINERR(failure.code), state);
  if (!report || report->leftover.empty()) {
    ShowFailure(window, caption, text, "", record);
    return;
  }
  // The records that wait: the rebuild goes on with them (the default), or
  // they go back into the data file.
  const int32_t choice =
      ShowFailure(window, caption, text + "|" + UiTextAt(TextId::kPutBackQuestion),
                  UiTextAt(TextId::kPutBackButtons), record);
  if (choice == 1) {
    GoOnWithRebuild(window, report->data_file, caption);
    return;
  }
  if (choice != 2) return;
  RestoreReport restored;
  const int32_t rc = RestoreLeftover(InstalledJobEnv(), report->data_file, restored);
  MsgBoxRecord done;
  if (rc == 0) {
    FillMsgBoxRecord(done, LoadIconA(nullptr, IDI_ASTERISK));
    VTMSGBOX(window, VTCAPTIONFONT(), CaptionOf(caption),
             std::to_string(restored.put_back) + UiTextAt(TextId::kPutBackDone) +
                 restored.data_file + ".|" + UiTextAt(TextId::kRebuildWithMoreSpace),
             "", done, 0);
  } else {
    // The records still wait: what failed, with the sizes when space ran
    // out, and where they wait.
    Failure put_back = failure;
    put_back.code = rc;
    put_back.file = report->leftover;
    put_back.space_needed = restored.space_needed;
    put_back.space_free = restored.space_free;
    ShowFailure(window, caption,
                FailureReportText(put_back, VTWINERR(rc), JobStateText(*report, "QRNCLI.EXE")), "",
                done);
  }
}

void JobOutcomeReport(HWND window, const Failure& failure, const RebuildReport* report,
                      const std::string& caption) {
  MsgBoxRecord record;
  if (failure.code == kErrJobStopped) {
    // The name alone, so that the line fits the window.
    VTSETCTLTEXT(App().status_line,
                 failure.subject.substr(failure.subject.find_last_of("\\/:") + 1) + ": " +
                     UiTextAt(TextId::kStoppedNothingChanged));
    return;
  }
  if (failure.code != 0) {
    VTSETCTLTEXT(App().status_line, "");
    JobFailureReport(window, failure, report, caption, record);
    return;
  }
  if (!report) {
    VTSETCTLTEXT(App().status_line, "");
    return;
  }
  // The status line says it in a few words that fit the window; the box
  // tells the whole report.
  const bool rebuild = report->mode == kModeRebuild;
  const std::string name = report->data_file.substr(report->data_file.find_last_of("\\/:") + 1);
  VTSETCTLTEXT(App().status_line,
               name + UiTextAt(rebuild ? TextId::kRebuiltStatus : TextId::kReindexedStatus) +
                   Thousands(report->kept) +
                   UiTextAt(report->kept == 1 ? TextId::kRecordOne : TextId::kRecordMany) +
                   UiTextAt(rebuild ? TextId::kRecordsKept : TextId::kRecordsIndexed));
  std::string text = JobSummaryText(*report);
  const bool damage = JobDroppedDamage(*report);
  // A re-index leaves the damage where it is; the summary tells of it.
  if (rebuild && damage) text += "|" + UiTextAt(TextId::kDamageCutOut);
  const std::string title = caption.empty() ? UiTextAt(TextId::kJobReportTitle) : caption;
  if (rebuild && damage && !report->map.cells.empty()) {
    // The map of the file as it was: where the damage lay, and so where the
    // salvage file's bytes came from.
    MapReport(window, title, text, "", report->map, LoadIconA(nullptr, IDI_EXCLAMATION));
    return;
  }
  FillMsgBoxRecord(record, LoadIconA(nullptr, damage ? IDI_EXCLAMATION : IDI_ASTERISK));
  VTMSGBOX(window, VTCAPTIONFONT(), title, text, "", record, 0);
}
