// The rebuild job's display on a terminal: a progress bar on standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "jobs/jobdisplay.h"

struct TermDisplay final : JobDisplay {
  std::ostream* err = nullptr;
  bool bar = false;                  // draw the bar (standard error is a terminal)
  std::vector<std::string> members;  // names the job announced, in order
  std::string status;

  void Progress(int32_t percent) override;
  void Status(const std::string& text) override;
  void Title(const std::string& text) override;
  void Pause(int32_t milliseconds) override;
  void Linger(int32_t) override {}
  void Clear();

 private:
  int32_t shown_ = -1;
};
