// The installed environment of the jobs, for the callers that do not hand
// theirs in.
#include "jobs/jobenv.h"

#include "base/textid.h"
#include "base/vttext.h"
#include "jobs/rebuildjob.h"

namespace {

struct QuietDisplay final : JobDisplay {
  void Progress(int32_t) override {}
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t ms) override { SleepMs(ms); }
};

JobDisplay*& InstalledDisplay() {
  static JobDisplay* display = nullptr;
  return display;
}

}  // namespace

void SetJobDisplay(JobDisplay* display) { InstalledDisplay() = display; }

JobDisplay& CurrentJobDisplay() {
  static QuietDisplay* quiet = new QuietDisplay();
  JobDisplay* d = InstalledDisplay();
  return d ? *d : *quiet;
}

JobSettings& InstalledJobSettings() {
  static JobSettings settings;
  return settings;
}

JobEnv InstalledJobEnv(JobDisplay* display) {
  const JobSettings& settings = InstalledJobSettings();
  JobEnv env{*CurrentFileSystem(), display ? *display : CurrentJobDisplay(),
             UiTextAt(TextId::kSetPrefix), UiTextAt(TextId::kRebuildingStatus)};
  env.low_space_batch = settings.low_space_batch;
  env.lock_retry_pause_ms = settings.lock_retry_pause_ms;
  env.sort_budget = settings.sort_budget;
  return env;
}
