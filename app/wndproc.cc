// The main window's procedure: it also serves the window's two containers.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/jobwindow.h"
#include "appcore/failtext.h"
#include "appcore/winpos.h"
#include "base/fs.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "jobs/rebuildjob.h"

namespace {

// What one call of the procedure works with; nothing carries over from one
// message to the next.
struct MessageState {
  int32_t step = 0;
  int32_t code = 0;
  std::string prefix;
  std::string caption;
  MsgBoxRecord record;
};

// The menu is greyed while a command runs: it takes no second command
// meanwhile, and shows that QRN is busy.
struct MenuBusy {
  MenuBusy() { EnableWindow(App().menu_bar, FALSE); }
  ~MenuBusy() { EnableWindow(App().menu_bar, TRUE); }
};

LRESULT OnCommandLineJob(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MessageState s;
  MenuBusy busy;
  const bool reindex = message == WM_CMDLINE_REINDEX;
  std::string path(reinterpret_cast<const char*>(wparam), static_cast<size_t>(lparam));
  BusyStart();
  s.step = reindex ? kStepCommandLineReindex : kStepCommandLineRebuild;
  std::vector<RebuildReport> reports;
  s.caption = CommandCaption(reindex ? IDM_REINDEX : IDM_REBUILD);
  MainJobWindow().Start(reindex ? UiTextAt(TextId::kReindexingStatus) : std::string(),
                        TextId::kStopJobQuestion, s.caption);
  // A folder and mask is a numbered set; any other path is one database.
  const uint8_t set = path.find("*.") != std::string::npos ? 1 : 0;
  s.code = RebuildJob(path, reindex ? kModeReindex : kModeRebuild, set, &reports);
  MainJobWindow().End();
  // The user who stopped the job needs no box to say so.
  if (s.code != 0 && s.code != kErrJobStopped) {
    VTSETCTLTEXT(App().status_line, "");
    Failure failure;
    // The database as it is spelt on disk, not as the command line's
    // upper case gives it.
    failure.subject = CurrentFileSystem()->Spelling(
        !reports.empty() && !reports.back().data_file.empty() ? reports.back().data_file : path);
    failure.step = s.step;
    failure.code = s.code;
    JobFailureReport(window, failure, reports.empty() ? nullptr : &reports.back(), s.caption,
                     s.record);
  }
  // The program that started QRN learns how the job went.
  PostQuitMessage(s.code);
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT OnPaintHolder(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  VTTILEBLT(dc, 0, 0, r.right - r.left, r.bottom - r.top, VTCTLBACK());
  EndPaint(window, &ps);
  return 1;
}

// The close button, the menu's Exit and a close request from another
// program alike; during a job, whether to stop it is asked first.
LRESULT OnClose(HWND window) {
  if (MainJobWindow().Running()) {
    MainJobWindow().AskToStop(true);
    return 0;
  }
  ShowWindow(window, SW_RESTORE);
  RECT r;
  GetWindowRect(window, &r);
  int32_t left = r.left, top = r.top;
  WindowPositionFile(left, top, 1);
  PostQuitMessage(0);
  return 1;
}

// Alt+Space: the window's system menu, opened here below the skin's caption.
// Left to the system, it would also draw the system's own icon over the
// caption, where the skin has drawn its own.
LRESULT OnSystemMenuKey(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  const int command = TrackPopupMenu(
      GetSystemMenu(window, FALSE), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_NONOTIFY,
      r.left, r.top + GetSystemMetrics(SM_CYCAPTION), 0, window, nullptr);
  if (command) PostMessageA(window, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
  return 0;
}

LRESULT OnAbout() {
  // Not while a job runs: the box would hold the job up.
  if (MainJobWindow().Running()) return 1;
  MessageState s;
  std::string text = VTLN() + VTAUTHOR() + UiTextAt(TextId::kAbout);
  FillMsgBoxRecord(s.record, LoadIconA(App().instance, "PROGRAM"));
  s.record.kind = 6;
  VTMSGBOX(App().main_window, VTCAPTIONFONT(), UiTextAt(TextId::kAboutTitle), text, "", s.record,
           0);
  return 1;
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const int32_t id = LOWORD(wparam);
  if (App().menu_bar && !IsWindowEnabled(App().menu_bar)) return 1;
  MenuBusy busy;
  if (VTMACTE(id, App().menu_actions) == "END") {
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, lparam);
    return 1;
  }
  switch (id) {
    case IDM_ABOUT:
      return OnAbout();
    case IDM_REBUILD:
      return OnRebuildCommand(window, wparam);
    case IDM_REINDEX:
      return OnReindexCommand(window, wparam);
    case IDM_CHECK:
      return OnCheckCommand(window, wparam);
    case IDM_LIBRARY1:
    case IDM_LIBRARY2:
    case IDM_LIBRARY3:
    case IDM_LIBRARY4:
      return OnLibraryCommand(window, wparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (LRESULT r = VTGETMESSAGE(window, message, wparam, lparam)) return r;
  switch (message) {
    case WM_CMDLINE_REBUILD:
    case WM_CMDLINE_REINDEX:
      return OnCommandLineJob(window, message, wparam, lparam);
    case WM_PAINT:
      if (window == App().holder) return OnPaintHolder(window);
      break;
    case WM_CLOSE:
      if (window == App().main_window) return OnClose(window);
      break;
    case WM_SYSCOMMAND:
      if (wparam == SC_CLOSE) return OnClose(window);
      if ((wparam & 0xFFF0) == SC_KEYMENU && lparam == ' ' && window == App().main_window) {
        return OnSystemMenuKey(window);
      }
      if (wparam == 0) return OnAbout();
      break;
    case WM_COMMAND:
      return OnCommand(window, message, wparam, lparam);
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}
