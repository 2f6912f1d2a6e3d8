/*
 * Shows a running job on the main window's progress bar and status line, and lets the user stop
 * it. Start resets the per-job flags. The job then calls Begin for each phase, Tick or Progress
 * with percents, and Status with text. Each of these rewrites the status line and, while a job
 * runs, pumps the message queue so the window keeps painting. Escape seen by Pump, or a close
 * request, leads to AskToStop, which sets the flag the job reads through StopRequested. End drops
 * queued input, clears the bar and says whether QRN should close.
 */
#include "app/jobwindow.h"

#include "app/app.h"
#include "base/textid.h"
#include "base/vttext.h"

namespace {

// Keyboard, client-area mouse and non-client mouse messages: the ones Pump drops while a job runs.
bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// The bar's share of each phase: the walk over the records is most of the
// job, the index is built after it, and the files take their places last.
int32_t BarPosition(JobDisplay::Phase phase, int32_t percent) {
  // Worked values at 50 percent: finding newest gives 15, copying gives 30 + 30 = 60, reading and
  // other phases give 45. Building the index always sits at 93, and finishing passes the percent
  // through.
  switch (phase) {
    case JobDisplay::Phase::kBuildingIndex:
      return 93;
    case JobDisplay::Phase::kFinishing:
      return percent;
    case JobDisplay::Phase::kFindingNewest:
      return percent * 30 / 100;
    case JobDisplay::Phase::kCopying:
      return 30 + percent * 60 / 100;
    default:
      return percent * 90 / 100;
  }
}

// Any phase not named here shows the finishing text.
TextId PhaseText(JobDisplay::Phase phase) {
  switch (phase) {
    case JobDisplay::Phase::kFindingNewest:
      return TextId::kPhaseFindingNewest;
    case JobDisplay::Phase::kCopying:
      return TextId::kPhaseCopying;
    case JobDisplay::Phase::kIndexing:
      return TextId::kPhaseReading;
    case JobDisplay::Phase::kBuildingIndex:
      return TextId::kPhaseBuildingIndex;
    default:
      return TextId::kPhaseFinishing;
  }
}

}  // namespace

void ProgressReset() {
  SendMessageA(App().progress_bar, PBM_SETPOS, 0, 0);
  InvalidateRect(App().main_window, nullptr, FALSE);
  UpdateWindow(App().main_window);
}

void BusyStart() {
  ProgressReset();
  VTCURSORWAIT();
}

// Allocated on the first call and not freed here, so every caller shares one display and its
// flags.
JobWindow& MainJobWindow() {
  static auto* display = new JobWindow();
  return *display;
}

void JobWindow::Start(const std::string& status, TextId question, const std::string& caption) {
  running_ = true;
  question_ = question;
  caption_ = caption.empty() ? UiTextAt(TextId::kBoxTitle) : caption;
  stop_ = close_after_ = phase_known_ = false;
  percent_ = 0;
  status_ = status;
  Show();
}

bool JobWindow::End() {
  // What the user typed or clicked while the job ran is not acted on now.
  MSG m;
  while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageA(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  running_ = stoppable_ = stop_ = phase_known_ = false;
  status_.clear();
  SendMessageA(App().progress_bar, PBM_SETPOS, 0, 0);
  // Read, then reset, so the next End reports false unless another close request comes.
  const bool close = close_after_;
  close_after_ = false;
  return close;
}

void JobWindow::Show() {
  std::string text = status_;
  if (phase_known_) {
    text += (text.empty() ? "" : ": ") + UiTextAt(PhaseText(phase_));
    // These two phases show no percent: building the index keeps the bar fixed at 93.
    if (phase_ != Phase::kBuildingIndex && phase_ != Phase::kFinishing) {
      text += " " + std::to_string(percent_) + " %";
    }
  }
  VTSETCTLTEXT(App().status_line, text);
}

// Before any Begin, the percent goes to the bar unscaled. The bar moves even with no job running,
// but the text is shown and the queue pumped only during a job.
void JobWindow::Progress(int32_t percent) {
  percent_ = percent;
  SendMessageA(App().progress_bar, PBM_SETPOS,
               static_cast<WPARAM>(phase_known_ ? BarPosition(phase_, percent) : percent), 0);
  if (running_) {
    Show();
    Pump();
  }
}

// Ignored outside a job; unlike Progress, it always scales by the current phase.
void JobWindow::Tick(int32_t percent) {
  if (!running_) return;
  percent_ = percent;
  SendMessageA(App().progress_bar, PBM_SETPOS, static_cast<WPARAM>(BarPosition(phase_, percent)),
               0);
  Show();
  Pump();
}

void JobWindow::Status(const std::string& text) {
  status_ = text;
  Show();
}

void JobWindow::Title(const std::string& text) {
  SetWindowTextA(App().main_window, text.c_str());
  UpdateWindow(App().main_window);
}

void JobWindow::Pause(int32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void JobWindow::Begin(Phase phase) {
  phase_ = phase;
  phase_known_ = true;
  percent_ = 0;
  if (phase == Phase::kBuildingIndex) {
    SendMessageA(App().progress_bar, PBM_SETPOS, static_cast<WPARAM>(BarPosition(phase, 0)), 0);
  }
  Show();
  if (running_) Pump();
}

void JobWindow::AskToStop(bool closing) {
  // asking_ keeps a second box from opening while one is up, for example when a close request is
  // dispatched during the first box. Once a stop is chosen, it is not asked again.
  if (asking_ || stop_) return;
  asking_ = true;
  MsgBoxRecord record;
  if (!stoppable_) {
    FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_ASTERISK));
    VTMSGBOX(App().main_window, VTCAPTIONFONT(), caption_, UiTextAt(TextId::kCannotStop), "",
             record, 0);
  } else {
    FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_QUESTION));
    // A box with buttons, where answer 2 means stop.
    record.kind = 5;
    if (VTMSGBOX(App().main_window, VTCAPTIONFONT(), caption_, UiTextAt(question_),
                 UiTextAt(TextId::kStopButtons), record, 0) == 2) {
      // The job may have passed the point of no return while the box was up.
      stop_ = stoppable_;
      close_after_ = stop_ && closing;
    }
  }
  asking_ = false;
}

void JobWindow::Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Not this loop's to act on: the main loop ends on it after the job.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    if (IsInput(m.message)) {
      if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) AskToStop(false);
      // The frame's caption buttons (close, minimise) go on working.
      if (m.hwnd == App().main_window && m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
        DispatchMessageA(&m);
      }
      continue;
    }
    // Paint, timer and other non-input messages still go to their windows, so the window is
    // redrawn during the job.
    DispatchMessageA(&m);
  }
}
