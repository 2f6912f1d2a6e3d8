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

// What a front end installed for its jobs, in one place.
struct Installed {
  JobDisplay* display = nullptr;  // nullptr: the quiet one
  QuietDisplay quiet;
  JobSettings settings;
};

Installed& TheInstalled() {
  static auto* installed = new Installed();
  return *installed;
}

}  // namespace

void SetJobDisplay(JobDisplay* display) { TheInstalled().display = display; }

JobDisplay& CurrentJobDisplay() {
  Installed& installed = TheInstalled();
  return installed.display ? *installed.display : installed.quiet;
}

JobSettings& InstalledJobSettings() { return TheInstalled().settings; }

JobEnv InstalledJobEnv(JobDisplay* display) {
  const JobSettings& settings = InstalledJobSettings();
  JobEnv env{*CurrentFileSystem(), display ? *display : CurrentJobDisplay(),
             UiTextAt(TextId::kSetPrefix), UiTextAt(TextId::kRebuildingStatus)};
  env.low_space_batch = settings.low_space_batch;
  env.lock_retry_pause_ms = settings.lock_retry_pause_ms;
  env.sort_budget = settings.sort_budget;
  return env;
}
