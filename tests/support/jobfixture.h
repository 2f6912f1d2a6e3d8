// Running the rebuild job on a scratch database, with a display that records
// what the job showed instead of showing it.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/jobdisplay.h"

struct RecordingDisplay final : JobDisplay {
  std::vector<int32_t> progress;
  std::vector<std::string> statuses;
  std::vector<std::string> titles;
  std::vector<int32_t> pauses;  // retries and the closing linger alike
  // Everything in order, as "P 50", "S text", "T text", "W 300".
  std::vector<std::string> events;

  void Progress(int32_t p) override;
  void Status(const std::string& t) override;
  void Title(const std::string& t) override;
  void Pause(int32_t ms) override;
};

// The index as key (padding kept) -> value, read through the library; the
// code of a failed open or walk lands in *code.
std::map<std::string, int32_t> ReadIndex(const std::string& index_file, int32_t* code = nullptr);

// Sets the texts the job reads (3 and 5) for the test's lifetime.
struct JobTexts {
  JobTexts();
  ~JobTexts();
};

// The expected data file after a rebuild of data: its live records, last
// first, and the index values they get.
std::string ExpectedRebuild(const std::string& data);

// Leaves what a low-space rebuild of data_file that stopped after cutting
// leaves: a journal naming copy (which must exist) as the records' home.
void WriteLeftoverJournal(const std::string& data_file, const std::string& copy);

// Runs the command line in this process, keeping what it printed (defined
// with the command line tests).
struct CliRunner {
  std::ostringstream out_, err_;
  RecordingDisplay display_;
  int Run(const std::vector<std::string>& args);
};
