// The main window while a job runs: its progress bar and status line show
// the phase and the percent, the user's input is taken (not kept for later),
// and Escape, the close button or a close request from another program ask
// whether to stop the job (Windows).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/textid.h"
#include "jobs/jobdisplay.h"

class JobWindow final : public JobDisplay {
 public:
  // A job starts: status is its first status text, question the text that
  // asks whether to stop it, caption the command's, for the boxes that ask
  // (QRN's when empty).
  void Start(const std::string& status, TextId question, const std::string& caption);
  // The job has ended: input that came meanwhile is dropped, the bar and
  // the status line are cleared. True when the user asked to close QRN
  // during the job and stopped it for that.
  bool End();
  bool Running() const { return running_; }
  // Escape, the close button or WM_CLOSE during the job; closing: the
  // request was to close QRN.
  void AskToStop(bool closing);
  // Handles what waits in the queue: input is dropped (Escape asks to
  // stop, the frame's own caption buttons work), everything else is
  // dispatched.
  void Pump();

  void Progress(int32_t percent) override;
  void Status(const std::string& text) override;
  void Title(const std::string& text) override;
  void Pause(int32_t milliseconds) override;
  void Begin(Phase phase) override;
  void Tick(int32_t percent) override;
  void Stoppable(bool can) override { stoppable_ = can; }
  bool StopRequested() override { return stop_; }

 private:
  void Show();
  bool running_ = false;
  bool stoppable_ = false;
  bool stop_ = false;
  bool close_after_ = false;
  bool asking_ = false;
  bool phase_known_ = false;
  Phase phase_ = Phase::kCopying;
  int32_t percent_ = 0;
  TextId question_ = TextId::kStopJobQuestion;
  std::string caption_;
  std::string status_;
};

// The main window's job display, installed by start-up.
JobWindow& MainJobWindow();

// The progress bar back to 0 and the window repainted; the busy start adds
// the wait cursor.
void ProgressReset();
void BusyStart();
