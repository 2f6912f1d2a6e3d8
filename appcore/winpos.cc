/*
 * Stores and restores the main window's left and top edges in a small file and checks whether a
 * rectangle lies mostly on a monitor. Start-up fills the shared Startup() metrics, which are read
 * both for the file name and for the centred fallback.
 */
#include "appcore/winpos.h"

#include <algorithm>

#include "base/bufferedfile.h"
#include "base/coding.h"
#include "base/fs.h"
#include "base/vtfile.h"
#include "base/vttext.h"

StartupMetrics& Startup() {
  // The object is never deleted, so it stays usable during static destruction.
  static auto* metrics = new StartupMetrics();
  return *metrics;
}

std::string WindowPositionFileName() {
  std::string folder, base;
  VTSPLITN(Startup().program_path, folder, base);
  return VTGETTEMPPATH() + base + ".cfg";
}

namespace {

int32_t Signed16(const unsigned char* b) { return static_cast<int16_t>(Get16Le(b)); }

int64_t Area(const ScreenRect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  // The product is taken in 64 bits so that large rectangles cannot overflow.
  return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

}  // namespace

void CentredPosition(int32_t& left, int32_t& top) {
  const StartupMetrics& m = Startup();
  // A window wider or taller than the screen is clamped to the edge at 0.
  left = std::max(0, (m.screen_width - m.window_width) / 2);
  top = std::max(0, (m.screen_height - m.window_height) / 2);
}

bool MostlyOnAMonitor(const ScreenRect& w, const std::vector<ScreenRect>& monitors) {
  const int64_t whole = Area(w);
  if (whole == 0) return false;
  for (const ScreenRect& m : monitors) {
    const ScreenRect on = {std::max(w.left, m.left), std::max(w.top, m.top),
                           std::min(w.right, m.right), std::min(w.bottom, m.bottom)};
    // A 100×100 window half off a monitor overlaps 50×100 = 5000, and 2×5000 ≥ 10000 passes. An
    // empty list or a zero-area window gives false.
    if (2 * Area(on) >= whole) return true;
  }
  return false;
}

void WindowPositionFile(int32_t& left, int32_t& top, int32_t write) {
  const std::string name = WindowPositionFileName();
  FileSystem& fs = *CurrentFileSystem();
  BufferedFile handle;
  if (write == 0) {
    bool read = false;
    if (fs.Exists(name) && handle.Open(fs, name, OpenAccess::kRead, OpenShare::kShared) == kErrOk &&
        handle.Length() >= 4) {
      unsigned char b[4];
      if (handle.Read(b, sizeof b) == kErrOk) {
        // Signed16 sign-extends the stored 16 bits, so a negative saved edge clamps to 0.
        left = std::max(0, Signed16(b));
        top = std::max(0, Signed16(b + 2));
        read = true;
      }
    }
    if (!read) CentredPosition(left, top);
    handle.Close();
    return;
  }
  VTKILLFILE(name);
  if (handle.Open(fs, name, OpenAccess::kWriteTruncate, OpenShare::kShared) == kErrOk) {
    unsigned char b[4];
    Put16Le(b, static_cast<uint32_t>(left));
    Put16Le(b + 2, static_cast<uint32_t>(top));
    handle.Write(b, sizeof b);
  }
  handle.Close();
}
