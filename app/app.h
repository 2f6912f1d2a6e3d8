// The application: start-up, the main window's procedure and the failure
// report (Windows).
#pragma once

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "skin/vtui.h"

// Messages start-up sends the window procedure for a job on the command line.
enum : UINT {
  WM_CMDLINE_REBUILD = WM_USER + 1,
  WM_CMDLINE_REINDEX = WM_USER + 2,
};

// The program's process-wide state, set by start-up (and DLLMAIN).
struct AppState {
  HINSTANCE instance = nullptr;
  std::vector<std::string> menu_items;
  std::vector<std::vector<std::string>> menu_actions;
  HWND main_window = nullptr;
  HWND menu_bar = nullptr;  // disabled while a command runs
  HWND holder = nullptr;
  HWND status_line = nullptr;
  HWND progress_bar = nullptr;
};
AppState& App();

// Start-up: returns the exit code (2 when the resource file is missing).
int QrnMain(HINSTANCE instance, const std::string& command_tail);

// The window procedure of the main window and of its two containers
// (exported as WNDPROC).
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Records the module's instance on process attach; 1 for every reason.
BOOL WINAPI DLLMAIN(HINSTANCE instance, DWORD reason, LPVOID reserved);

struct Failure;
struct RebuildReport;
// The failure box: the command as caption (QRN's title when there is none),
// then the failure's text.
void FailureReport(HWND window, const Failure& failure, const std::string& caption,
                   MsgBoxRecord& record);
// The same during a command on several members, asking whether to go on
// with the rest: true to go on.
bool FailureReportGoOn(HWND window, const Failure& failure, const std::string& caption,
                       MsgBoxRecord& record);
// The failure box of a rebuild or re-index: what failed, the file it
// concerns (from the report), and what is on disk. When records of the
// database wait in a low-space copy, the box asks whether to put them back
// now, and a second box tells how that went.
void JobFailureReport(HWND window, Failure failure, const RebuildReport* report,
                      const std::string& caption, MsgBoxRecord& record);
// After a rebuild or re-index: the failure box; or, for a job that worked,
// what it did in the status line and, when a rebuild cut damaged stretches
// out, in a box too; for a stopped job, that nothing changed.
void JobOutcomeReport(HWND window, const Failure& failure, const RebuildReport* report,
                      const std::string& caption);

struct DataMap;
struct MapStrip;
struct VerifyReport;
// The check's report of database (as spelt on disk): its records, each
// damaged stretch, the index against the data, the free space and what a
// rebuild would do; code is the check's (0 when the file was read whole).
std::string CheckReportText(const std::string& database, const VerifyReport& report, int32_t code);
// The map control's cells, scale and texts for map.
MapStrip MapStripOf(const DataMap& map);
// A report box with map drawn under its text; returns the button pressed
// as VTMSGBOX does.
int32_t MapReport(HWND window, const std::string& caption, const std::string& text,
                  const std::string& buttons, const DataMap& map, HICON icon);
