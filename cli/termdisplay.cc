/*
 * Redraws one line on standard error in place: a bar, the percent, and the newest member name the
 * job announced, or else the status text that Status stored.
 */
#include "cli/termdisplay.h"

#include "base/fs.h"

namespace {
constexpr int kBarWidth = 40;
}

void TermDisplay::Progress(int32_t percent) {
  if (!bar || !err || percent == shown_) return;
  shown_ = percent;
  // Zero or less blanks the line instead of drawing an empty bar.
  if (percent <= 0) {
    Clear();
    return;
  }
  // At 37 percent, 37 * 40 / 100 gives 14 '#' and 26 '.'.
  int filled = percent * kBarWidth / 100;
  *err << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << percent << "%  "
       << (members.empty() ? status : members.back()) << std::flush;
}

void TermDisplay::Status(const std::string& text) { status = text; }

void TermDisplay::Title(const std::string& text) { members.push_back(text); }

void TermDisplay::Pause(int32_t milliseconds) { SleepMs(milliseconds); }

void TermDisplay::Clear() {
  if (!bar || !err) return;
  *err << "\r" << std::string(kBarWidth + 40, ' ') << "\r" << std::flush;
}
