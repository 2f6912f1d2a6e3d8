// Where the main window stood: 4 bytes in the temporary folder, named after
// the program (its base name and ".cfg").
//
//   | offset | size | field                                           |
//   |--------|------|-------------------------------------------------|
//   | 0      | 2    | left edge, signed 16-bit little-endian, pixels  |
//   | 2      | 2    | top edge, signed 16-bit little-endian, pixels   |
//
// Bytes after the fourth are ignored. A missing file, one of fewer than 4
// bytes, or one that cannot be read gives the window centred on the screen;
// negative values read as 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What start-up knows of the program and the screen, read by the position
// file (and by the window code).
struct StartupMetrics {
  std::string program_path;  // full program name cut before its file name's first "."
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  int32_t window_width = 0;
  int32_t window_height = 0;
};
StartupMetrics& Startup();

// The position file's name: the temporary folder + base name + ".cfg".
std::string WindowPositionFileName();

// write = 0: reads left and top (or the centred position); otherwise writes
// them.
void WindowPositionFile(int32_t& left, int32_t& top, int32_t write);

// A rectangle on the desktop, in pixels; right and bottom are outside it.
struct ScreenRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// True when at least half of window lies on one of monitors: a position
// saved on a monitor since unplugged, or far off every screen, is not.
bool MostlyOnAMonitor(const ScreenRect& window, const std::vector<ScreenRect>& monitors);

// The window centred on the primary screen, as on a first start.
void CentredPosition(int32_t& left, int32_t& top);
