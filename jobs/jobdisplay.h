// Where the rebuild job shows itself: the main window's progress bar, status
// line and caption, a terminal, or a test's recorder.
#pragma once

#include <cstdint>
#include <string>

struct JobDisplay {
  virtual ~JobDisplay() = default;
  virtual void Progress(int32_t percent) = 0;        // 0 to 100
  virtual void Status(const std::string& text) = 0;  // status line
  virtual void Title(const std::string& text) = 0;   // window text, shown at once
  // A wait while another program holds the data file.
  virtual void Pause(int32_t milliseconds) = 0;
  // The wait that lets the user see the finished bar before it resets; a
  // display that shows nothing lasting need not wait.
  virtual void Linger(int32_t milliseconds) { Pause(milliseconds); }

  // What the job is doing now; Progress then counts within that phase.
  // A rebuild first finds each key's newest record, then copies; a re-index
  // reads the records once.
  enum class Phase { kFindingNewest, kCopying, kIndexing, kBuildingIndex, kFinishing };
  virtual void Begin(Phase) {}
  // Whether a stop would leave the database as it was: true from the start
  // of a job until it cannot be undone any more (the low-space cut, the
  // commit), then false.
  virtual void Stoppable(bool) {}
  // Asked often while the job can be stopped: true ends it with code 9996,
  // its transaction undone.
  virtual bool StopRequested() { return false; }
  // A sign of life from a walk that moves no bar (percent: how far it is):
  // a window answers its user meanwhile.
  virtual void Tick(int32_t /*percent*/) {}
};

// The process-wide display, which InstalledJobEnv hands on; nullptr restores
// the quiet default, which shows nothing and really waits.
void SetJobDisplay(JobDisplay* display);
JobDisplay& CurrentJobDisplay();
