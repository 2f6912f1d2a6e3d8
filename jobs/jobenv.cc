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

int64_t& LowSpaceBatch() {
  static int64_t batch = kDefaultLowSpaceBatch;
  return batch;
}

void SetJobDisplay(JobDisplay* display) { InstalledDisplay() = display; }

JobDisplay& CurrentJobDisplay() {
  static QuietDisplay* quiet = new QuietDisplay();
  JobDisplay* d = InstalledDisplay();
  return d ? *d : *quiet;
}

JobEnv InstalledJobEnv() {
  return JobEnv{*CurrentFileSystem(), CurrentJobDisplay(), UiTextAt(TextId::kSetPrefix),
                UiTextAt(TextId::kRebuildingStatus), LowSpaceBatch()};
}
