// Start-up: the engine, the resource file, the command line, the main window
// and the message loop.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/jobwindow.h"
#include "appcore/cmdline.h"
#include "appcore/winpos.h"
#include "base/fs.h"
#include "base/resfile.h"
#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "picker/picker.h"

namespace {

constexpr int32_t kWindowStyle = 59;
const char kResourceAdvice[] =
    "QRN needs the resource file that came with it, beside QRN.EXE: put it back from the "
    "program's archive.";
// The height passed to VTSETMAXSIZE together with the minimum width.
constexpr int32_t kHolderHeight = 52;
constexpr int32_t kProgressId = 99;

// A box before the main window exists: start-up cannot go on.
void StartupBox(const std::string& text) {
  MsgBoxRecord record;
  FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_HAND));
  // No owner window exists yet.
  record.kind = 6;
  VTMSGBOX(nullptr, VTCAPTIONFONT(), "QRN", text, "", record, 0);
}

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT r, LPARAM list) {
  // Collects every monitor's rectangle; returning TRUE keeps the enumeration going.
  reinterpret_cast<std::vector<ScreenRect>*>(list)->push_back(
      {r->left, r->top, r->right, r->bottom});
  return TRUE;
}

// The saved position, when the window would be seen there; otherwise the
// window centred on the primary monitor.
void PlaceOnAMonitor(int32_t& left, int32_t& top, int32_t width, int32_t height) {
  std::vector<ScreenRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (!MostlyOnAMonitor({left, top, left + width, top + height}, monitors)) {
    CentredPosition(left, top);
  }
}

void RegisterMainClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  // Must match the class name given to CreateWindowExA below.
  wc.lpszClassName = "KELSDI";
  wc.hIconSm = LoadIconA(instance, "PROGRAM");
  wc.hIcon = wc.hIconSm;
  RegisterClassExA(&wc);
}

// Returns the quit message's code: a command-line job's.
int RunMessageLoop(HWND main_window) {
  MSG msg;
  // The loop stops on WM_QUIT, or on -1 from GetMessageA. Dialog-style keys go to VTDIALOGMESSAGE
  // first.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (VTDIALOGMESSAGE(main_window, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace

// Returns 2 when start-up cannot go on. Both the resource file and the command line are checked
// before any window is made, so a failure shows only a box.
int QrnMain(HINSTANCE instance, const std::string& command_tail) {
  AppState& app = App();
  const std::string exe = VTEXENAME();
  std::string folder, file;
  VTSPLITN(exe, folder, file);
  Startup().program_path = ProgramPathOf(exe);
  VTINITENGINE("LUMATEX.VTL");
  app.instance = instance;
  SetPickerInstance(instance);
  app.menu_items.assign(1, std::string());
  app.menu_actions.assign(1, std::vector<std::string>(1));
  UiText().assign(1, std::string());
  Startup().screen_width = GetSystemMetrics(SM_CXSCREEN);
  Startup().screen_height = GetSystemMetrics(SM_CYSCREEN);

  // The resource file sits beside the program, with its program path plus ".SYS".
  const std::string resource_file = Startup().program_path + ".SYS";
  if (!CurrentFileSystem()->Exists(resource_file)) {
    StartupBox(resource_file + " missing !");
    return 2;
  }
  // A window without title or menu would help nobody.
  const std::string problem = ResourceFileProblem(resource_file);
  if (!problem.empty()) {
    StartupBox(resource_file + " " + problem + "|" + kResourceAdvice);
    return 2;
  }
  int32_t status = 0;
  std::string menu_text;
  VTREADM(resource_file, menu_text, app.menu_items, app.menu_actions, status);
  HMENU menu = VTMENU(menu_text, app.menu_items, app.menu_actions);
  VTREADSTR(resource_file, UiText(), status);

  // Parsed against the network root of the folder that holds the executable.
  const CommandLineJob job = ParseCommandLine(command_tail, NetworkRoot(folder));
  if (job.kind == kJobNotUnderstood) {
    StartupBox(UiTextAt(TextId::kCommandLineNotUnderstood) + job.word + "|" +
               UiTextAt(TextId::kCommandLineUsage));
    return 2;
  }

  RegisterMainClass(instance);
  VTWINDOWSTYLE(kWindowStyle);
  VTAPPTITLE(UiTextAt(TextId::kProgramTitle));
  const int32_t min_width = VTXMINI();
  int32_t width = 0, height = 0;
  VTSETMAXSIZE(min_width, kHolderHeight, width, height);
  Startup().window_width = width;
  Startup().window_height = height;
  int32_t left = 0, top = 0;
  // Reads the saved position (mode 0); OnClose writes it back with mode 1.
  WindowPositionFile(left, top, 0);
  PlaceOnAMonitor(left, top, width, height);

  app.main_window = CreateWindowExA(0, "KELSDI", UiTextAt(TextId::kProgramTitle).c_str(),
                                    WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, left, top, width,
                                    height, nullptr, nullptr, instance, nullptr);
  app.menu_bar = VTHOLDER(app.main_window, "VTMENU", 0, 0, MainWndProc);
  app.holder = VTHOLDER(app.main_window, "VTHOLDER", 0, 0, MainWndProc);
  // Children are clipped, so the holder's tiled background does not paint over the progress bar.
  SetWindowLongA(app.holder, GWL_STYLE, GetWindowLongA(app.holder, GWL_STYLE) | WS_CLIPCHILDREN);
  app.status_line = VTSTATUSWINDOW(app.main_window, "");
  // Worked numbers: with a minimum width of 600, the 201-pixel bar starts at (600 - 200) / 2 =
  // 200.
  app.progress_bar = VTPROGRESS32(app.holder, kProgressId, (min_width - 200) / 2, 18, 201, 17, 1);
  ShowWindow(app.main_window, SW_SHOW);
  UpdateWindow(app.main_window);

  // Installed before a command-line job can run and removed once the loop ends.
  SetJobDisplay(&MainJobWindow());
  if (job.kind != kJobNone) {
    // Sent straight to the procedure as WM_USER plus the job kind, with the target's pointer and
    // length. job stays alive for the whole call. The handler posts a quit carrying the job's
    // code, so the loop that follows ends with that code.
    MainWndProc(app.main_window, WM_USER + static_cast<UINT>(job.kind),
                reinterpret_cast<WPARAM>(job.target.data()),
                static_cast<LPARAM>(job.target.size()));
  }
  const int code = RunMessageLoop(app.main_window);
  SetJobDisplay(nullptr);
  if (menu) DestroyMenu(menu);
  return code;
}
